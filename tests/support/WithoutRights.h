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

}  // namespace kelvaro::testing
