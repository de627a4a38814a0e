// The memory kelvaro-batch really takes, measured as its peak resident memory,
// stays within its --memory-limit plus a small fixed overhead whatever the
// input and the number of jobs; and what a killed run leaves behind.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <thread>

#include "CliTestSupport.h"
#include "tests/imaging/JpegFixtures.h"

namespace kelvaro::testing {
namespace {

namespace fs = std::filesystem;

const std::string kBatch = KELVARO_BATCH;
const std::string kFaulty = KELVARO_BATCH_FAULTY;
const std::string kPrlimit = "/usr/bin/prlimit";

// The program, its libraries and a few buffers.
constexpr long kOverheadMb = 45;

// A sanitizer's shadow memory and slow pace are no measure of the program.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kMeasured = false;
constexpr const char* kCpuLimit = "--cpu=900";
#else
constexpr bool kMeasured = true;
constexpr const char* kCpuLimit = "--cpu=60";
#endif

// A picture whose pixels do not compress well, so that its encoded thumbnail
// is large (some 5 MB at rate 99 for 6 megapixels).
void WriteNoisy(const std::string& path, int width, int height, unsigned seed, bool progressive) {
  FixtureParams params;
  params.width = width;
  params.height = height;
  params.progressive = progressive;
  params.quality = 90;
  std::minstd_rand random(seed);
  params.pixel = [&](int x, int y, std::uint8_t* s) {
    const std::uint8_t noise = static_cast<std::uint8_t>(random());
    s[0] = static_cast<std::uint8_t>(x + noise);
    s[1] = static_cast<std::uint8_t>(y ^ noise);
    s[2] = noise;
  };
  WriteFile(path, MakeJpeg(params));
}

// Large pictures, baseline and smooth (small files), made only for the
// cases that read them: large.jpg, 48 megapixels (a whole raster of it is
// 144 MB, of its thumbnail at rate 90 some 117 MB), and tall.jpg, 2000 x
// 20000.
void WriteLargeFor(const std::vector<std::string>& args, const std::string& dir) {
  FixtureParams large;
  large.quality = 90;
  large.pixel = [](int x, int y, std::uint8_t* s) {
    s[0] = static_cast<std::uint8_t>(x / 40);
    s[1] = static_cast<std::uint8_t>(y / 30);
    s[2] = static_cast<std::uint8_t>((x + y) / 64);
  };
  for (const std::string& a : args) {
    if (a == "@/large.jpg" && !Exists(dir + "/large.jpg")) {
      large.width = 8000;
      large.height = 6000;
      WriteFile(dir + "/large.jpg", MakeJpeg(large));
    } else if (a == "@/tall.jpg" && !Exists(dir + "/tall.jpg")) {
      large.width = 2000;
      large.height = 20000;
      WriteFile(dir + "/tall.jpg", MakeJpeg(large));
    }
  }
}

class WithEnvironment {
 public:
  WithEnvironment(const char* name, const std::string& value) : name_(name) {
    ::setenv(name, value.c_str(), 1);
  }
  ~WithEnvironment() { ::unsetenv(name_); }

 private:
  const char* name_;
};

struct MemoryCase {
  std::string name;
  std::vector<std::string> args;  // "@" stands for the test's folder
  int status;
  long limitMb;          // the peak must stay below limitMb + kOverheadMb
  std::string errStart;  // what standard error starts with ("@" as above)
  int writeDelayMs = 0;  // a slow destination
};

void PrintTo(const MemoryCase& c, std::ostream* os) { *os << c.name; }

class BoundedMemory : public ::testing::TestWithParam<MemoryCase> {
 protected:
  static void SetUpTestSuite() {
    dir_ = new TempDir;
    // 6 megapixels each: the decode of one needs some 25 MB (its
    // coefficients), so that a budget of 40M holds one at a time.
    MakeFolder(*dir_ / "photos");
    for (int i = 0; i < 12; ++i)
      WriteNoisy(*dir_ / ("photos/p" + std::to_string(i) + ".jpg"), 3000, 2000, i + 1, true);
    // Baseline: quick to decode, with the thumbnail's raster as the need.
    MakeFolder(*dir_ / "baseline");
    for (int i = 0; i < 16; ++i)
      WriteNoisy(*dir_ / ("baseline/b" + std::to_string(i) + ".jpg"), 3000, 2000, i + 1, false);
    // Apparent size 6 GB, a few bytes on disk: all zeros, and a small
    // picture followed by the hole.
    WriteText(*dir_ / "zeros.jpg", "");
    fs::resize_file(*dir_ / "zeros.jpg", 6ull << 30);
    WriteJpeg(*dir_ / "picture.jpg", 64, 48);
    fs::resize_file(*dir_ / "picture.jpg", 6ull << 30);
  }
  static void TearDownTestSuite() {
    delete dir_;
    dir_ = nullptr;
  }
  static std::string At(const std::string& s) {
    std::string r = s;
    for (std::size_t at; (at = r.find('@')) != std::string::npos;) r.replace(at, 1, dir_->path());
    return r;
  }

