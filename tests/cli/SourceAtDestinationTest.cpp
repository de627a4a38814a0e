// kelvaro-batch and the files a run both reads and writes: a photo at a
// thumbnail's name is refused in every mode before anything is written, a
// folder's own thumbnails are not taken again, two sources that reach one
// file on a case-insensitive card are caught, a list that will not fit the
// memory limit is refused, and names cannot reorder or break a printed line.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "CliTestSupport.h"

namespace kelvaro::testing {
namespace {

namespace fs = std::filesystem;

const std::string kProgram = KELVARO_BATCH;

// A sanitizer's shadow memory is no measure of the program.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kMeasured = false;
#else
constexpr bool kMeasured = true;
#endif

// Every entry below root, links not followed: a file's bytes, a link's target.
std::map<std::string, std::string> Snapshot(const std::string& root) {
  std::map<std::string, std::string> entries;
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    const std::string name = e.path().lexically_relative(root).string();
    if (e.is_symlink()) entries[name] = "link to " + fs::read_symlink(e.path()).string();
    else if (e.is_regular_file()) entries[name] = "file " + ReadText(e.path().string());
    else entries[name] = "folder";
  }
  return entries;
}

// The program with HOME in the test's folder, so that a trash it made is seen.
RunResult RunWithHome(const std::string& root, const std::vector<std::string>& args) {
  std::vector<std::string> all = {"HOME=" + root + "/home", "XDG_DATA_HOME=", kProgram};
  all.insert(all.end(), args.begin(), args.end());
  return RunProgram("/usr/bin/env", all);
}

// A photo, with the EXIF segment a camera writes: another program's file.
void WritePhoto(const std::string& path, int width, int height) {
  JpegOptions exif;
  exif.orientation = 1;
  WriteJpeg(path, width, height, exif);
}

std::string AlsoWritten(const std::string& src, const std::string& from) {
  return "kelvaro-batch: " + src + ": is also written by this run, from " + from +
         "; it is not a thumbnail this program made, so it is not replaced\n";
}

struct CollisionCase {
  const char* name;
  std::vector<std::string> args;  // "@" stands for the root folder
  std::string list;               // the text of @/list, "@" as above
  std::string src = "@/pics/tbp.jpg", from = "@/pics/p.jpg";
};

void PrintTo(const CollisionCase& c, std::ostream* os) { *os << c.name; }

class PhotoAtAThumbnailsName : public ::testing::TestWithParam<CollisionCase> {};

// p.jpg and a different photo tbp.jpg: the photo would go to the trash and its
// name would get p.jpg's thumbnail, then be read as if it were the photo.
TEST_P(PhotoAtAThumbnailsName, IsRefusedBeforeAnythingIsWritten) {
  const CollisionCase& c = GetParam();
  for (const char* jobs : {"1", "8"}) {
    SCOPED_TRACE(std::string("--jobs ") + jobs);
    TempDir dir;
    const std::string root = fs::canonical(dir.path()).string();
    MakeFolder(root + "/home");
    MakeFolder(root + "/pics");
    WritePhoto(root + "/pics/p.jpg", 160, 120);
    WritePhoto(root + "/pics/tbp.jpg", 100, 80);
    WritePhoto(root + "/pics/q.jpg", 120, 90);
    fs::create_directory_symlink("pics", root + "/via");
    if (!c.list.empty()) WriteText(root + "/list", Replace(c.list, "@", root));
    const std::map<std::string, std::string> before = Snapshot(root);

    std::vector<std::string> args = {"--jobs", jobs};
    for (const std::string& a : c.args) args.push_back(Replace(a, "@", root));
    const RunResult r = RunWithHome(root, args);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, AlsoWritten(Replace(c.src, "@", root), Replace(c.from, "@", root)));
    EXPECT_EQ(r.out, "");
    // Every file as it was, byte for byte; no trash made, nothing else.
    EXPECT_TRUE(Snapshot(root) == before);
  }
}

