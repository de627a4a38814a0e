// kelvaro-batch never loses or damages a file that was there before: refused
// prefixes, links and FIFOs at the destination, a disk that fills mid-run.
// Every case runs with one worker and with eight, which must agree.
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "CliTestSupport.h"

namespace kelvaro::testing {
namespace {

namespace fs = std::filesystem;

const std::string kProgram = KELVARO_BATCH;

// Every entry below root, links not followed: a file's bytes, a link's target.
std::map<std::string, std::string> Snapshot(const std::string& root) {
  std::map<std::string, std::string> entries;
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    const std::string name = e.path().lexically_relative(root).string();
    const fs::file_status st = e.symlink_status();
    if (fs::is_symlink(st)) {
      entries[name] = "link to " + fs::read_symlink(e.path()).string();
    } else if (fs::is_regular_file(st)) {
      const std::vector<std::uint8_t> bytes = ReadBytes(e.path().string());
      entries[name] = "file " + std::string(bytes.begin(), bytes.end());
    } else if (fs::is_directory(st)) {
      entries[name] = "folder";
    } else {
      entries[name] = "special";
    }
  }
  return entries;
}

// The destinations of the written lines, relative to root.
std::vector<std::string> WrittenFiles(const std::string& out, const std::string& root) {
  std::vector<std::string> written;
  for (const std::string& line : Lines(out)) {
    const std::size_t arrow = line.find("-->");
    if (line.rfind("缩略图生成:", 0) == 0 && arrow != std::string::npos)
      written.push_back(fs::path(line.substr(arrow + 3)).lexically_relative(root).string());
  }
  return written;
}

// What a run may do to the tree: only the destinations of its written lines
// are new or replaced, each by a whole JPEG file; everything else is as it was.
void ExpectOnlyWrittenFilesChanged(const std::map<std::string, std::string>& before,
                                   const RunResult& r, const std::string& root) {
  const std::vector<std::string> written = WrittenFiles(r.out, root);
  const std::map<std::string, std::string> after = Snapshot(root);
  for (const auto& [name, content] : before) {
    if (std::find(written.begin(), written.end(), name) != written.end()) continue;
    const auto it = after.find(name);
    ASSERT_NE(it, after.end()) << name << " is gone";
    EXPECT_TRUE(it->second == content) << name << " changed";
  }
  for (const auto& [name, content] : after) {
    if (std::find(written.begin(), written.end(), name) != written.end()) {
      EXPECT_EQ(content.rfind("file ", 0), 0u) << name << " is not a plain file";
      EXPECT_TRUE(ReadJpegSize(root + "/" + name).ok) << name;
    } else {
      EXPECT_TRUE(before.count(name)) << name << " was left behind";
    }
  }
}

struct SafetyCase {
  const char* name;
  std::vector<std::string> args;  // "@" stands for the root folder
  std::function<void(const std::string& root)> setup;
  int status;
  std::string err;  // "@" stands for the root folder
  // Run under a file size limit of this many bytes (0: none): each write past
  // it fails, as on a full disk.
  long fileSizeLimit = 0;
};

void PrintTo(const SafetyCase& c, std::ostream* os) { *os << c.name; }

class DataSafety : public ::testing::TestWithParam<SafetyCase> {};

// A run that blocks (on a FIFO, say) is ended after a minute with status 124.
// A file that goes to the trash goes to that of home, not the tester's.
RunResult RunCase(const SafetyCase& c, const std::string& root, const std::string& home, const std::string& jobs) {
  std::vector<std::string> args = {"--jobs", jobs};
  for (const std::string& a : c.args) args.push_back(Replace(a, "@", root));
  // Ignored, the signal of an oversize write leaves the write to fail.
  std::vector<std::string> shell = {
      "-c", "trap '' XFSZ; exec timeout 60 prlimit --fsize=\"$0\" \"$@\"",
      c.fileSizeLimit == 0 ? "unlimited" : std::to_string(c.fileSizeLimit),
      "/usr/bin/env", "-u", "XDG_DATA_HOME", "HOME=" + home, kProgram};
  shell.insert(shell.end(), args.begin(), args.end());
  return RunProgram("/bin/sh", shell);
}

TEST_P(DataSafety, EveryFileThatWasThereIsKept) {
  const SafetyCase& c = GetParam();
  if (!OnPath("prlimit") || !OnPath("timeout")) GTEST_SKIP() << "needs prlimit and timeout";
  std::string firstOut;
  std::map<std::string, std::string> firstAfter;
  for (const char* jobs : {"1", "8"}) {
    SCOPED_TRACE(std::string("--jobs ") + jobs);
    TempDir dir, home;
    const std::string& root = dir.path();
    MakeFolder(root + "/pics");
    MakeFolder(root + "/pics/k");
    MakeFolder(root + "/elsewhere");
    MakeFolder(root + "/out");
    // Photos, with the EXIF segment a camera writes: another program's files.
    JpegOptions photo;
    photo.orientation = 1;
    WriteJpeg(root + "/pics/a.jpg", 160, 120, photo);
    WriteJpeg(root + "/pics/b.jpg", 100, 80, photo);
    WriteJpeg(root + "/pics/k/a.jpg", 90, 70, photo);
    WriteJpeg(root + "/elsewhere/keep.jpg", 120, 90, photo);
    if (c.setup) c.setup(root);
    const std::map<std::string, std::string> before = Snapshot(root);

    const RunResult r = RunCase(c, root, home.path(), jobs);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.err, Replace(c.err, "@", root));
    ExpectOnlyWrittenFilesChanged(before, r, root);

    const std::string out = Replace(r.out, root, "@");
    const std::map<std::string, std::string> after = Snapshot(root);
    if (firstOut.empty() && firstAfter.empty()) {
      firstOut = out;
      firstAfter = after;
    } else {
      EXPECT_EQ(out, firstOut);
      EXPECT_TRUE(after == firstAfter) << "the trees differ";
    }
  }
}

