// kelvaro-batch never replaces a file it did not make beyond recovery: a copy
// of a photo or another program's file at a thumbnail's name goes to the
// trash of the test's own HOME, one of our thumbnails is replaced, and where
// the trash cannot take the file or the thumbnail cannot be written, the file
// stays at its name. Every file there before is found byte for byte, at its
// name or in the trash. Every case runs with one worker and with eight.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "CliTestSupport.h"
#include "tests/support/UserAttributes.h"
#include "tests/support/WithoutRights.h"

namespace kelvaro::testing {
namespace {

namespace fs = std::filesystem;

const std::string kProgram = KELVARO_BATCH;

// Every regular file below root with its bytes, links and FIFOs by their kind.
std::map<std::string, std::string> Files(const std::string& root) {
  std::map<std::string, std::string> files;
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    const std::string name = e.path().lexically_relative(root).string();
    if (e.is_symlink())
      files[name] = "link to " + fs::read_symlink(e.path()).string();
    else if (e.is_regular_file())
      files[name] = ReadText(e.path().string());
    else if (!e.is_directory())
      files[name] = "special";
  }
  return files;
}

// The files of a trash by the path their .trashinfo gives, with their bytes.
std::map<std::string, std::string> TrashContents(const std::string& trash) {
  std::map<std::string, std::string> contents;
  if (!fs::exists(trash + "/info")) return contents;
  for (const auto& e : fs::directory_iterator(trash + "/info")) {
    const std::string info = ReadText(e.path().string());
    const std::size_t at = info.find("\nPath=") + 6;
    const std::string path = info.substr(at, info.find('\n', at) - at);
    const std::string name = e.path().filename().string();
    contents[path] = ReadText(trash + "/files/" + name.substr(0, name.size() - 10));
  }
  return contents;
}

struct TrashCase {
  const char* name;
  std::vector<std::string> args;  // "@" stands for the root folder
  // Makes the files of the case under root (pics/ holds 1.jpg with EXIF, 2.jpg).
  std::function<void(const std::string& root)> setup;
  std::vector<std::string> trashed = {};   // files expected in the trash
  std::vector<std::string> replaced = {};  // our thumbnails expected replaced
  std::vector<std::string> lines = {};     // "@" for the root; T: trashed, W: written
  int status = 0;
  std::string err = "";  // "@" stands for the root folder
  long fileSizeLimit = 0;  // a file size limit: writes past it fail, as on a full disk
  bool dataHome = false;   // XDG_DATA_HOME set, not only HOME
  bool withoutRights = false;  // the program is refused what the modes refuse (as root too)
};

void PrintTo(const TrashCase& c, std::ostream* os) { *os << c.name; }

class TrashSafety : public ::testing::TestWithParam<TrashCase> {};

RunResult RunCase(const TrashCase& c, const std::string& root, const std::string& jobs,
                  const WithoutRights* user) {
  std::vector<std::string> shell = {
      "-c", "trap '' XFSZ; exec timeout 60 prlimit --fsize=\"$0\" \"$@\"",
      c.fileSizeLimit == 0 ? "unlimited" : std::to_string(c.fileSizeLimit),
      "/usr/bin/env", "-u", "XDG_DATA_HOME", "HOME=" + root + "/home"};
  if (c.dataHome) shell.push_back("XDG_DATA_HOME=" + root + "/data");
  shell.insert(shell.end(), {kProgram, "--jobs", jobs});
  for (const std::string& a : c.args) shell.push_back(Replace(a, "@", root));
  if (!user) return RunProgram("/bin/sh", shell);
  const std::vector<std::string> line = user->command("/bin/sh", shell);
  return RunProgram(line.front(), std::vector<std::string>(line.begin() + 1, line.end()));
}

std::string Line(const std::string& code, const std::string& root) {
  const std::string text = Replace(code.substr(2), "@", root);
  if (code[0] == 'T') return "原文件已移到回收站:" + text;
  const std::size_t arrow = text.find(' ');
  return "缩略图生成:" + text.substr(0, arrow) + "-->" + text.substr(arrow + 1);
}

TEST_P(TrashSafety, EveryFileThatWasThereIsFoundWhole) {
  const TrashCase& c = GetParam();
  if (!OnPath("prlimit") || !OnPath("timeout")) GTEST_SKIP() << "needs prlimit and timeout";
  for (const char* jobs : {"1", "8"}) {
    SCOPED_TRACE(std::string("--jobs ") + jobs);
    TempDir dir;
    const std::string root = fs::canonical(dir.path()).string();
    MakeFolder(root + "/home");
    MakeFolder(root + "/pics");
    MakeFolder(root + "/out");
    JpegOptions exif;
    exif.orientation = 1;
    WriteJpeg(root + "/pics/1.jpg", 160, 120, exif);
    WriteJpeg(root + "/pics/2.jpg", 100, 80);
    if (c.setup) c.setup(root);
    if (::testing::Test::IsSkipped()) return;
    const std::map<std::string, std::string> before = Files(root);

    // Root is refused nothing: such a case runs the program without what lets root through.
    std::optional<WithoutRights> user;
    if (c.withoutRights) user.emplace(WithoutRights::Scope::StartedPrograms);
    const RunResult r = RunCase(c, root, jobs, user ? &*user : nullptr);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.err, Replace(c.err, "@", root));
    std::vector<std::string> lines;
    for (const std::string& code : c.lines) lines.push_back(Line(code, root));
    EXPECT_EQ(Lines(r.out), lines);

    const std::string trash = root + (c.dataHome ? "/data/Trash" : "/home/.local/share/Trash");
    const std::map<std::string, std::string> inTrash = TrashContents(trash);
    const std::map<std::string, std::string> after = Files(root);
    const std::set<std::string> trashed(c.trashed.begin(), c.trashed.end());
    const std::set<std::string> replaced(c.replaced.begin(), c.replaced.end());
    for (const auto& [name, content] : before) {
      if (trashed.count(name)) {
        const auto it = inTrash.find(root + "/" + name);
        ASSERT_NE(it, inTrash.end()) << name << " is not in the trash";
        EXPECT_TRUE(it->second == content) << name << " changed in the trash";
        EXPECT_TRUE(ReadJpegSize(root + "/" + name).ok) << name << " has no thumbnail";
      } else if (replaced.count(name)) {
        EXPECT_TRUE(after.at(name) != content) << name << " was not replaced";
        EXPECT_TRUE(ReadJpegSize(root + "/" + name).ok) << name;
      } else {
        ASSERT_TRUE(after.count(name)) << name << " is gone";
        EXPECT_TRUE(after.at(name) == content) << name << " changed";
      }
    }
    EXPECT_EQ(inTrash.size(), trashed.size());
    for (const auto& [name, content] : after)
      EXPECT_TRUE(before.count(name) || ReadJpegSize(root + "/" + name).ok ||
                  name.rfind(trash.substr(root.size() + 1), 0) == 0)
          << name << " was left behind";
  }
}

