// kelvaro-batch on whole collections: errors that name their file, keeping
// going, folder trees, file lists, existing thumbnails, shards, EXIF
// orientation, stopping on a signal, and sources that would hold the run
// (a FIFO, a hole of gigabytes).
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "CliTestSupport.h"
#include "tests/support/WithoutRights.h"

// Runs the batch thumbnail program as a child process on small generated JPEG collections and
// checks what a caller sees: exit status, printed lines and the files left behind. Tests that need
// just the result use RunProgram. Those that act on a running child use Start, follow its pipes
// with ReadLines, and reap it before judging the outcome. Faults, delays and swapped files are
// requested through environment variables, which a child inherits at its start, so they must be
// set before it.
extern char** environ;

namespace kelvaro::testing {
namespace {

// Both paths are macros that the build has to define as string literals.
const std::string kProgram = KELVARO_BATCH;
// The tests that set a KELVARO_TEST_ variable run this program instead of kProgram, and so does
// everything launched through Start.
const std::string kFaulty = KELVARO_BATCH_FAULTY;

// The expected line without its line end, matching what Lines returns. The comparison is byte for
// byte, so this source has to stay in the encoding the program prints.
std::string Written(const std::string& src, const std::string& dest) {
  return "缩略图生成:" + src + "-->" + dest;
}
std::string Existing(const std::string& src, const std::string& dest) {
  return "缩略图已存在:" + src + "-->" + dest;
}

// Sets environment variables for the programs a test starts, and removes them after.
class Environment {
 public:
  // setenv changes the test process itself and children inherit the result, so the object has to
  // be alive when the program is started.
  Environment(std::initializer_list<std::pair<const char*, std::string>> values) {
    for (const auto& [name, value] : values) {
      setenv(name, value.c_str(), 1);
      names_.push_back(name);
    }
  }
  // The variables are removed, not put back: a value set before the test would be lost.
  ~Environment() {
    for (const char* name : names_) unsetenv(name);
  }