  static TempDir* dir_;
};

TempDir* BoundedMemory::dir_ = nullptr;

TEST_P(BoundedMemory, PeakResidentMemoryStaysWithinTheBudget) {
  if (::access(kPrlimit.c_str(), X_OK) != 0) GTEST_SKIP() << "no " << kPrlimit;
  const MemoryCase& c = GetParam();
  fs::remove_all(At("@/out"));
  MakeFolder(At("@/out"));
  WriteLargeFor(c.args, dir_->path());
  std::vector<std::string> args;
  for (const std::string& a : c.args) args.push_back(At(a));
  std::unique_ptr<WithEnvironment> delay;
  if (c.writeDelayMs > 0)
    delay = std::make_unique<WithEnvironment>("KELVARO_TEST_WRITE_DELAY_MS", std::to_string(c.writeDelayMs));
  // A run that would never end fails on its processor time instead of
  // hanging the test; prlimit runs the program in its own process.
  args.insert(args.begin(), {kCpuLimit, "--", c.writeDelayMs > 0 ? kFaulty : kBatch});
  const RunResult r = RunProgram(kPrlimit, args);
  EXPECT_EQ(r.status, c.status) << r.err;
  EXPECT_EQ(r.err.substr(0, At(c.errStart).size()), At(c.errStart));
  if (kMeasured) {
    EXPECT_LT(r.peakKb / 1024, c.limitMb + kOverheadMb) << "peak " << r.peakKb / 1024 << " MB";
  }
  std::printf("[ peak     ] %s: %ld MB\n", c.name.c_str(), r.peakKb / 1024);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BoundedMemory,
    ::testing::Values(
        MemoryCase{"sparse_zeros", {"--memory-limit", "1G", "--out", "@/out", "@/zeros.jpg"}, 1, 0,
                   "kelvaro-batch: @/zeros.jpg: JPEG error #53"},
        MemoryCase{"sparse_after_a_picture", {"--memory-limit", "1G", "--out", "@/out", "@/picture.jpg"}, 0, 0,
                   ""},
        MemoryCase{"endless_list", {"--files-from", "/dev/zero"}, 2, 0,
                   "kelvaro-batch: --files-from /dev/zero: line 1 is longer than a path can be (4095 bytes)\n"},
        MemoryCase{"endless_list_of_empty_entries", {"-0", "--files-from", "/dev/zero"}, 2, 0,
                   "kelvaro-batch: --files-from /dev/zero: more than 10000000 entries, the most a list may have\n"},
        MemoryCase{"one_at_a_time_on_1_job", {"--memory-limit", "40M", "-j", "1", "--out", "@/out", "@/photos"},
                   0, 40, ""},
        MemoryCase{"one_at_a_time_on_8_jobs", {"--memory-limit", "40M", "-j", "8", "--out", "@/out", "@/photos"},
                   0, 40, ""},
        // Each thumbnail at rate 99 is some 5 MB of JPEG, held until the slow
        // destination has taken it; the pictures are made much faster than
        // it takes them.
        MemoryCase{"held_for_a_slow_destination",
                   {"--memory-limit", "40M", "--rate", "99", "-j", "8", "--out", "@/out", "@/baseline"}, 0, 40, "",
                   250},
        // Resampled in streaming rows: no raster of the picture, nor of the
        // thumbnail, at any scale. At rate 90 the budget must hold the
        // thumbnail's raster, reserved for its encoded bytes as in the
        // sampled draw, but the peak stays far below it.
        MemoryCase{"lanczos3_at_rate_90",
                   {"--memory-limit", "150M", "--filter", "lanczos3", "--rate", "90", "--out", "@/out", "@/large.jpg"},
                   0, 40, ""},
        MemoryCase{"box_at_rate_90",
                   {"--memory-limit", "150M", "--filter", "box", "--rate", "90", "--out", "@/out", "@/large.jpg"}, 0,
                   40, ""},
        // Each thumbnail row takes some 12000 rows of the picture (144 MB
        // of them, resampled across), each picture row goes into some 6
        // thumbnail rows: only those are held.
        MemoryCase{"lanczos3_a_thin_strip",
                   {"--memory-limit", "40M", "--filter", "lanczos3", "--size", "1000x10", "--out", "@/out",
                    "@/tall.jpg"},
                   0, 40, ""},
        MemoryCase{"lanczos3_scaled_by_the_library",
                   {"--memory-limit", "40M", "--filter", "lanczos3", "--rate", "20", "--out", "@/out", "@/large.jpg"},
                   0, 40, ""}),
    [](const ::testing::TestParamInfo<MemoryCase>& info) { return info.param.name; });

// A run killed while a thumbnail, written whole, waits to be put in place;
// then a run into the same folder: nothing of the killed run is left.
TEST(KilledRun, ALaterRunIntoTheFolderLeavesNothingOfOurs) {
  for (bool named : {false, true}) {
    SCOPED_TRACE(named ? "named temporaries" : "unnamed temporaries");
    TempDir dir;
    WriteJpeg(dir / "a.jpg", 64, 48);
    WriteJpeg(dir / "b.jpg", 64, 48);
    std::unique_ptr<WithEnvironment> namedTemporaries;
    if (named) namedTemporaries = std::make_unique<WithEnvironment>("KELVARO_TEST_NAMED_TEMPORARIES", "1");
    {
      WithEnvironment delay("KELVARO_TEST_WRITE_DELAY_MS", "60000");
      const pid_t child = ::fork();
      ASSERT_GE(child, 0);
      if (child == 0) {
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, STDOUT_FILENO);
        ::dup2(null, STDERR_FILENO);
        ::execl(kFaulty.c_str(), kFaulty.c_str(), "-j", "1", dir.path().c_str(), nullptr);
        ::_exit(127);
      }
      // Until the first thumbnail's temporary is there (named), or a while.
      for (int i = 0; i < 100; ++i) {
        bool found = false;
        for (const auto& e : fs::directory_iterator(dir.path()))
          found |= e.path().filename().string().rfind(".kelvaro-", 0) == 0;
        if (found) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
      ::kill(child, SIGKILL);
      int status = 0;
      ::waitpid(child, &status, 0);
      ASSERT_TRUE(WIFSIGNALED(status));
    }
    if (named) {
      bool left = false;
      for (const auto& e : fs::directory_iterator(dir.path()))
        left |= e.path().filename().string().rfind(".kelvaro-", 0) == 0;
      EXPECT_TRUE(left) << "the killed run left nothing to clean up: the test shows nothing";
    }
    const RunResult r = RunProgram(kFaulty, {"-j", "1", dir.path()});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(Tree(dir.path()), (std::vector<std::string>{"a.jpg", "b.jpg", "tba.jpg", "tbb.jpg"}));
  }
}

// A thumbnail the user made private stays private when it is made again.
TEST(Rerun, APrivateThumbnailKeepsItsMode) {
  TempDir dir;
  WriteJpeg(dir / "a.jpg", 64, 48);
  ASSERT_EQ(RunProgram(kBatch, {dir.path()}).status, 0);
  ASSERT_EQ(::chmod((dir / "tba.jpg").c_str(), 0600), 0);
  const RunResult r = RunProgram(kBatch, {dir.path()});
  EXPECT_EQ(r.status, 0) << r.err;
  struct stat st {};
  ASSERT_EQ(::stat((dir / "tba.jpg").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
}

}  // namespace
}  // namespace kelvaro::testing