// A copy of the first photo (with its EXIF segment) at the name.
void CopyPhoto(const std::string& root, const std::string& at) {
  fs::copy_file(root + "/pics/1.jpg", root + "/" + at);
}

// A thumbnail of an earlier run of the program, of another picture.
void EarlierThumbnail(const std::string& root, const std::string& at) {
  const RunResult r = RunProgram(kProgram, {"--rate", "25", root + "/pics/2.jpg"});
  ASSERT_EQ(r.status, 0) << r.err;
  fs::rename(root + "/pics/tb2.jpg", root + "/" + at);
}

// Another program's file, made from the second photo by a shell command
// (SRC: the photo, DST: the file).
void ToolFile(const std::string& root, const std::string& at, const std::string& command) {
  for (const char* tool : {"djpeg", "cjpeg", "jpegtran"})
    if (!OnPath(tool)) GTEST_SKIP() << "needs djpeg, cjpeg and jpegtran";
  if (command.find("PIL") != std::string::npos && std::system("/usr/bin/python3 -c 'import PIL' 2>/dev/null") != 0)
    GTEST_SKIP() << "needs Pillow for /usr/bin/python3 (python3-pil)";
  const std::string line = Replace(Replace(command, "SRC", root + "/pics/2.jpg"), "DST", root + "/" + at);
  ASSERT_EQ(std::system(line.c_str()), 0) << line;
}