 private:
  // Pointers, not copies: the names must outlive the object, which string literals do.
  std::vector<const char*> names_;
};

// Maps each relative path to its contents, so that comparing two maps checks names and bytes at
// once. lstat does not follow links, so links and folders are left out.
std::map<std::string, std::vector<std::uint8_t>> Files(const std::string& root) {
  std::map<std::string, std::vector<std::uint8_t>> files;
  for (const std::string& name : Tree(root)) {
    struct stat st;
    if (lstat((root + "/" + name).c_str(), &st) == 0 && S_ISREG(st.st_mode))
      files[name] = ReadBytes(root + "/" + name);
  }
  return files;
}

// --- Errors: each kind once, with and without --keep-going, 1 and 8 workers.

struct ErrorKind {
  // Also selects the fault in the test body and becomes part of the gtest test name, so it may
  // hold letters, digits and underscores.
  const char* name;
  std::string line;  // the error line, with @src and @out for the folders
};

// gtest finds this by argument lookup when it prints a parameter; without it, a failure would show
// the raw bytes of the struct.
void PrintTo(const ErrorKind& k, std::ostream* os) { *os << k.name; }

// Inside kelvaro::testing a plain testing:: means this namespace, hence the leading colons for
// gtest's own.
class ErrorLines : public ::testing::TestWithParam<ErrorKind> {};

// The failing x.jpg sits between a.jpg and z.jpg, so the run shows both what happened before the
// failure and whether it went on afterwards.
TEST_P(ErrorLines, NameTheFileAndKeepGoingOnlyWhenAsked) {
  const ErrorKind& kind = GetParam();
  TempDir root;
  const std::string src = root / "src", out = root / "out";
  MakeFolder(src);
  MakeFolder(out);
  WriteJpeg(src + "/a.jpg", 64, 48);
  WriteJpeg(src + "/z.jpg", 64, 48);
  const std::string name = kind.name;
  // The text starts with the bytes of "no", 0x6e 0x6f, which the expected message quotes; another
  // text here needs another message below.
  if (name == "header") WriteText(src + "/x.jpg", "not a JPEG file\n");
  else if (name == "draw") WriteJpeg(src + "/x.jpg", 64, 48, JpegOptions{.arithmetic = true});
  else WriteJpeg(src + "/x.jpg", 64, 48);
  if (name == "create") MakeFolder(out + "/x.jpg");  // in the way of the thumbnail
  // Set once for all four runs below. A kind other than "open" or "write" gets its failure from
  // the files prepared above.
  Environment faults{{"KELVARO_TEST_UNREADABLE", name == "open" ? "x.jpg" : ""},
                     {"KELVARO_TEST_DISK_FULL", name == "write" ? "x.jpg" : ""}};
  // The messages quote full paths, and the temporary folder is known only now, so the placeholders
  // are filled in here.
  const std::string line = Replace(Replace(kind.line, "@src", src), "@out", out);

  for (const char* jobs : {"--jobs=1", "-j8"}) {
    for (const bool keepGoing : {false, true}) {
      SCOPED_TRACE(std::string(jobs) + (keepGoing ? " --keep-going" : ""));
      // The four runs share one output folder. Without this, the z.jpg made with --keep-going
      // under --jobs=1 would still be there for the first -j8 run, which expects none.
      for (const char* made : {"a.jpg", "z.jpg"}) unlink((out + "/" + made).c_str());
      std::vector<std::string> args = {jobs, "--out", out, src};
      if (keepGoing) args.insert(args.begin(), "-k");
      const RunResult r = RunProgram(kFaulty, args);
      EXPECT_EQ(r.status, 1);
      // Only whole thumbnails are left: no partial or temporary file.
      std::vector<std::string> left = {"a.jpg"};
      // The blocking folder stays in the tree. Adding x.jpg between a.jpg and z.jpg keeps the list
      // in the sorted order Tree returns.
      if (name == "create") left.push_back("x.jpg");
      if (keepGoing) left.push_back("z.jpg");
      EXPECT_EQ(Tree(out), left);
      if (keepGoing) {
        EXPECT_EQ(Lines(r.out), (std::vector<std::string>{Written(src + "/a.jpg", out + "/a.jpg"),
                                                          Written(src + "/z.jpg", out + "/z.jpg")}));
        EXPECT_EQ(Lines(r.err), (std::vector<std::string>{line, "2 written, 0 refused, 1 failed"}));
        EXPECT_TRUE(ReadJpegSize(out + "/z.jpg").ok);
      } else {
        // This holds for eight workers too: z.jpg may already be in work when x.jpg fails, yet
        // neither its line nor its file may appear.
        EXPECT_EQ(Lines(r.out), (std::vector<std::string>{Written(src + "/a.jpg", out + "/a.jpg")}));
        EXPECT_EQ(Lines(r.err), (std::vector<std::string>{line}));
        EXPECT_FALSE(Exists(out + "/z.jpg"));
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, ErrorLines,
    ::testing::Values(
        ErrorKind{"open", "kelvaro-batch: @src/x.jpg: Cannot open file \"@src/x.jpg\". Permission denied."},
        ErrorKind{"header", "kelvaro-batch: @src/x.jpg: JPEG error #53 (Not a JPEG file: starts with 0x6e 0x6f)."},
        ErrorKind{"draw", "kelvaro-batch: @src/x.jpg: JPEG error #1 (Sorry, arithmetic coding is not implemented)."},
        ErrorKind{"create", "kelvaro-batch: @out/x.jpg: Cannot create file \"@out/x.jpg\". Is a directory."},
        ErrorKind{"write", "kelvaro-batch: @out/x.jpg: Stream write error: No space left on device."}),
    [](const auto& info) { return std::string(info.param.name); });

// Of 24 files, i = 1, 6, 11, 16, 21 are broken text and i = 3, 10, 17 are arithmetic coded, which
// makes 8 failures. Of the other 16, i = 0, 4, 8, 12, 20 are 60 wide and get written, and the
// remaining 11 are 20 wide and refused.
TEST(KeepGoing, ManyFailuresGiveTheSameOutputForEveryJobCount) {
  TempDir root;
  const std::string src = root / "src";
  MakeFolder(src);
  for (int i = 0; i < 24; ++i) {
    // Starting at 100 keeps every number at three digits, so sorting by name equals sorting by i.
    const std::string name = src + "/p" + std::to_string(100 + i) + ".jpg";
    if (i % 5 == 1) WriteText(name, "broken");
    else if (i % 7 == 3) WriteJpeg(name, 40, 30, JpegOptions{.arithmetic = true});
    else WriteJpeg(name, i % 4 == 0 ? 60 : 20, 40);  // 20 wide is refused at --width 30
  }
  RunResult first;
  for (const char* jobs : {"-j1", "-j3", "-j8"}) {
    SCOPED_TRACE(jobs);
    TempDir out;
    RunResult r = RunProgram(kProgram, {"-k", jobs, "--width", "30", "--out", out.path(), src});
    EXPECT_EQ(r.status, 1);
    // Each job count writes to its own folder, so the path is neutralised before comparing.
    // Standard error is compared as it is, which works as long as no message there names that
    // folder.
    r.out = Replace(r.out, out.path(), "OUT");
    // A RunResult starts with status -1, so a negative status means that no run has been stored
    // yet.
    if (first.status < 0) {
      first = r;
      EXPECT_EQ(Lines(r.err).back(), "5 written, 11 refused, 8 failed");
    } else {
      EXPECT_EQ(r.out, first.out);
      EXPECT_EQ(r.err, first.err);
    }
  }
}

// --- Folder trees.

class Collection : public ::testing::Test {
 protected:
  // Members are initialised in the order of declaration, and src_ and out_ are built from root_,
  // so root_ has to stay first.
  TempDir root_;
  std::string src_ = root_ / "photos";
  std::string out_ = root_ / "thumbs";
  // Besides ordinary pictures the tree holds cases that must leave no trace in the output: a
  // hidden folder with a JPEG, an empty folder, a text file and links to folders. An ASSERT that
  // fails here keeps the test body from running.
  void SetUp() override {
    MakeFolder(src_);
    MakeFolder(out_);
    for (const char* f : {"2", "2/deep", "10", ".cache", "Empty"}) MakeFolder(src_ + "/" + f);
    for (const char* f : {"b.JPG", "a.jpg", "2/x.jpg", "2/deep/z.jpeg", "10/y.jpg", ".cache/h.jpg"})
      WriteJpeg(src_ + "/" + f, 64, 48);
    WriteText(src_ + "/10/notes.txt", "not a picture");
    ASSERT_EQ(symlink("..", (src_ + "/2/up").c_str()), 0);  // a loop, not followed
    ASSERT_EQ(symlink(src_.c_str(), (root_ / "link").c_str()), 0);
    // Leads back to the source folder through a second link, so recognising a loop would take
    // resolving both.
    ASSERT_EQ(symlink((root_ / "link").c_str(), (src_ + "/10/linked").c_str()), 0);
    MakeFolder(root_ / "elsewhere");  // reached only through a link
    WriteJpeg(root_ / "elsewhere/e.jpg", 64, 48);
    ASSERT_EQ(symlink((root_ / "elsewhere").c_str(), (src_ + "/2/outside").c_str()), 0);
  }
};

TEST_F(Collection, RecursiveMirrorsTheTreeDepthFirstInTheWindowsOrders) {
  // The trailing slash on --out must not show up doubled in the printed paths, which are expected
  // with a single one.
  const RunResult r = RunProgram(kProgram, {"-r", "--out", out_ + "/", src_});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  // Each folder's files in list order before its subfolders; "2" before "10".
  EXPECT_EQ(Lines(r.out), (std::vector<std::string>{
                              Written(src_ + "/a.jpg", out_ + "/a.jpg"),
                              Written(src_ + "/b.JPG", out_ + "/b.JPG"),
                              Written(src_ + "/2/x.jpg", out_ + "/2/x.jpg"),
                              Written(src_ + "/2/deep/z.jpeg", out_ + "/2/deep/z.jpeg"),
                              Written(src_ + "/10/y.jpg", out_ + "/10/y.jpg"),
                          }));
  EXPECT_EQ(Tree(out_), (std::vector<std::string>{"10", "10/y.jpg", "2", "2/deep", "2/deep/z.jpeg",
                                                  "2/x.jpg", "a.jpg", "b.JPG"}));
}

TEST_F(Collection, RecursivePrefixWritesBesideAndNeverTakesThumbnailsAsSources) {
  // A thumbnail of an earlier run, and the folder --out points into.
  ASSERT_EQ(RunProgram(kProgram, {"--rate", "50", src_ + "/2/x.jpg"}).status, 0);
  // 2/tbx.jpg already exists at this point. Had it been taken as a source, a sixth line for
  // 2/tbtbx.jpg would be printed.
  const RunResult first = RunProgram(kProgram, {"--recursive", src_});
  ASSERT_EQ(first.status, 0) << first.err;
  EXPECT_EQ(Lines(first.out), (std::vector<std::string>{
                                  Written(src_ + "/a.jpg", src_ + "/tba.jpg"),
                                  Written(src_ + "/b.JPG", src_ + "/tbb.JPG"),
                                  Written(src_ + "/2/x.jpg", src_ + "/2/tbx.jpg"),
                                  Written(src_ + "/2/deep/z.jpeg", src_ + "/2/deep/tbz.jpeg"),
                                  Written(src_ + "/10/y.jpg", src_ + "/10/tby.jpg"),
                              }));
  // Now all five folders with pictures hold a thumbnail beside its source, and the list must still
  // be the same.
  const RunResult again = RunProgram(kProgram, {"-r", src_});
  EXPECT_EQ(again.out, first.out);
  EXPECT_FALSE(Exists(src_ + "/2/tbtbx.jpg"));

  // Thumbnails kept inside the tree itself are not sources either.
  MakeFolder(src_ + "/small");
  const RunResult inside = RunProgram(kProgram, {"-r", "--out", src_ + "/small", src_});
  ASSERT_EQ(inside.status, 0) << inside.err;
  // The first run filled small/, so this second one is the real check: treating small/ as a source
  // would add lines and create small/small.
  const RunResult insideAgain = RunProgram(kProgram, {"-r", "--out", src_ + "/small", src_});
  EXPECT_EQ(insideAgain.out, inside.out);
  EXPECT_FALSE(Exists(src_ + "/small/small"));
}

// The natural order comes from a module loaded only to sort folder names: a
// copy of the program away from it still makes the thumbnails of listed
// files, and refuses a tree it would have to sort before writing anything.
TEST_F(Collection, OnlySortingFolderNamesNeedsTheNaturalOrderModule) {
  MakeFolder(root_ / "alone");
  const std::string alone = root_ / "alone/kelvaro-batch";
  std::filesystem::copy_file(kProgram, alone);
  std::filesystem::permissions(alone, std::filesystem::perms::owner_all);
  // Listed files need no folder order, so the module is not missed here.
  const RunResult files = RunProgram(alone, {"--out", out_, src_ + "/a.jpg", src_ + "/2/x.jpg"});
  EXPECT_EQ(files.status, 0) << files.err;
  EXPECT_EQ(Lines(files.out).size(), 2u);

  TempDir treeOut;
  const RunResult tree = RunProgram(alone, {"-r", "--out", treeOut.path(), src_});
  EXPECT_EQ(tree.status, 2);
  // rfind with position 0 can match only at the very start, which makes it a test for a prefix.
  // The message has to begin with a path inside the folder the copy was put in.
  EXPECT_EQ(tree.err.rfind("kelvaro-batch: " + (root_ / "alone/") , 0), 0u) << tree.err;
  EXPECT_NE(tree.err.find(": cannot load the order of folder names ("), std::string::npos) << tree.err;
  EXPECT_EQ(tree.out, "");
  EXPECT_EQ(Tree(treeOut.path()).size(), 0u);
}

TEST_F(Collection, AnUnreadableFolderRefusesTheRun) {
  // Root reads every folder.
  const testing::WithoutRights user(testing::WithoutRights::Scope::StartedPrograms);
  // command returns a whole command line with the program first, so it is split into element 0 and
  // the rest for RunProgram.
  const std::vector<std::string> version = user.command(kProgram, {"--version"});
  // A control run: were the program unable to start this way at all, the failure further down
  // would say nothing about the folder.
  ASSERT_EQ(RunProgram(version[0], {version.begin() + 1, version.end()}).status, 0)
      << "cannot start " << kProgram << " without the capabilities that pass permission checks";
  chmod((src_ + "/10").c_str(), 0);
  const std::vector<std::string> run = user.command(kProgram, {"-r", "--out", out_, src_});
  const RunResult r = RunProgram(run[0], {run.begin() + 1, run.end()});
  // The rights are given back before any check, so that the temporary folder can be emptied
  // whatever the outcome.
  chmod((src_ + "/10").c_str(), 0755);
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err.rfind("kelvaro-batch: " + src_ + "/10: Cannot read folder", 0), 0u) << r.err;
  // a.jpg was readable, yet it was not made: the whole tree is looked through before the first
  // thumbnail is written.
  EXPECT_EQ(Tree(out_).size(), 0u);
}

// --- File lists.

TEST(FilesFrom, NewlineAndNulListsTakeNamesAsBytes) {
  TempDir root;
  const std::string src = root / "src", out = root / "out";
  MakeFolder(src);
  MakeFolder(out);
  const std::string latin1 = src + "/caf\xe9.jpg";  // not UTF-8
  // This name can be listed only with NUL separators; a newline list would split it into two
  // names.
  const std::string newline = src + "/two\nlines.jpg";
  const std::string plain = src + "/plain.jpg";
  for (const std::string& f : {latin1, newline, plain}) WriteJpeg(f, 64, 48);

  struct Case {
    const char* name;
    std::string list;
    std::vector<std::string> args;
    std::vector<std::string> sources;
  };
  const std::string listFile = root / "list";
  const Case cases[] = {
      {"newline list", plain + "\n" + latin1 + "\n", {"--files-from", listFile}, {plain, latin1}},
      {"newline list without a last line end", latin1 + "\n\n" + plain, {"--files-from=" + listFile},
       {latin1, plain}},
      {"NUL list", newline + std::string(1, '\0') + latin1 + std::string(1, '\0'),
       {"-0", "--files-from", listFile}, {newline, latin1}},
      {"NUL list on standard input", latin1 + std::string(1, '\0') + newline,
       {"--null", "--files-from", "-"}, {latin1, newline}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const std::string& name : Tree(out)) unlink((out + "/" + name).c_str());
    WriteText(listFile, c.list);
    std::vector<std::string> args = c.args;
    // This also guarantees at least three elements, which the test of args[2] below relies on: the
    // form --files-from=LIST brings just one of its own.
    args.insert(args.end(), {"--out", out});
    RunResult r;
    // Only the standard input case has "-" in this position; the others have --out, the output
    // folder or the list file there.
    if (args[2] == "-") {
      // exec "$0" ARGS < list
      std::string script = "exec \"$0\"";
      // With five arguments the script becomes exec "$0" "$1" "$2" "$3" "$4" "$5" < "$6", where $0
      // is the program and $6 the list file. Passing them as parameters keeps the shell from
      // parsing their bytes. The numbers must stay below 10, since "$10" reads as $1 followed by
      // 0.
      for (std::size_t i = 0; i < args.size(); ++i) script += " \"$" + std::to_string(i + 1) + "\"";
      std::vector<std::string> shellArgs = {"-c", script + " < \"$" + std::to_string(args.size() + 1) + "\"", kProgram};
      shellArgs.insert(shellArgs.end(), args.begin(), args.end());
      shellArgs.push_back(listFile);
      r = RunProgram("/bin/sh", shellArgs);
    } else {
      r = RunProgram(kProgram, args);
    }
    ASSERT_EQ(r.status, 0) << r.err;
    std::string expected;
    std::vector<std::string> made;
    for (const std::string& s : c.sources) {
      const std::string name = s.substr(s.rfind('/') + 1);
      // Compared as one text instead of by lines, because a name may itself contain a line end
      // once it is unescaped.
      expected += Written(s, out + "/" + name) + "\n";
      made.push_back(name);
    }
    // The names come out escaped, and are recovered from the printed form.
    EXPECT_EQ(Unescaped(r.out), expected);
    std::sort(made.begin(), made.end());
    EXPECT_EQ(Tree(out), made);
  }
}

// --- Existing thumbnails.

TEST(SkipExisting, LeavesAnExistingDestinationAloneAndSaysSo) {
  TempDir root;
  const std::string src = root / "src", out = root / "out";
  MakeFolder(src);
  MakeFolder(out);
  for (const char* f : {"a.jpg", "b.jpg", "c.jpg"}) WriteJpeg(src + "/" + f, 64, 48);
  for (const char* jobs : {"-j1", "-j8"}) {
    SCOPED_TRACE(jobs);
    // unlink removes the broken link c.jpg itself, not its target, so the second round can create
    // it again.
    for (const std::string& name : Tree(out)) unlink((out + "/" + name).c_str());
    WriteText(out + "/b.jpg", "made earlier");
    ASSERT_EQ(symlink("nowhere", (out + "/c.jpg").c_str()), 0);  // a broken link is there too
    const RunResult kept = RunProgram(kProgram, {jobs, "--skip-existing", "-k", "--out", out, src});
    EXPECT_EQ(kept.status, 0) << kept.err;
    EXPECT_EQ(Lines(kept.out), (std::vector<std::string>{Written(src + "/a.jpg", out + "/a.jpg"),
                                                         Existing(src + "/b.jpg", out + "/b.jpg"),
                                                         Existing(src + "/c.jpg", out + "/c.jpg")}));
    // The picture counts as skipped, not as refused or failed, so the status stays 0. The fourth
    // number appears here because of --skip-existing; other summaries in these tests have three.
    EXPECT_EQ(kept.err, "1 written, 0 refused, 0 failed, 2 skipped\n");
    const std::vector<std::uint8_t> earlier = ReadBytes(out + "/b.jpg");
    EXPECT_EQ(std::string(earlier.begin(), earlier.end()), "made earlier");

    // The same picture twice: its second turn finds the thumbnail of the first.
    unlink((out + "/a.jpg").c_str());
    const RunResult twice =
        RunProgram(kProgram, {jobs, "--skip-existing", "--out", out, src + "/a.jpg", src + "/a.jpg"});
    EXPECT_EQ(Lines(twice.out), (std::vector<std::string>{Written(src + "/a.jpg", out + "/a.jpg"),
                                                          Existing(src + "/a.jpg", out + "/a.jpg")}));

    // Without the option, the file of another program goes to the trash.
    const std::string data = root / (std::string("data") + jobs);
    const RunResult replaced =
        RunProgram("/usr/bin/env", {"XDG_DATA_HOME=" + data, kProgram, jobs, "--out", out, src});
    EXPECT_EQ(replaced.status, 0) << replaced.err;
    // Three sources but four lines: replacing the foreign file adds one to the output.
    EXPECT_EQ(Lines(replaced.out).size(), 4u);
    EXPECT_TRUE(ReadJpegSize(out + "/b.jpg").ok);
    const std::vector<std::uint8_t> trashed = ReadBytes(data + "/Trash/files/b.jpg");
    EXPECT_EQ(std::string(trashed.begin(), trashed.end()), "made earlier");
  }
}

// --- Shards.

TEST(Shards, TheShardsTogetherAreTheWholeRun) {
  TempDir root;
  const std::string src = root / "src";
  int n = 0;
  for (const char* folder : {"", "/a", "/a/b", "/c", "/c/d", "/c/d/e"}) {
    MakeFolder(src + folder);
    // Widths run through seven values while a folder holds five pictures, so p0.jpg is 40, 85, 67,
    // 49, 94 and 76 wide in the six folders. Equal names with different contents let the final
    // comparison notice a mix-up.
    for (int i = 0; i < 5; ++i)
      WriteJpeg(src + folder + "/p" + std::to_string(i) + ".jpg", 40 + (n++ % 7) * 9, 30);
  }
  const std::string whole = root / "whole", shared = root / "shared";
  MakeFolder(whole);
  MakeFolder(shared);
  const RunResult all = RunProgram(kProgram, {"-r", "--fit", "32x32", "--out", whole, src});
  ASSERT_EQ(all.status, 0) << all.err;
  const std::vector<std::string> wholeLines = Lines(Replace(all.out, whole, "OUT"));
  ASSERT_EQ(wholeLines.size(), 30u);

  // A multiset, because a plain set would hide a picture that two shards both made.
  std::multiset<std::string> union_;
  for (int k = 1; k <= 3; ++k) {
    SCOPED_TRACE("shard " + std::to_string(k));
    const RunResult r = RunProgram(kProgram, {"-r", "--fit", "32x32", "--out", shared, "--shard",
                                              std::to_string(k) + "/3", "-j4", src});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::vector<std::string> lines = Lines(Replace(r.out, shared, "OUT"));
    std::vector<std::string> expected;
    // Shard k of 3 takes every third entry of the full order, starting with entry k: shard 2 has
    // the indexes 1, 4, 7 up to 28, ten lines in all.
    for (std::size_t i = k - 1; i < wholeLines.size(); i += 3) expected.push_back(wholeLines[i]);
    EXPECT_EQ(lines, expected);
    union_.insert(lines.begin(), lines.end());
  }
  EXPECT_EQ(union_, std::multiset<std::string>(wholeLines.begin(), wholeLines.end()));
  // EXPECT_TRUE on the comparison keeps image bytes out of the failure message.
  EXPECT_TRUE(Files(shared) == Files(whole));
}

// With three sources each shard gets one: one/a.jpg, one/b.jpg and two/a.jpg. No shard holds both
// clashing files, so the clash has to be found in the full list before it is divided.
TEST(Shards, TwoSourcesForOneDestinationAreRefusedInEveryShard) {
  TempDir root;
  for (const char* f : {"one", "two", "out"}) MakeFolder(root / f);
  WriteJpeg(root / "one/a.jpg", 64, 48);
  WriteJpeg(root / "one/b.jpg", 64, 48);
  WriteJpeg(root / "two/a.jpg", 64, 48);
  for (const char* shard : {"1/3", "2/3", "3/3"}) {
    SCOPED_TRACE(shard);
    const RunResult r =
        RunProgram(kProgram, {"--shard", shard, "--out", root / "out", root / "one", root / "two"});
    EXPECT_EQ(r.status, 2);
    // The slash of TempDir binds tighter than +, so each path is built before it is joined to the
    // message.
    EXPECT_EQ(r.err, "kelvaro-batch: " + root / "out" + "/a.jpg: would be made from both " +
                         root / "one" + "/a.jpg and " + root / "two" + "/a.jpg\n");
    EXPECT_EQ(Tree(root / "out").size(), 0u);
  }
}

// --- EXIF orientation.

struct OrientationCase {
  int orientation;
  int width, height;  // of the thumbnail
  // Compared with the text CornerOf returns, so the wording has to match its corner names exactly.
  const char* red;    // the corner the stored top left corner shows in
  const char* green;  // the corner of the stored top right corner
};

void PrintTo(const OrientationCase& c, std::ostream* os) { *os << "orientation " << c.orientation; }

class AutoOrient : public ::testing::TestWithParam<OrientationCase> {};

// Which corner of the picture shows mostly red or green.
std::string CornerOf(const Pixels& p, int channel) {
  // Samples lie two pixels in from both edges: for a 48 x 32 thumbnail the top right one is (45,
  // 2) and the bottom left one (2, 29). The picture must have been decoded, since an empty one has
  // no such points.
  const int inset = 2;
  const std::pair<const char*, std::pair<int, int>> corners[] = {
      {"top left", {inset, inset}},
      {"top right", {p.width - 1 - inset, inset}},
      {"bottom left", {inset, p.height - 1 - inset}},
      {"bottom right", {p.width - 1 - inset, p.height - 1 - inset}}};
  std::string found;
  for (const auto& [name, xy] : corners) {
    const std::uint8_t* px = p.at(xy.first, xy.second);
    // The other two channels follow by wrapping round: for green, 1, they are 2 and 0. The wide
    // limits allow for JPEG loss, while grey can never pass, as its channels are about equal.
    if (px[channel] > 180 && px[(channel + 1) % 3] < 90 && px[(channel + 2) % 3] < 90)
      found += found.empty() ? name : std::string(" and ") + name;
  }
  // Empty when no corner matches, and several names joined by "and" when more than one does, so
  // either case fails against a single expected corner.
  return found;
}

TEST_P(AutoOrient, TurnsBeforeSizingAndTheCornersLandWhereTheyShould) {
  const OrientationCase& c = GetParam();
  if (!OnPath("djpeg")) GTEST_SKIP() << "djpeg (libjpeg-turbo-progs) is not installed";
  TempDir dir;
  // Stored 96 x 64: red top left, green top right; the EXIF block in both byte orders.
  WriteJpeg(dir / "p.jpg", 96, 64,
            JpegOptions{.orientation = c.orientation, .bigEndian = c.orientation % 2 == 0,
                        .cornerMarks = true});
  MakeFolder(dir / "o");
  // Giving only the height exposes the order of steps: sizing first would turn 48 x 32 into 32 x
  // 48 for orientations 5 to 8, not the expected 21 x 32.
  const RunResult r =
      RunProgram(kProgram, {"--auto-orient", "--height", "32", "--out", dir / "o", dir / "p.jpg"});
  ASSERT_EQ(r.status, 0) << r.err;
  const Pixels p = DecodeWithDjpeg(dir / "o/p.jpg");
  ASSERT_EQ(p.width, c.width);
  ASSERT_EQ(p.height, c.height);
  EXPECT_EQ(CornerOf(p, 0), c.red);
  EXPECT_EQ(CornerOf(p, 1), c.green);

  // Without the option the picture stays as stored, as the window shows it.
  const RunResult plain = RunProgram(kProgram, {"--height", "32", "--out", dir / "o", dir / "p.jpg"});
  ASSERT_EQ(plain.status, 0) << plain.err;
  // The same path as before, now holding the thumbnail that replaced the turned one. It is 48 wide
  // for all eight orientations.
  const Pixels q = DecodeWithDjpeg(dir / "o/p.jpg");
  EXPECT_EQ(q.width, 48);
  EXPECT_EQ(CornerOf(q, 0), "top left");
  EXPECT_EQ(CornerOf(q, 1), "top right");
}

// --height 32 on 96 x 64 gives 48 x 32, and on the turned 64 x 96 it gives 21 x 32.
INSTANTIATE_TEST_SUITE_P(
    EightOrientations, AutoOrient,
    ::testing::Values(OrientationCase{1, 48, 32, "top left", "top right"},
                      OrientationCase{2, 48, 32, "top right", "top left"},
                      OrientationCase{3, 48, 32, "bottom right", "bottom left"},
                      OrientationCase{4, 48, 32, "bottom left", "bottom right"},
                      OrientationCase{5, 21, 32, "top left", "bottom left"},
                      OrientationCase{6, 21, 32, "top right", "bottom right"},
                      OrientationCase{7, 21, 32, "bottom right", "top right"},
                      OrientationCase{8, 21, 32, "bottom left", "top left"}),
    [](const auto& info) { return "orientation_" + std::to_string(info.param.orientation); });

// --- Stopping on a signal.

struct Started {
  pid_t pid = -1;
  // The read ends of the child's pipes; the caller closes them.
  int out = -1, err = -1;
};

// Returns while the child is still running, and the caller must wait for it. The pipe ends close
// on exec, but the copies made by dup2 do not carry that flag, so the child keeps just its
// standard output and error.
Started Start(const std::vector<std::string>& args) {
  int out[2], err[2];
  if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) return {};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);
  std::vector<char*> argv{const_cast<char*>(kFaulty.c_str())};
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  Started s;
  // posix_spawn reports an error as its return value and may leave the pid unspecified, so it is
  // set back to -1. Passing environ hands on the variables set by Environment.
  if (posix_spawn(&s.pid, kFaulty.c_str(), &actions, nullptr, argv.data(), environ) != 0) s.pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  // The write ends must be closed in this process too; while one is open here, reading would never
  // reach the end of the file.
  close(out[1]);
  close(err[1]);
  s.out = out[0];
  s.err = err[0];
  return s;
}

// Reads from fd until the text holds `lines` line ends or the time is up.
bool ReadLines(int fd, std::string& text, std::size_t lines, std::chrono::seconds limit) {
  // One deadline for the whole call, not a fresh limit for each read.
  const auto end = std::chrono::steady_clock::now() + limit;
  // Counts all of text, including what earlier calls put there. Callers ask for 1000 lines to mean
  // everything up to the end.
  while (static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) < lines) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd p{fd, POLLIN, 0};
    // A timeout or an interrupted poll goes back to the loop, where the deadline decides.
    if (poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
    char buffer[4096];
    const ssize_t got = read(fd, buffer, sizeof buffer);
    // A closed pipe also gives false, so false does not by itself mean that the time ran out.
    if (got <= 0) return false;
    text.append(buffer, static_cast<std::size_t>(got));
  }
  return true;
}

class StopSignal : public ::testing::TestWithParam<int> {};

TEST_P(StopSignal, FinishesOrThrowsAwayWholePicturesThenSummarises) {
  const int signal = GetParam();
  TempDir root;
  const std::string src = root / "src", out = root / "out";
  MakeFolder(src);
  MakeFolder(out);
  for (int i = 0; i < 40; ++i) WriteJpeg(src + "/p" + std::to_string(100 + i) + ".jpg", 160, 120);
  // With 150 ms for each load, 40 pictures on 3 workers take about two seconds, so a signal sent
  // after the second line falls well inside the run.
  Environment slow{{"KELVARO_TEST_LOAD_DELAY_MS", "150"}};
  Started s = Start({"-j3", "--out", out, src});
  ASSERT_GT(s.pid, 0);
  std::string stdoutText, stderrText;
  const bool started = ReadLines(s.out, stdoutText, 2, std::chrono::seconds(30));
  // If no picture came, SIGKILL makes sure that the waitpid below returns.
  kill(s.pid, started ? signal : SIGKILL);
  // Reading on to the end keeps the child from blocking on a full pipe while it winds down.
  ReadLines(s.out, stdoutText, 1000, std::chrono::seconds(30));
  ReadLines(s.err, stderrText, 1000, std::chrono::seconds(5));
  int status = 0;
  waitpid(s.pid, &status, 0);
  close(s.out);
  close(s.err);
  // Asserted after the child is reaped and the pipes are closed, since a failed ASSERT leaves the
  // test at once.
  ASSERT_TRUE(started) << "no picture was made";

  // The program has to die by the signal itself; an ordinary exit with 128 plus its number would
  // not pass.
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << status;
  const std::vector<std::string> lines = Lines(stdoutText);
  ASSERT_LT(lines.size(), 40u) << "the run was not stopped";
  // The pictures made are the first ones of the list, each whole; nothing else is left.
  std::vector<std::string> made;
  // Line i must name picture 100 + i, so three workers may leave no gap in the order, even when
  // stopped.
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::string name = "p" + std::to_string(100 + i) + ".jpg";
    EXPECT_EQ(lines[i], Written(src + "/" + name, out + "/" + name));
    const JpegSize size = ReadJpegSize(out + "/" + name);
    // No size option was given, and 160 x 120 comes out at half size, 80 x 60.
    EXPECT_TRUE(size.ok && size.width == 80 && size.height == 60) << name;
    made.push_back(name);
  }
  // A picture in work when the signal came is either complete and reported, or has left no file.
  EXPECT_EQ(Tree(out), made);
  EXPECT_EQ(stderrText, std::to_string(lines.size()) + " written, 0 refused, 0 failed\n");
}