void Link(const std::string& target, const std::string& at) { fs::create_symlink(target, at); }
void HardLink(const std::string& target, const std::string& at) {
  fs::create_hard_link(target, at);
}

// The refusal of another program's file that the run would write.
std::string AlsoWritten(const std::string& src, const std::string& from) {
  return "kelvaro-batch: " + src + ": is also written by this run, from " + from +
         "; it is not a thumbnail this program made, so it is not replaced\n";
}

// The refusal names the option and the value as given.
std::string Slash(const std::string& prefix) {
  return "kelvaro-batch: --prefix " + prefix + ": 前缀不能包含“/”!\n";
}

INSTANTIATE_TEST_SUITE_P(
    Table, DataSafety,
    ::testing::Values(
        SafetyCase{"prefix_slash", {"--prefix", "/", "@/pics"}, nullptr, 2, Slash("/")},
        SafetyCase{"prefix_dot_slash", {"--prefix", "./", "@/pics"}, nullptr, 2, Slash("./")},
        SafetyCase{"prefix_subfolder", {"--prefix", "k/", "@/pics"}, nullptr, 2, Slash("k/")},
        SafetyCase{"prefix_slash_on_a_file", {"--prefix", "/", "@/pics/a.jpg"}, nullptr, 2, Slash("/")},
        SafetyCase{"symlink_to_its_source",
                   {"@/pics"},
                   [](const std::string& root) { Link("a.jpg", root + "/pics/tba.jpg"); },
                   0, ""},
        SafetyCase{"symlink_to_an_unrelated_file",
                   {"@/pics"},
                   [](const std::string& root) {
                     Link("../elsewhere/keep.jpg", root + "/pics/tbb.jpg");
                   },
                   0, ""},
        // A photo's second name, listed, at a thumbnail's name: refused.
        SafetyCase{"hard_link_to_its_source",
                   {"@/pics"},
                   [](const std::string& root) {
                     HardLink(root + "/pics/a.jpg", root + "/pics/tba.jpg");
                   },
                   2, AlsoWritten("@/pics/tba.jpg", "@/pics/a.jpg")},
        SafetyCase{"hard_link_to_an_unrelated_file",
                   {"@/pics"},
                   [](const std::string& root) {
                     HardLink(root + "/elsewhere/keep.jpg", root + "/pics/tbb.jpg");
                   },
                   2, AlsoWritten("@/pics/tbb.jpg", "@/pics/b.jpg")},
        SafetyCase{"hard_link_named_apart",
                   {"@/pics/b.jpg", "@/pics/tbb.jpg"},
                   [](const std::string& root) {
                     HardLink(root + "/elsewhere/keep.jpg", root + "/pics/tbb.jpg");
                   },
                   2, AlsoWritten("@/pics/tbb.jpg", "@/pics/b.jpg")},
        SafetyCase{"links_in_the_out_folder",
                   {"--out", "@/out", "@/pics"},
                   [](const std::string& root) {
                     Link("../pics/a.jpg", root + "/out/a.jpg");
                     HardLink(root + "/pics/b.jpg", root + "/out/b.jpg");
                   },
                   0, ""},
        SafetyCase{"fifo_at_the_name",
                   {"@/pics"},
                   [](const std::string& root) {
                     ASSERT_EQ(::mkfifo((root + "/pics/tba.jpg").c_str(), 0644), 0);
                   },
                   0, ""},
        SafetyCase{"disk_full_keeps_the_thumbnail_there",
                   {"--rate", "90", "@/pics"},
                   [](const std::string& root) {
                     WriteJpeg(root + "/pics/c.jpg", 800, 600);
                     ASSERT_EQ(RunProgram(kProgram, {"--width", "40", root + "/pics/c.jpg"}).status, 0);
                   },
                   1, "kelvaro-batch: @/pics/tbc.jpg: Stream write error: File too large.\n", 30000}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(IdentityGuard, AFileReachedThroughALinkedFolderIsReadAfterItIsReplaced) {
  for (const char* jobs : {"1", "8"}) {
    SCOPED_TRACE(std::string("--jobs ") + jobs);
    TempDir dir;
    MakeFolder(dir / "pics");
    WriteJpeg(dir / "pics/a.jpg", 1600, 1200);
    // An older thumbnail, of an earlier run.
    ASSERT_EQ(RunProgram(kProgram, {"--fit", "64x64", dir / "pics/a.jpg"}).status, 0);
    fs::create_directory_symlink("pics", dir / "via");
    // The second picture is the first one's thumbnail, spelled otherwise: one
    // at a time it is read after a.jpg's thumbnail has replaced it.
    const RunResult r = RunProgram(
        kProgram, {"--jobs", jobs, "--rate", "50", dir / "pics/a.jpg", dir / "via/tba.jpg"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(Lines(r.out).size(), 2u);
    const JpegSize size = ReadJpegSize(dir / "pics/tbtba.jpg");
    EXPECT_EQ(size.width, 400);
    EXPECT_EQ(size.height, 300);
  }
}

// A real full disk: a small tmpfs, mounted in a mount namespace of its own
// where the machine allows it.
const char kFullDiskScript[] = R"(
stage=$1 mnt=$2 results=$3 jobs=$4 program=$5
mount -t tmpfs -o size=1m kelvaro-test "$mnt" || exit 77
touch "$results/mounted"
cp -a "$stage"/* "$mnt"/ || exit 78
# A thumbnail of an earlier run, made where it stays: a copy is not one of ours.
"$program" --width 40 "$mnt/c.jpg" >/dev/null || exit 78
# Fill it, then free room for the small thumbnails only.
dd if=/dev/zero of="$mnt/.filler" bs=4096 2>/dev/null
truncate -s -24K "$mnt/.filler" || exit 78
"$program" --jobs "$jobs" --rate 90 "$mnt" >"$results/out" 2>"$results/err"
echo $? >"$results/status"
for f in "$stage"/*; do cmp -s "$f" "$mnt/${f##*/}" || echo "${f##*/}" >>"$results/changed"; done
LC_ALL=C ls -A "$mnt" >"$results/listing"
for f in "$mnt"/tb*.jpg; do [ -f "$f" ] && ! [ -L "$f" ] || echo "$f" >>"$results/changed"; done
exit 0
)";

TEST(FullDisk, ATmpfsThatFillsMidRunKeepsEveryFile) {
  if (!OnPath("unshare")) GTEST_SKIP() << "no unshare";
  for (const char* jobs : {"1", "8"}) {
    SCOPED_TRACE(std::string("--jobs ") + jobs);
    TempDir dir;
    MakeFolder(dir / "stage");
    MakeFolder(dir / "mnt");
    MakeFolder(dir / "results");
    WriteJpeg(dir / "stage/a.jpg", 160, 120);
    WriteJpeg(dir / "stage/b.jpg", 100, 80);
    WriteJpeg(dir / "stage/c.jpg", 800, 600);
    const RunResult r =
        RunProgram("/usr/bin/unshare", {"-m", "/bin/sh", "-c", kFullDiskScript, "sh",
                                        dir / "stage", dir / "mnt", dir / "results", jobs, kProgram});
    if (!Exists(dir / "results/mounted"))
      GTEST_SKIP() << "cannot mount a tmpfs here: " << r.err;
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(ReadText(dir / "results/status"), "1\n");
    // The system's reason after the window's text.
    EXPECT_EQ(ReadText(dir / "results/err"),
              "kelvaro-batch: " + dir / "mnt/tbc.jpg: Stream write error: No space left on device.\n");
    EXPECT_EQ(Lines(ReadText(dir / "results/out")).size(), 2u);
    EXPECT_FALSE(Exists(dir / "results/changed")) << ReadText(dir / "results/changed");
    EXPECT_EQ(Lines(ReadText(dir / "results/listing")),
              (std::vector<std::string>{".filler", "a.jpg", "b.jpg", "c.jpg", "tba.jpg", "tbb.jpg",
                                        "tbc.jpg"}));
  }
}

}  // namespace
}  // namespace kelvaro::testing
