// The helper that takes root's rights away for the tests of refused rights,
// tried from inside a folder of mode 0700, as a clone in a home folder or in
// mktemp -d has it: what the modes let through is reached, what they refuse
// is refused, and the user stays the same. As any other user the helper
// changes nothing, and the modes refuse the same.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "CliTestSupport.h"
#include "tests/support/WithoutRights.h"

namespace kelvaro::testing {
namespace {

// CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH and CAP_FOWNER as bits of CapEff.
constexpr std::uint64_t kPassingChecks = (1u << 1) | (1u << 2) | (1u << 3);

// The effective capabilities in the text of /proc/.../status.
std::uint64_t EffectiveCaps(const std::string& status) {
  const std::size_t at = status.find("\nCapEff:\t");
  EXPECT_NE(at, std::string::npos) << status;
  return at == std::string::npos ? ~0ull : std::stoull(status.substr(at + 9, 16), nullptr, 16);
}

std::string ThreadStatus() {
  const std::vector<std::uint8_t> bytes = ReadBytes("/proc/thread-self/status");
  return std::string(bytes.begin(), bytes.end());
}

class WithoutRightsTest : public ::testing::Test {
 protected:
  TempDir scratch_;
  const std::string closed_ = scratch_ / "closed";  // closed to others, as a home folder
  const std::string cat_ = closed_ + "/build/cat";  // a program in there, as a build folder's

  void SetUp() override {
    MakeFolder(closed_ + "/build");
    ASSERT_EQ(chmod(closed_.c_str(), 0700), 0);
    std::filesystem::copy_file("/bin/cat", cat_);
    WriteText(closed_ + "/open.txt", "open\n");
    WriteText(closed_ + "/locked.txt", "locked\n");
    ASSERT_EQ(chmod((closed_ + "/locked.txt").c_str(), 0), 0);
    MakeFolder(closed_ + "/unlisted");
    ASSERT_EQ(chmod((closed_ + "/unlisted").c_str(), 0), 0);
  }
};

TEST_F(WithoutRightsTest, AStartedProgramReachesWhatTheModesLetThroughAsTheSameUser) {
  const WithoutRights rights(WithoutRights::Scope::StartedPrograms);
  const auto run = [&rights](const std::string& program, const std::vector<std::string>& args) {
    const std::vector<std::string> line = rights.command(program, args);
    return RunProgram(line[0], {line.begin() + 1, line.end()});
  };
  const RunResult open = run(cat_, {closed_ + "/open.txt", "/proc/self/status"});
  ASSERT_EQ(open.status, 0) << open.err;
  EXPECT_EQ(open.out.rfind("open\n", 0), 0u);
  EXPECT_EQ(EffectiveCaps(open.out) & kPassingChecks, 0u);
  const std::string id = std::to_string(::getuid());
  EXPECT_NE(open.out.find("\nUid:\t" + id + "\t" + id + "\t"), std::string::npos) << open.out;

  const RunResult locked = run(cat_, {closed_ + "/locked.txt"});
  EXPECT_EQ(locked.status, 1);
  EXPECT_EQ(locked.out, "");
  EXPECT_NE(locked.err.find("Permission denied"), std::string::npos) << locked.err;
  const RunResult unlisted = run("/bin/ls", {closed_ + "/unlisted"});
  EXPECT_NE(unlisted.status, 0);
  EXPECT_NE(unlisted.err.find("Permission denied"), std::string::npos) << unlisted.err;
}

TEST_F(WithoutRightsTest, ThisThreadIsRefusedWhatTheModesRefuseUntilTheEndOfTheScope) {
  const std::uint64_t before = EffectiveCaps(ThreadStatus());
  {
    const WithoutRights rights(WithoutRights::Scope::ThisThread);
    EXPECT_EQ(EffectiveCaps(ThreadStatus()) & kPassingChecks, 0u);
    const std::vector<std::uint8_t> open = ReadBytes(closed_ + "/open.txt");
    EXPECT_EQ(std::string(open.begin(), open.end()), "open\n");
    errno = 0;
    EXPECT_EQ(::open((closed_ + "/locked.txt").c_str(), O_RDONLY | O_CLOEXEC), -1);
    EXPECT_EQ(errno, EACCES);
    errno = 0;
    EXPECT_EQ(::opendir((closed_ + "/unlisted").c_str()), nullptr);
    EXPECT_EQ(errno, EACCES);
    // The owner may still open the modes again, as a test does to clean up.
    EXPECT_EQ(::chmod((closed_ + "/unlisted").c_str(), 0700), 0);
    EXPECT_EQ(::chmod((closed_ + "/unlisted").c_str(), 0), 0);
  }
  EXPECT_EQ(EffectiveCaps(ThreadStatus()), before);
}

}  // namespace
}  // namespace kelvaro::testing
