#include "tests/support/WithoutRights.h"

#include <unistd.h>

#include <cerrno>
#include <exception>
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

}  // namespace kelvaro::testing