INSTANTIATE_TEST_SUITE_P(
    EveryMode, PhotoAtAThumbnailsName,
    ::testing::Values(CollisionCase{"folder", {"@/pics"}, ""},
                      CollisionCase{"recursive", {"-r", "@/pics"}, ""},
                      CollisionCase{"recursive_from_above",
                                    {"-r", "--prefix", "tb", "@/pics/.."},
                                    "",
                                    "@/pics/../pics/tbp.jpg",
                                    "@/pics/../pics/p.jpg"},
                      CollisionCase{"files_from", {"--files-from", "@/list"}, "@/pics/p.jpg\n@/pics/tbp.jpg\n"},
                      CollisionCase{"files_from_photo_first", {"--files-from", "@/list"},
                                    "@/pics/tbp.jpg\n@/pics/q.jpg\n@/pics/p.jpg\n"},
                      CollisionCase{"named_files", {"@/pics/tbp.jpg", "@/pics/p.jpg"}, ""},
                      CollisionCase{"through_a_linked_folder",
                                    {"@/pics/p.jpg", "@/via/tbp.jpg"},
                                    "",
                                    "@/via/tbp.jpg"},
                      CollisionCase{"first_shard", {"--shard", "1/2", "@/pics"}, ""},
                      CollisionCase{"second_shard", {"--shard", "2/2", "@/pics"}, ""},
                      CollisionCase{"dry_run", {"-n", "@/pics"}, ""},
                      CollisionCase{"skip_existing", {"--skip-existing", "@/pics"}, ""},
                      CollisionCase{"keep_going", {"--keep-going", "@/pics"}, ""}),
    [](const auto& info) { return std::string(info.param.name); });

// A second run over a folder makes its thumbnails again and no thumbnails of
// them, without -r as with it, and sends nothing to the trash.
TEST(FolderRunTwice, WritesNoThumbnailsOfThumbnails) {
  for (bool recursive : {false, true}) {
    SCOPED_TRACE(recursive ? "-r" : "without -r");
    TempDir dir;
    const std::string root = fs::canonical(dir.path()).string();
    MakeFolder(root + "/home");
    MakeFolder(root + "/pics");
    WritePhoto(root + "/pics/p.jpg", 160, 120);
    WritePhoto(root + "/pics/q.jpg", 120, 90);
    const std::string photoP = ReadText(root + "/pics/p.jpg"), photoQ = ReadText(root + "/pics/q.jpg");
    std::vector<std::string> args = {"--rate", "50", root + "/pics"};
    if (recursive) args.insert(args.begin(), "-r");
    const std::vector<std::string> lines = {
        "缩略图生成:" + root + "/pics/p.jpg-->" + root + "/pics/tbp.jpg",
        "缩略图生成:" + root + "/pics/q.jpg-->" + root + "/pics/tbq.jpg"};
    for (int run = 1; run <= 2; ++run) {
      SCOPED_TRACE(run);
      const RunResult r = RunWithHome(root, args);
      EXPECT_EQ(r.status, 0) << r.err;
      EXPECT_EQ(Lines(r.out), lines);
    }
    EXPECT_EQ(Tree(root + "/pics"), (std::vector<std::string>{"p.jpg", "q.jpg", "tbp.jpg", "tbq.jpg"}));
    EXPECT_EQ(ReadJpegSize(root + "/pics/tbp.jpg").width, 80);
    EXPECT_TRUE(ReadText(root + "/pics/p.jpg") == photoP && ReadText(root + "/pics/q.jpg") == photoQ);
    EXPECT_FALSE(Exists(root + "/home/.local"));
  }
}

// A real case-insensitive file system: vfat on a loop device, mounted in a
// mount namespace of its own where the machine allows it (root, and a kernel
// with vfat); else the same image through fusefat, with its inode numbers
// and no caching of names, so that two spellings show one file as the kernel
// does.
const char kCardScript[] = R"(
img=$1 mnt=$2 src=$3 results=$4 jobs=$5 program=$6
truncate -s 8M "$img" && mkfs.vfat "$img" >/dev/null 2>&1 || exit 77
if mount -t vfat -o loop "$img" "$mnt" 2>"$results/mount"; then
  unmount() { umount "$mnt"; }
elif command -v fusefat >/dev/null &&
     fusefat -o rw+,use_ino,entry_timeout=0,negative_timeout=0,attr_timeout=0 "$img" "$mnt" \
       >/dev/null 2>>"$results/mount"; then
  unmount() { fusermount -u "$mnt"; }
else
  exit 77
