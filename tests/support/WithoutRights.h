#pragma once

// Tests of refused rights (an unreadable file or folder, an unwritable
// folder, a refused rename) need a process that is refused what the modes of
// files refuse. Root is refused nothing by its capabilities, not by its user
// ID: CAP_DAC_OVERRIDE and CAP_DAC_READ_SEARCH pass the read, write and
// search checks, CAP_FOWNER the owner's. Started by root, such a test runs
// its refused part without those three and stays root otherwise: it owns
// what it made, and it still reaches, through the owner's modes, everything
// root made, a build folder inside a folder of mode 0700 among them. Started
// by anyone else nothing changes, and the test runs as it is.

#include <sys/capability.h>
#include <sys/types.h>

#include <string>
#include <vector>

namespace kelvaro::testing {

class WithoutRights {
 public:
  // ThisThread: the calling thread until the end of the scope; threads it
  // starts meanwhile are without them too, for good (capabilities are a
  // thread's, not a process's: a test makes its refused calls on its own
  // thread). StartedPrograms: only what command() starts.
  enum class Scope { ThisThread, StartedPrograms };

  explicit WithoutRights(Scope scope);
  ~WithoutRights();
  WithoutRights(const WithoutRights&) = delete;
  WithoutRights& operator=(const WithoutRights&) = delete;

  // The command line that runs program with args without the three
  // capabilities (setpriv, which takes them out of the sets a program
  // started by root gets its own from), or program itself when nothing is to
  // change.
  std::vector<std::string> command(const std::string& program, const std::vector<std::string>& args) const;

 private:
  bool programsOnly_ = false;
  cap_t before_ = nullptr;  // this thread's capabilities before the scope (ThisThread)
};

// A test that needs one ordinary user beside another (whose folders the
// user must not be able to use) cannot take root without its capabilities
// for the user: root owns everything the test made. Started by root, it
// takes the user without privileges ("nobody") for this whole process until
// the end of the scope, after handing that user the folders it is to work
// in; what the process reaches as that user has to be open to all (a scratch
// folder in /tmp is; a build folder may not be, so nothing is loaded from it
// meanwhile). Started by anyone else nothing changes.
class AsAnotherUser {
 public:
  explicit AsAnotherUser(const std::vector<std::string>& folders);
  ~AsAnotherUser();
  AsAnotherUser(const AsAnotherUser&) = delete;
  AsAnotherUser& operator=(const AsAnotherUser&) = delete;

 private:
  bool switched_ = false;
  std::vector<gid_t> groups_;
};

}  // namespace kelvaro::testing
