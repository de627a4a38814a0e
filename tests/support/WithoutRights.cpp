#include "tests/support/WithoutRights.h"

#include <grp.h>
#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <exception>
#include <filesystem>
#include <stdexcept>
#include <system_error>

namespace kelvaro::testing {

namespace {

cap_value_t kPassingChecks[] = {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH, CAP_FOWNER};

[[noreturn]] void Fail(const char* what) { throw std::system_error(errno, std::generic_category(), what); }

}  // namespace

WithoutRights::WithoutRights(Scope scope) {
  if (::geteuid() != 0) return;
  if (scope == Scope::StartedPrograms) {
    programsOnly_ = true;
    return;
  }
  before_ = cap_get_proc();
  if (!before_) Fail("cannot read this thread's capabilities");
  cap_t without = cap_dup(before_);
  // Out of the effective set only: the permitted set gives them back after.
  const bool dropped = without &&
                       cap_set_flag(without, CAP_EFFECTIVE, std::size(kPassingChecks), kPassingChecks,
                                    CAP_CLEAR) == 0 &&
                       cap_set_proc(without) == 0;
  const int error = errno;
  cap_free(without);
  if (!dropped) {
    cap_free(before_);
    errno = error;
    Fail("cannot give up the capabilities that pass permission checks");
  }
}

WithoutRights::~WithoutRights() {
  if (!before_) return;
  if (cap_set_proc(before_) != 0) std::terminate();
  cap_free(before_);
}

std::vector<std::string> WithoutRights::command(const std::string& program,
                                                const std::vector<std::string>& args) const {
  std::vector<std::string> line;
  if (programsOnly_) {
    // A program started by root takes its capabilities from the bounding and
    // the inheritable sets (the ambient set goes with the inheritable one).
    const std::string caps = "-dac_override,-dac_read_search,-fowner";
    line = {"/usr/bin/setpriv", "--bounding-set=" + caps, "--inh-caps=" + caps, "--"};
  }
  line.push_back(program);
  line.insert(line.end(), args.begin(), args.end());
  return line;
}

AsAnotherUser::AsAnotherUser(const std::vector<std::string>& folders) {
  if (::geteuid() != 0) return;
  const passwd* user = ::getpwnam("nobody");
  if (!user) throw std::runtime_error("no user \"nobody\" to run as");
  // The folders and everything in them become the user's (links themselves,
  // not what they point to).
  const auto handOver = [user](const std::string& path) {
    if (::lchown(path.c_str(), user->pw_uid, user->pw_gid) != 0) Fail(("cannot hand over " + path).c_str());
  };
  for (const std::string& folder : folders) {
    handOver(folder);
    for (const std::filesystem::directory_entry& e : std::filesystem::recursive_directory_iterator(folder))
      handOver(e.path().string());
  }
  groups_.resize(static_cast<std::size_t>(std::max(::getgroups(0, nullptr), 0)));
  if (::getgroups(static_cast<int>(groups_.size()), groups_.data()) < 0) groups_.clear();
  // The effective IDs of every thread (glibc changes them all): the saved
  // user ID stays 0, so that the destructor can go back.
  if (::setgroups(0, nullptr) != 0 || ::setegid(user->pw_gid) != 0 || ::seteuid(user->pw_uid) != 0)
    Fail("cannot take the IDs of \"nobody\"");
  switched_ = true;
}

AsAnotherUser::~AsAnotherUser() {
  if (!switched_) return;
  if (::seteuid(0) != 0 || ::setegid(0) != 0 ||
      ::setgroups(groups_.size(), groups_.empty() ? nullptr : groups_.data()) != 0)
    std::terminate();
}

}  // namespace kelvaro::testing