fi
touch "$results/mounted"
"$program" --jobs "$jobs" --keep-going --out "$mnt" "$src" >"$results/out" 2>"$results/err"
echo $? >"$results/status"
LC_ALL=C ls -A "$mnt" >"$results/listing"
mkdir "$results/card" && cp "$mnt"/* "$results/card/"
unmount
exit 0
)";

TEST(CaseInsensitiveCard, TwoSourcesForOneFileAreRefusedAtTheSecond) {
  if (::geteuid() != 0) GTEST_SKIP() << "mounting a vfat image needs root";
  if (!OnPath("unshare") || !OnPath("mkfs.vfat")) GTEST_SKIP() << "needs unshare and mkfs.vfat (dosfstools)";
  for (const char* jobs : {"1", "8"}) {
    SCOPED_TRACE(std::string("--jobs ") + jobs);
    TempDir dir;
    MakeFolder(dir / "src");
    MakeFolder(dir / "mnt");
    MakeFolder(dir / "results");
    WritePhoto(dir / "src/A.jpg", 160, 120);
    WritePhoto(dir / "src/a.jpg", 100, 80);
    WritePhoto(dir / "src/b.jpg", 120, 90);
    const std::map<std::string, std::string> sources = Snapshot(dir / "src");
    const RunResult r = RunProgram("/usr/bin/unshare", {"-m", "/bin/sh", "-c", kCardScript, "sh", dir / "img",
                                                        dir / "mnt", dir / "src", dir / "results", jobs, kProgram});
    if (!Exists(dir / "results/mounted"))
      GTEST_SKIP() << "cannot mount a vfat image here, by the kernel or by fusefat: " << ReadText(dir / "results/mount") << r.err;
    ASSERT_EQ(r.status, 0) << r.err;
    // The folder lists A.jpg and a.jpg in either order; the first is written.
    const std::vector<std::string> out = Lines(ReadText(dir / "results/out"));
    ASSERT_EQ(out.size(), 2u);
    const std::string first = out[0].find("/src/A.jpg-->") != std::string::npos ? "A.jpg" : "a.jpg";
    const std::string second = first == "A.jpg" ? "a.jpg" : "A.jpg";
    EXPECT_EQ(out[0], "缩略图生成:" + dir / "src/" + first + "-->" + dir / "mnt/" + first);
    EXPECT_EQ(out[1], "缩略图生成:" + dir / "src/b.jpg-->" + dir / "mnt/b.jpg");
    EXPECT_EQ(ReadText(dir / "results/status"), "1\n");
    const std::string dest = dir / "mnt/" + second;
    EXPECT_EQ(ReadText(dir / "results/err"), "kelvaro-batch: " + dest + ": " + dest + ": would be made from both " +
                                             dir / "src/" + first + " and " + dir / "src/" + second +
                                             ".\n2 written, 0 refused, 1 failed\n");
    // One thumbnail of the two, the first's, and b.jpg's.
    const std::vector<std::string> listing = Lines(ReadText(dir / "results/listing"));
    ASSERT_EQ(listing.size(), 2u);
    const JpegSize size = ReadJpegSize(dir / "results/card/" + listing[0]);
    EXPECT_EQ(size.width, first == "A.jpg" ? 80 : 50);
    EXPECT_TRUE(Snapshot(dir / "src") == sources);
  }
}

// A list of long paths whose plan would take more than --memory-limit is
// refused as it is read, with the limit named, in little memory: the names
// are 2,000 spellings of one photo, each some 4 KB long.
TEST(PlanMemory, AListOverTheLimitIsRefusedBeforeItIsPlanned) {
  TempDir dir;
  MakeFolder(dir / "pics");
  WritePhoto(dir / "pics/p.jpg", 32, 24);
  // Written a line at a time: the program's peak counts the test's own
  // memory, which it shares until it starts.
  {
    std::ofstream list(dir / "list");
    const int k = 1990;
    for (int i = 0; i < 5000; ++i) {
      const int j = i % (k + 1);
      std::string path = dir.path() + "/";
      for (int n = 0; n < k - j; ++n) path += "./";
      path += "pics/";
      for (int n = 0; n < j; ++n) path += "./";
      list << path << "p.jpg\n";
    }
    ASSERT_TRUE(list.flush());
  }
  MakeFolder(dir / "out");
  const std::vector<std::vector<std::string>> namings = {{}, {"--out", dir / "out"}};
  const auto arguments = [&](const std::string& limit, const std::vector<std::string>& naming) {
    std::vector<std::string> args = {"-n", "--memory-limit", limit, "--files-from", dir / "list"};
    args.insert(args.end(), naming.begin(), naming.end());
    return args;
  };
  for (const std::vector<std::string>& naming : namings) {
    SCOPED_TRACE(naming.empty() ? "--prefix" : "--out");
    const RunResult r = RunProgram(kProgram, arguments("60M", naming));
    EXPECT_EQ(r.status, 2);
    const std::string start = "kelvaro-batch: --files-from " + dir / "list" + ": the pictures up to line ";
    const std::string end = " need 61M to plan, more than --memory-limit 60M\n";
    EXPECT_EQ(r.err.substr(0, start.size()), start);
    ASSERT_GT(r.err.size(), end.size());
    EXPECT_EQ(r.err.substr(r.err.size() - end.size()), end);
    EXPECT_EQ(r.out, "");
    if (kMeasured) EXPECT_LT(r.peakKb, 60 * 1024) << "peak " << r.peakKb / 1024 << " MB";
  }
  // Under a limit that holds it the same list is planned, and takes more than
  // the first limit (run last: the lines it prints stay in this process,
  // whose memory a program it starts counts as its own).
  for (const std::vector<std::string>& naming : namings) {
    SCOPED_TRACE(naming.empty() ? "--prefix" : "--out");
    const RunResult r = RunProgram(kProgram, arguments("1G", naming));
    EXPECT_EQ(r.status, 0) << r.err.substr(0, 300);
    EXPECT_EQ(Lines(r.out).size(), 5000u);
    if (kMeasured) EXPECT_GT(r.peakKb, 60 * 1024) << "peak " << r.peakKb / 1024 << " MB";
  }
}

// A folder whose pictures' plan would pass the limit is refused as a whole
// before anything is written; under a limit that holds it, it is made.
TEST(PlanMemory, AFolderOverTheLimitIsRefusedBeforeTheRun) {
  for (bool recursive : {false, true}) {
    SCOPED_TRACE(recursive ? "-r" : "without -r");
    TempDir dir;
    const std::string root = fs::canonical(dir.path()).string();
    MakeFolder(root + "/pics");
    for (int i = 0; i < 500; ++i) {
      const std::string number = std::to_string(1000 + i);
      WriteJpeg(root + "/pics/" + std::string(236, 'n') + number + ".jpg", 16, 16);
    }
    const std::map<std::string, std::string> before = Snapshot(root);
    std::vector<std::string> args = {"--memory-limit", "1M", root + "/pics"};
    if (recursive) args.insert(args.begin(), "-r");
    const RunResult refused = RunProgram(kProgram, args);
    EXPECT_EQ(refused.status, 2);
    const std::string start = "kelvaro-batch: the 500 pictures of the run need ";
    const std::string end = " to plan, more than --memory-limit 1M\n";
    ASSERT_GT(refused.err.size(), start.size() + end.size()) << refused.err;
    EXPECT_EQ(refused.err.substr(0, start.size()), start);
    EXPECT_EQ(refused.err.substr(refused.err.size() - end.size()), end);
    EXPECT_EQ(refused.out, "");
    EXPECT_TRUE(Snapshot(root) == before);
    args[recursive ? 2 : 1] = "100M";
    const RunResult made = RunProgram(kProgram, args);
    EXPECT_EQ(made.status, 0) << made.err.substr(0, 300);
    EXPECT_EQ(Lines(made.out).size(), 500u);
  }
}

// Names that would reverse a printed line, break it or hide a difference are
// shown as escapes on standard output and standard error, and every byte can
// be read back.
TEST(PrintedNames, BidirectionalControlsAndSeparatorsAreEscaped) {
  TempDir dir;
  const std::vector<std::string> names = {"photo\xE2\x80\xAEgpj.jpg", "a\xE2\x80\xA8" "b.jpg",
                                          "c\xE2\x81\xA6" "d.jpg", "e\xE2\x80\x8F" "f.jpg",
                                          "g\xD8\x9C.jpg"};
  for (const std::string& name : names) WritePhoto(dir / name, 64, 48);
  WriteText(dir / "\xE2\x80\xAB" "bad.jpg", "not a picture");
  MakeFolder(dir / "out");
  const RunResult run = RunProgram(kProgram, {"--keep-going", "--out", dir / "out", dir.path()});
  EXPECT_EQ(run.status, 1);
  std::vector<std::string> shown;
  for (const std::string& line : Lines(run.out)) {
    EXPECT_EQ(line.find("\xE2\x80"), std::string::npos) << line;
    EXPECT_EQ(line.find("\xE2\x81"), std::string::npos) << line;
    EXPECT_EQ(line.find("\xD8\x9C"), std::string::npos) << line;
    const std::string bytes = Unescaped(line);
    shown.push_back(bytes.substr(bytes.rfind('/') + 1));
  }
  std::vector<std::string> expected = names;
  std::sort(expected.begin(), expected.end());
  std::sort(shown.begin(), shown.end());
  EXPECT_EQ(shown, expected);
  const std::vector<std::string> err = Lines(run.err);
  ASSERT_FALSE(err.empty());
  EXPECT_EQ(err[0].substr(0, err[0].find(": ", 16)), "kelvaro-batch: " + dir / "\\xE2\\x80\\xABbad.jpg");
}

}  // namespace
}  // namespace kelvaro::testing