// cjpeg at quality 90, but optimised tables.
void OtherProgramsThumbnail(const std::string& root, const std::string& at) {
  ToolFile(root, at, "djpeg SRC | cjpeg -quality 90 -optimize > DST");
}

// The cases that rest on our mark need a file system that keeps it.
void NeedsMarks(const std::string& root) {
  if (!KeepsUserAttributes(root)) GTEST_SKIP() << root << " keeps no user extended attributes";
}

// Another program's file at the second photo's name in out/: it goes to the
// trash, whatever its header.
TrashCase OtherToolsFile(const char* name, const std::string& command) {
  return TrashCase{name,
                   {"--out", "@/out", "@/pics"},
                   [command](const std::string& root) { ToolFile(root, "out/2.jpg", command); },
                   {"out/2.jpg"},
                   {},
                   {"W @/pics/1.jpg @/out/1.jpg", "T @/out/2.jpg", "W @/pics/2.jpg @/out/2.jpg"}};
}

INSTANTIATE_TEST_SUITE_P(
    Table, TrashSafety,
    ::testing::Values(
        TrashCase{"photo_copy_in_the_out_folder",
                  {"--out", "@/out", "@/pics"},
                  [](const std::string& root) { CopyPhoto(root, "out/1.jpg"); },
                  {"out/1.jpg"},
                  {},
                  {"T @/out/1.jpg", "W @/pics/1.jpg @/out/1.jpg", "W @/pics/2.jpg @/out/2.jpg"}},
        TrashCase{"photo_named_by_the_prefix_rule",
                  {"--prefix", "t", "@/pics"},
                  [](const std::string& root) { CopyPhoto(root, "pics/t1.jpg"); },
                  {},
                  {},
                  // t1.jpg is listed too: the thumbnail of 1.jpg would take its
                  // place and be read as if it were that photo.
                  {},
                  2,
                  "kelvaro-batch: @/pics/t1.jpg: is also written by this run, from @/pics/1.jpg; "
                  "it is not a thumbnail this program made, so it is not replaced\n"},
        TrashCase{"single_picture_with_a_photo_at_the_name",
                  {"--prefix", "t", "@/pics/2.jpg"},
                  [](const std::string& root) { CopyPhoto(root, "pics/t2.jpg"); },
                  {"pics/t2.jpg"},
                  {},
                  {"T @/pics/t2.jpg", "W @/pics/2.jpg @/pics/t2.jpg"}},
        TrashCase{"our_thumbnail_is_replaced",
                  {"--out", "@/out", "@/pics"},
                  [](const std::string& root) {
                    NeedsMarks(root);
                    EarlierThumbnail(root, "out/1.jpg");
                  },
                  {},
                  {"out/1.jpg"},
                  {"W @/pics/1.jpg @/out/1.jpg", "W @/pics/2.jpg @/out/2.jpg"}},
        TrashCase{"another_programs_thumbnail",
                  {"--out", "@/out", "@/pics"},
                  [](const std::string& root) { OtherProgramsThumbnail(root, "out/2.jpg"); },
                  {"out/2.jpg"},
                  {},
                  {"W @/pics/1.jpg @/out/1.jpg", "T @/out/2.jpg", "W @/pics/2.jpg @/out/2.jpg"}},
        TrashCase{"the_data_home_holds_the_trash",
                  {"--out", "@/out", "@/pics"},
                  [](const std::string& root) { CopyPhoto(root, "out/2.jpg"); },
                  {"out/2.jpg"},
                  {},
                  {"W @/pics/1.jpg @/out/1.jpg", "T @/out/2.jpg", "W @/pics/2.jpg @/out/2.jpg"},
                  0, "", 0, true},
        TrashCase{"links_and_fifos_are_replaced_as_before",
                  {"--out", "@/out", "@/pics"},
                  [](const std::string& root) {
                    CopyPhoto(root, "photo.jpg");
                    fs::create_symlink("../photo.jpg", root + "/out/1.jpg");
                    ASSERT_EQ(::mkfifo((root + "/out/2.jpg").c_str(), 0644), 0);
                  },
                  {},
                  {"out/1.jpg", "out/2.jpg"},
                  {"W @/pics/1.jpg @/out/1.jpg", "W @/pics/2.jpg @/out/2.jpg"}},
        TrashCase{"a_trash_that_is_a_file_refuses_the_picture",
                  {"-k", "--out", "@/out", "@/pics"},
                  [](const std::string& root) {
                    CopyPhoto(root, "out/1.jpg");
                    MakeFolder(root + "/home/.local");
                    MakeFolder(root + "/home/.local/share");
                    WriteText(root + "/home/.local/share/Trash", "not a folder");
                  },
                  {},
                  {},
                  {"W @/pics/2.jpg @/out/2.jpg"},
                  1,
                  "kelvaro-batch: @/out/1.jpg: Cannot create file \"@/out/1.jpg\". The file there "
                  "cannot be moved to the trash: Not a directory.\n"
                  "1 written, 0 refused, 1 failed\n"},
        TrashCase{"a_read_only_trash_refuses_the_picture",
                  {"--out", "@/out", "@/pics"},
                  [](const std::string& root) {
                    CopyPhoto(root, "out/1.jpg");
                    for (const char* f : {"/home/.local", "/home/.local/share",
                                          "/home/.local/share/Trash",
                                          "/home/.local/share/Trash/files",
                                          "/home/.local/share/Trash/info"})
                      MakeFolder(root + f);
                    ::chmod((root + "/home/.local/share/Trash/info").c_str(), 0500);
                  },
                  {},
                  {},
                  {},
                  1,
                  "kelvaro-batch: @/out/1.jpg: Cannot create file \"@/out/1.jpg\". The file there "
                  "cannot be moved to the trash: Permission denied.\n",
                  0,
                  false,
                  true},
        TrashCase{"a_full_disk_leaves_the_photo_at_its_name",
                  {"-k", "--rate", "90", "--out", "@/out", "@/pics"},
                  [](const std::string& root) {
                    WriteJpeg(root + "/pics/3.jpg", 800, 600);
                    CopyPhoto(root, "out/3.jpg");
                  },
                  {},
                  {},
                  {"W @/pics/1.jpg @/out/1.jpg", "W @/pics/2.jpg @/out/2.jpg"},
                  1,
                  "kelvaro-batch: @/out/3.jpg: Stream write error: File too large.\n"
                  "2 written, 0 refused, 1 failed\n",
                  30000},
        // Files whose header is byte for byte that of our thumbnails.
        OtherToolsFile("cjpeg_at_our_settings", "djpeg SRC | cjpeg -quality 90 > DST"),
        OtherToolsFile("cjpeg_float_at_our_settings", "djpeg SRC | cjpeg -quality 90 -dct float > DST"),
        OtherToolsFile("jpegtran_copy_none", "djpeg SRC | cjpeg -quality 90 | jpegtran -copy none > DST"),
        OtherToolsFile("pillow_at_quality_90",
                       "/usr/bin/python3 -c \"from PIL import Image; "
                       "Image.open('SRC').save('DST', quality=90)\""),
        TrashCase{"a_copy_of_our_thumbnail_with_its_attributes",
                  {"--out", "@/out", "@/pics"},
                  [](const std::string& root) {
                    NeedsMarks(root);
                    EarlierThumbnail(root, "earlier.jpg");
                    ASSERT_EQ(std::system(("cp -a " + root + "/earlier.jpg " + root + "/out/1.jpg").c_str()), 0);
                  },
                  {"out/1.jpg"},
                  {},
                  {"T @/out/1.jpg", "W @/pics/1.jpg @/out/1.jpg", "W @/pics/2.jpg @/out/2.jpg"}}),
    [](const auto& info) { return std::string(info.param.name); });