INSTANTIATE_TEST_SUITE_P(Signals, StopSignal, ::testing::Values(SIGINT, SIGTERM),
                         [](const auto& info) { return info.param == SIGINT ? "SIGINT" : "SIGTERM"; });

// --- Sources that would hold the run.

// Waits until the child has ended, up to the limit; a child that has not is
// killed, and false is returned.
bool Reaped(pid_t pid, int& status, std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    // WNOHANG returns 0 while the child runs. Asking every 5 ms keeps the end time precise enough
    // for callers that measure it.
    if (waitpid(pid, &status, WNOHANG) == pid) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  kill(pid, SIGKILL);
  // Waits without a limit, which is fine after SIGKILL, and leaves no zombie. The status then
  // describes that kill, not the program's own end.
  waitpid(pid, &status, 0);
  return false;
}

double SecondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// A source replaced by a FIFO after the run was planned, just before it is
// loaded: no writer ever comes, yet the run does not wait for one. That entry
// fails as a file that cannot be opened, the others are made, the FIFO stays.
TEST(SourceSwappedForAFifo, FailsItsEntryWithoutWaiting) {
  TempDir root;
  const std::string src = root / "src", out = root / "out";
  MakeFolder(src);
  MakeFolder(out);
  WriteJpeg(src + "/a.jpg", 64, 48);
  WriteJpeg(src + "/z.jpg", 64, 48);
  Environment fifo{{"KELVARO_TEST_FIFO_AT_LOAD", "x.jpg"}};
  for (const char* jobs : {"--jobs=1", "-j8"}) {
    SCOPED_TRACE(jobs);
    for (const char* made : {"a.jpg", "z.jpg"}) unlink((out + "/" + made).c_str());
    // The round before left a FIFO under this name; opening it for writing would block the test
    // itself, as nothing reads from it.
    unlink((src + "/x.jpg").c_str());
    WriteJpeg(src + "/x.jpg", 64, 48);
    const auto start = std::chrono::steady_clock::now();
    Started s = Start({"-k", jobs, "--out", out, src});
    ASSERT_GT(s.pid, 0);
    std::string stdoutText, stderrText;
    ReadLines(s.out, stdoutText, 1000, std::chrono::seconds(10));
    ReadLines(s.err, stderrText, 1000, std::chrono::seconds(1));
    int status = 0;
    const bool ended = Reaped(s.pid, status, std::chrono::seconds(1));
    close(s.out);
    close(s.err);
    // Checked after the pipes are closed; Reaped has already killed a child that hung.
    ASSERT_TRUE(ended) << "the run waited on the FIFO";
    EXPECT_LT(SecondsSince(start), 5.0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
    EXPECT_EQ(Lines(stdoutText), (std::vector<std::string>{Written(src + "/a.jpg", out + "/a.jpg"),
                                                           Written(src + "/z.jpg", out + "/z.jpg")}));
    EXPECT_EQ(Lines(stderrText),
              (std::vector<std::string>{"kelvaro-batch: " + src + "/x.jpg: Cannot open file \"" + src +
                                            "/x.jpg\". Not a regular file.",
                                        "2 written, 0 refused, 1 failed"}));
    EXPECT_EQ(Tree(out), (std::vector<std::string>{"a.jpg", "z.jpg"}));
    struct stat st {};
    // Proves that the swap really happened, so the test cannot pass on an ordinary file.
    EXPECT_TRUE(lstat((src + "/x.jpg").c_str(), &st) == 0 && S_ISFIFO(st.st_mode));
  }
}

// The file up to its frame header (so that the hole is junk the library reads
// through looking for a marker) or up to the end of its scan header (so that
// the hole is the scan's data and what follows it up to the end).
std::vector<std::uint8_t> HeadOf(std::vector<std::uint8_t> file, bool untilFrame) {
  // Skips the two bytes of the start marker. From here on i stands on the 0xFF of a segment, with
  // the marker code at i + 1.
  std::size_t i = 2;
  // 0xDA starts the scan. The file must be well formed and contain one, as nothing else ends the
  // walk.
  while (file[i + 1] != 0xDA) {
    // 0xC0 is the frame header of a baseline JPEG; other kinds of frame use other codes and would
    // not stop here.
    if (untilFrame && file[i + 1] == 0xC0) break;
    // The length is big-endian and counts its own two bytes but not the marker. Length bytes 00 10
    // mean 16, so i moves on by 18.
    i += 2 + ((file[i + 2] << 8) | file[i + 3]);
  }
  // i stands on the scan marker here, and the same step carries it past the scan header to the
  // first byte of data.
  if (!untilFrame) i += 2 + ((file[i + 2] << 8) | file[i + 3]);
  file.resize(i);
  return file;
}

struct HoleCase {
  const char* name;
  bool untilFrame;
  int signal;
};
void PrintTo(const HoleCase& c, std::ostream* os) { *os << c.name; }

class StopDuringAHole : public ::testing::TestWithParam<HoleCase> {};

// A picture whose headers are followed by a hole of 50 GB (a sparse file),
// which takes minutes to read through: the signal that arrives meanwhile ends
// the program within a second or so, by that signal, with the summary of what
// was done before and nothing left for the hole's picture.
TEST_P(StopDuringAHole, EndsTheRunWithinASecond) {
  const HoleCase& c = GetParam();
  TempDir root;
  const std::string src = root / "src", out = root / "out";
  MakeFolder(src);
  MakeFolder(out);
  WriteJpeg(src + "/a.jpg", 64, 48);
  WriteJpeg(src + "/hole.jpg", 64, 48);
  const std::vector<std::uint8_t> head = HeadOf(ReadBytes(src + "/hole.jpg"), c.untilFrame);
  WriteText(src + "/hole.jpg", std::string(head.begin(), head.end()));
  // Makes the file 53,687,091,200 bytes long without storing them; the added part reads as zeros.
  // The ll suffix is needed because the shift would overflow an int.
  ASSERT_EQ(truncate((src + "/hole.jpg").c_str(), 50ll << 30), 0);
  // One worker makes the order certain: a.jpg is finished and printed before the hole is opened.
  Started s = Start({"--jobs=1", "--out", out, src});
  ASSERT_GT(s.pid, 0);
  std::string stdoutText, stderrText;
  // a.jpg is made first; then the hole is being read.
  const bool started = ReadLines(s.out, stdoutText, 1, std::chrono::seconds(30));
  // The line for a.jpg does not prove that the next file is being read yet, so the program gets a
  // moment to get into the hole.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  const auto raised = std::chrono::steady_clock::now();
  kill(s.pid, started ? c.signal : SIGKILL);
  int status = 0;
  // Reaped before the pipes are drained, so that the time measured is that of the child's end. The
  // few lines it prints fit in the pipes.
  const bool ended = Reaped(s.pid, status, std::chrono::seconds(20));
  const double seconds = SecondsSince(raised);
  ReadLines(s.out, stdoutText, 1000, std::chrono::seconds(1));
  ReadLines(s.err, stderrText, 1000, std::chrono::seconds(1));
  close(s.out);
  close(s.err);
  ASSERT_TRUE(started) << "no picture was made";
  ASSERT_TRUE(ended) << "the run did not stop";
  // Far below the 20 seconds allowed above, so a slow stop is reported with its real time instead
  // of as a killed child.
  EXPECT_LT(seconds, 1.5);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == c.signal) << status;
  EXPECT_EQ(Lines(stdoutText), std::vector<std::string>{Written(src + "/a.jpg", out + "/a.jpg")});
  EXPECT_EQ(stderrText, "1 written, 0 refused, 0 failed\n");
  EXPECT_EQ(Tree(out), std::vector<std::string>{"a.jpg"});
}

INSTANTIATE_TEST_SUITE_P(
    HoleAndSignal, StopDuringAHole,
    ::testing::Values(HoleCase{"junk_before_the_frame_SIGINT", true, SIGINT},
                      HoleCase{"junk_before_the_frame_SIGTERM", true, SIGTERM},
                      HoleCase{"scan_data_SIGINT", false, SIGINT},
                      HoleCase{"scan_data_SIGTERM", false, SIGTERM}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kelvaro::testing
