#pragma once

// Tests of refused rights (an unreadable file or folder, an unwritable
// folder, a refused rename) need a user whom the system refuses something.
// Started by root, who is refused nothing, such a test runs its refused part
// as the user without privileges ("nobody"): its fixture folders are handed
// to that user, and this process or the programs it starts take that user's
// IDs. Started by anyone else nothing changes, and the test runs as it is.

#include <grp.h>
#include <pwd.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <exception>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

namespace kelvaro::testing {

class WithoutRights {
 public:
  // ThisProcess: the effective IDs of this process (all its threads) until
  // the end of the scope. StartedPrograms: only what command() starts.
  enum class Scope { ThisProcess, StartedPrograms };

  WithoutRights(const std::vector<std::string>& folders, Scope scope) {
    if (::geteuid() != 0) return;
    const passwd* user = ::getpwnam("nobody");
    if (!user) throw std::runtime_error("no user \"nobody\" to run without rights as");
    uid_ = user->pw_uid;
    gid_ = user->pw_gid;
    for (const std::string& folder : folders) HandOver(folder);
    if (scope == Scope::StartedPrograms) {
      programsOnly_ = true;
      return;
    }
    groups_.resize(static_cast<std::size_t>(std::max(::getgroups(0, nullptr), 0)));
    if (::getgroups(static_cast<int>(groups_.size()), groups_.data()) < 0) groups_.clear();
    if (::setgroups(0, nullptr) != 0 || ::setegid(gid_) != 0 || ::seteuid(uid_) != 0)
      throw std::system_error(errno, std::generic_category(), "cannot take the IDs of \"nobody\"");
    dropped_ = true;
  }

  ~WithoutRights() {
    if (!dropped_) return;
    // Back to root: the saved user ID is still 0.
    if (::seteuid(0) != 0 || ::setegid(0) != 0 ||
        ::setgroups(groups_.size(), groups_.empty() ? nullptr : groups_.data()) != 0)
      std::terminate();
  }

  WithoutRights(const WithoutRights&) = delete;
  WithoutRights& operator=(const WithoutRights&) = delete;

  // The command line that runs program with args as the user without rights
  // (setpriv, with every ID of the process and no supplementary groups), or
  // program itself when nothing is to change.
  std::vector<std::string> command(const std::string& program, const std::vector<std::string>& args) const {
    std::vector<std::string> line;
    if (programsOnly_)
      line = {"/usr/bin/setpriv", "--reuid=" + std::to_string(uid_), "--regid=" + std::to_string(gid_),
              "--clear-groups", "--"};
    line.push_back(program);
    line.insert(line.end(), args.begin(), args.end());
    return line;
  }

 private:
  // The folder and everything in it become the user's (links themselves, not
  // what they point to).
  void HandOver(const std::string& folder) const {
    namespace fs = std::filesystem;
    if (::lchown(folder.c_str(), uid_, gid_) != 0)
      throw std::system_error(errno, std::generic_category(), "cannot hand over " + folder);
    for (const fs::directory_entry& e : fs::recursive_directory_iterator(folder))
      if (::lchown(e.path().c_str(), uid_, gid_) != 0)
        throw std::system_error(errno, std::generic_category(), "cannot hand over " + e.path().string());
  }

  uid_t uid_ = 0;
  gid_t gid_ = 0;
  bool programsOnly_ = false;
  bool dropped_ = false;
  std::vector<gid_t> groups_;
};

}  // namespace kelvaro::testing