// A file system that keeps no mark: no thumbnail is ours there, so a second
// run sends the first run's thumbnails to the trash of that file system,
// whole, and writes its own. vfat on a loop device in a mount namespace of
// the test's own where the machine allows it (root, loop devices, the vfat
// module); ramfs, which keeps no user extended attributes either, and a
// tmpfs, which keeps them from Linux 6.6 on, in a user namespace, which needs
// no privileges. Where the mount keeps them the second run replaces the
// first run's thumbnails and the trash stays empty.
const char kMarklessScript[] = R"(
kind=$1 stage=$2 work=$3 program=$4
mkdir "$work/mnt"
if [ "$kind" = vfat ]; then
  [ -x /usr/sbin/mkfs.vfat ] || exit 77
  /usr/sbin/mkfs.vfat -C "$work/vfat.img" 8192 >/dev/null 2>&1 || exit 77
  mount -o loop,uid=$(id -u) "$work/vfat.img" "$work/mnt" || exit 77
else
  mount -t "$kind" kelvaro-test "$work/mnt" || exit 77
fi
: >"$work/mnt/probe"
if command -v setfattr >/dev/null; then
  setfattr -n user.kelvaro.probe -v 1 "$work/mnt/probe" 2>/dev/null && echo yes >"$work/marks"
elif [ "$kind" = tmpfs ]; then
  exit 77
fi
rm "$work/mnt/probe"
id -u >"$work/mounted"
mkdir "$work/mnt/pics" "$work/mnt/out" && cp "$stage"/* "$work/mnt/pics/" || exit 78
for run in 1 2; do
  HOME="$work/home" "$program" --out "$work/mnt/out" "$work/mnt/pics" >"$work/out$run" 2>"$work/err$run"
  echo $? >"$work/status$run"
  [ $run = 2 ] || cp -r "$work/mnt/out" "$work/first"
done
cp -r "$work/mnt" "$work/after"
umount "$work/mnt"
)";

TEST(MountedFileSystems, ASecondRunReplacesTheFirstRunsThumbnailsWhereMarksAreKeptAndTrashesThemElsewhere) {
  if (!OnPath("unshare")) GTEST_SKIP() << "no unshare";
  std::string reasons;
  int ran = 0;
  for (const char* kind : {"vfat", "ramfs", "tmpfs"}) {
    SCOPED_TRACE(kind);
    TempDir dir;
    const std::string root = fs::canonical(dir.path()).string();
    MakeFolder(root + "/stage");
    MakeFolder(root + "/home");
    WriteJpeg(root + "/stage/a.jpg", 160, 120);
    WriteJpeg(root + "/stage/b.jpg", 100, 80);
    const std::vector<std::string> unshare = {std::string(kind) == "vfat" ? "-m" : "-Urm", "/bin/sh", "-c",
                                              kMarklessScript, "sh", kind, root + "/stage", root, kProgram};
    const RunResult r = RunProgram("/usr/bin/unshare", unshare);
    if (!Exists(root + "/mounted")) {
      reasons += std::string(" ") + kind + ": " + r.err;
      continue;
    }
    ++ran;
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(ReadText(root + "/status1"), "0\n") << ReadText(root + "/err1");
    EXPECT_EQ(ReadText(root + "/status2"), "0\n") << ReadText(root + "/err2");
    const std::string mnt = root + "/mnt";
    const std::string uid = Lines(ReadText(root + "/mounted")).at(0);
    const bool marks = Exists(root + "/marks");
    std::printf("%s keeps user extended attributes: %s\n", kind, marks ? "yes" : "no");
    std::vector<std::string> lines;
    for (const char* name : {"a", "b"}) {
      if (!marks) lines.push_back("原文件已移到回收站:" + mnt + "/out/" + name + ".jpg");
      lines.push_back("缩略图生成:" + mnt + "/pics/" + name + ".jpg-->" + mnt + "/out/" + name + ".jpg");
    }
    EXPECT_EQ(Lines(ReadText(root + "/out2")), lines);
    const std::string trash = root + "/after/.Trash-" + uid + "/files/";
    for (const char* name : {"a.jpg", "b.jpg"}) {
      const std::vector<std::uint8_t> first = ReadBytes(root + "/first/" + name);
      EXPECT_FALSE(first.empty()) << name;
      if (marks)
        EXPECT_FALSE(Exists(trash + name)) << name << " went to the trash";
      else
        EXPECT_TRUE(ReadBytes(trash + name) == first) << name << " is not whole in the trash";
      EXPECT_TRUE(ReadJpegSize(root + "/after/out/" + name).ok) << name;
      EXPECT_TRUE(ReadBytes(root + "/after/pics/" + name) == ReadBytes(root + "/stage/" + name)) << name;
    }
  }
  if (ran == 0) GTEST_SKIP() << "cannot mount a file system of the test's own here:" << reasons;
}

}  // namespace
}  // namespace kelvaro::testing
