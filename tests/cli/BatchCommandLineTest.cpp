// kelvaro-batch end to end: the built program run on fixture folders.
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "CliTestSupport.h"

namespace kelvaro::testing {
namespace {

// Runs the built program as a child process on picture folders in a temporary root, then checks
// its exit status, its output and the files it leaves. A shared fixture makes the source and
// output folders. The parameterised suites derive from it and feed it tables of options and
// expected outcomes, in which placeholders such as "@src" are swapped for real paths just before
// the run. Across the tests, status 0 includes runs that refuse a picture as too small, 1 means a
// picture failed, and 2 means the command line was turned down with nothing written. The later
// tests compare whole runs with each other: dry against real, and one job against several.
const std::string kProgram = KELVARO_BATCH;

// The expected log line for a written thumbnail. Comparison is byte for byte, so the punctuation
// matters: the colon here is the ASCII one, while the one in Refused is full-width.
std::string Written(const std::string& src, const std::string& dest) {
  return "缩略图生成:" + src + "-->" + dest;
}
std::string Refused(const std::string& src) { return "缩略图失败：" + src + "只能缩小！"; }

// An empty cwd is the default because most tests pass absolute paths; the tests of relative paths
// give a working folder, as their expected output depends on it.
RunResult Batch(const std::vector<std::string>& args, const std::string& cwd = {}) {
  return RunProgram(kProgram, args, cwd);
}

// The first list is taken by value, so it can be extended and returned without changing the
// caller's list, which several tests use again.
std::vector<std::string> Concat(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// googletest builds a new fixture object for each test and each table row, so thumbnails made by
// one cannot turn up as sources in the next.
class BatchCli : public ::testing::Test {
 protected:
  // Must stay declared before src_ and out_: members are initialised in declaration order, and
  // both paths are built from it.
  TempDir root_;
  std::string src_ = root_ / "src";
  std::string out_ = root_ / "out";
  void SetUp() override {
    MakeFolder(src_);
    MakeFolder(out_);
  }
  // Puts the folders in for "@src", "@SRC" (upper case), "@out", "@more", "@empty".
  std::string Fill(std::string text) const {
    // The whole path is put in upper case, the temporary root included, so it differs from src_
    // only in case. The lambda takes unsigned char because toupper is undefined for negative
    // values, which a plain char can hold for non-ASCII bytes.
    std::string upper = src_;
    std::transform(upper.begin(), upper.end(), upper.begin(),
                   [](unsigned char ch) { return static_cast<char>(std::toupper(ch)); });
    // SetUp makes only the source and output folders. A case that uses "@more" or "@empty" as an
    // existing folder needs its test to make it first.
    const std::pair<std::string, std::string> folders[] = {
        {"@src", src_}, {"@SRC", upper}, {"@out", out_}, {"@more", root_ / "more"},
        {"@empty", root_ / "empty"}};
    // After a replacement the search resumes behind the inserted path, so a path that happened to
    // contain the key itself could not make the loop run for ever. The keys are case-sensitive,
    // which keeps "@src" and "@SRC" apart.
    for (const auto& [key, value] : folders)
      for (std::size_t at = 0; (at = text.find(key, at)) != std::string::npos; at += value.size())
        text.replace(at, key.size(), value);
    return text;
  }
  std::vector<std::string> Fill(const std::vector<std::string>& args) const {
    std::vector<std::string> filled;
    for (const std::string& a : args) filled.push_back(Fill(a));
    return filled;
  }
};

// With no options the thumbnails land next to their sources. The files are created out of order, b
// before A, so the expected A, b, c shows the order comes from the program's listing and not from
// creation.
TEST_F(BatchCli, DefaultsAreRateFiftyAndPrefixTbOverTheListedFilesInListOrder) {
  WriteJpeg(src_ + "/b.jpg", 100, 80);
  WriteJpeg(src_ + "/A.jpg", 160, 120);
  // The upper-case long ending must be accepted, and must be kept as it is in the name of the
  // thumbnail, tbc.JPEG.
  WriteJpeg(src_ + "/c.JPEG", 64, 48);
  // From here on come the entries that must be passed over: a hidden picture, a JPEG under a .png
  // name, a text file and a picture in a subfolder, which is not entered without -r.
  WriteJpeg(src_ + "/.hidden.jpg", 64, 48);
  WriteJpeg(src_ + "/d.png", 64, 48);
  WriteText(src_ + "/notes.txt", "not listed");
  MakeFolder(src_ + "/sub");
  WriteJpeg(src_ + "/sub/e.jpg", 64, 48);

  const RunResult r = Batch({src_});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(Lines(r.out), (std::vector<std::string>{
                              Written(src_ + "/A.jpg", src_ + "/tbA.jpg"),
                              Written(src_ + "/b.jpg", src_ + "/tbb.jpg"),
                              Written(src_ + "/c.JPEG", src_ + "/tbc.JPEG"),
                          }));
  // Rate 50 halves both sides: 160 x 120 becomes 80 x 60, and the 64 x 48 picture ends up 24 high.
  EXPECT_EQ(ReadJpegSize(src_ + "/tbA.jpg").width, 80);
  EXPECT_EQ(ReadJpegSize(src_ + "/tbA.jpg").height, 60);
  EXPECT_EQ(ReadJpegSize(src_ + "/tbb.jpg").width, 50);
  EXPECT_EQ(ReadJpegSize(src_ + "/tbc.JPEG").height, 24);
  EXPECT_FALSE(Exists(src_ + "/tb.hidden.jpg"));
  EXPECT_FALSE(Exists(src_ + "/sub/tbe.jpg"));
  // Eight entries were made above, counting the folder sub and the picture in it, and three
  // thumbnails are added. An exact count also catches stray files, such as a temporary one left
  // behind.
  EXPECT_EQ(Tree(src_).size(), 8u + 3u);
}

// One row of the size table: a rule as given on the command line, the source size and the size it
// must give. For "--height 30" on 160 x 120 the width follows as 160 * 30 / 120 = 40.
struct RuleCase {
  // Becomes the last part of the test's name, so it may hold only letters, digits and underscores
  // and must be unique within its suite. The other tables use their names the same way.
  const char* name;
  std::vector<std::string> args;
  int width, height;          // the source
  int thumbWidth, thumbHeight;  // 0 x 0: refused
};

// googletest finds this by argument-dependent lookup, so it must stay in the namespace of the
// struct. Without it a failing row would be printed as raw bytes instead of its name.
void PrintTo(const RuleCase& c, std::ostream* os) { *os << c.name; }

// Adds the parameter through WithParamInterface because BatchCli already derives from Test;
// TestWithParam would bring in Test a second time.
class BatchCliRules : public BatchCli, public ::testing::WithParamInterface<RuleCase> {};

TEST_P(BatchCliRules, MakesTheRulesSize) {
  const RuleCase& c = GetParam();
  WriteJpeg(src_ + "/a.jpg", c.width, c.height);
  // With --out the thumbnail keeps the name of its source, so both are called a.jpg and only the
  // folder differs.
  const RunResult r = Batch(Concat(c.args, {"--out", out_, src_}));
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  // A zero width marks a row that must be refused. Refusing a picture is a normal result: the
  // status stays 0, standard error stays empty, and the only traces are the log line and the
  // absent file.
  if (c.thumbWidth == 0) {
    EXPECT_EQ(r.out, Refused(src_ + "/a.jpg") + "\n");
    EXPECT_FALSE(Exists(out_ + "/a.jpg"));
    return;
  }
  EXPECT_EQ(r.out, Written(src_ + "/a.jpg", out_ + "/a.jpg") + "\n");
  const JpegSize size = ReadJpegSize(out_ + "/a.jpg");
  // Stops here if the thumbnail cannot be read, since the width and height would then say nothing
  // about the rule.
  ASSERT_TRUE(size.ok);
  EXPECT_EQ(size.width, c.thumbWidth);
  EXPECT_EQ(size.height, c.thumbHeight);
}

// "$19" is hexadecimal 25, so 160 x 120 gives 40 x 30. In "0x64x0x14" the separator is the x
// between the two numbers, read as 100 and 20. Width 50 gives a height of 37.5, which goes to the
// even 38. A side equal to the source is refused, not copied, although rate 100 is allowed. "--fit
// 100x200" on 1000 x 150 is refused because 200 is not below 150, even though a width of 100 would
// need a height of only 15.
INSTANTIATE_TEST_SUITE_P(
    Rules, BatchCliRules,
    ::testing::Values(
        RuleCase{"rate", {"--rate", "50"}, 160, 120, 80, 60},
        RuleCase{"rate_hex", {"--rate=$19"}, 160, 120, 40, 30},
        RuleCase{"rate_hundred_copies_the_size", {"--rate", "100"}, 160, 120, 160, 120},
        RuleCase{"height", {"--height", "30"}, 160, 120, 40, 30},
        RuleCase{"width_rounds_half_to_even", {"--width", "50"}, 160, 120, 50, 38},
        RuleCase{"width_equal_to_the_source_is_refused", {"--width", "160"}, 160, 120, 0, 0},
        RuleCase{"size_is_width_then_height", {"--size", "100x20"}, 160, 120, 100, 20},
        RuleCase{"size_of_hex_numbers", {"--size=0x64x0x14"}, 160, 120, 100, 20},
        RuleCase{"size_not_below_the_height_is_refused", {"--size", "100x120"}, 160, 120, 0, 0},
        RuleCase{"fit_landscape_takes_the_width", {"--fit", "40x100"}, 160, 120, 40, 30},
        RuleCase{"fit_portrait_takes_the_height", {"--fit", "100x40"}, 120, 160, 30, 40},
        RuleCase{"fit_needs_both_below", {"--fit", "100x200"}, 1000, 150, 0, 0}),
    [](const auto& info) { return std::string(info.param.name); });

struct NamingCase {
  const char* name;
  std::vector<std::string> args;
  // Where the thumbnail must be, with placeholders. The same text is checked in the log line and
  // then used to open the file, so the log cannot name one place while the file goes to another.
  std::string dest;
};

void PrintTo(const NamingCase& c, std::ostream* os) { *os << c.name; }

class BatchCliNaming : public BatchCli, public ::testing::WithParamInterface<NamingCase> {};

TEST_P(BatchCliNaming, WritesWhereTheRuleSays) {
  const NamingCase& c = GetParam();
  WriteJpeg(src_ + "/a.jpg", 64, 48);
  // The source folder is appended after the options of the row, so rows list only the naming
  // options.
  std::vector<std::string> args = Fill(c.args);
  args.push_back(src_);
  const RunResult r = Batch(args);
  EXPECT_EQ(r.status, 0) << r.err;
  const std::string dest = Fill(c.dest);
  EXPECT_EQ(r.out, Written(src_ + "/a.jpg", dest) + "\n");
  EXPECT_TRUE(ReadJpegSize(dest).ok);
}

// The prefix " t" loses its blank and gives ta.jpg. The two Chinese characters take six bytes in
// UTF-8 and are still accepted, so the limit of two counts characters and not bytes.
INSTANTIATE_TEST_SUITE_P(
    Naming, BatchCliNaming,
    ::testing::Values(
        NamingCase{"prefix", {"--prefix", "ab"}, "@src/aba.jpg"},
        NamingCase{"prefix_trimmed", {"--prefix", " t"}, "@src/ta.jpg"},
        NamingCase{"prefix_of_two_chinese_characters", {"--prefix", "缩略"}, "@src/缩略a.jpg"},
        NamingCase{"out", {"--out", "@out"}, "@out/a.jpg"},
        NamingCase{"out_with_a_separator_is_not_doubled", {"--out=@out/"}, "@out/a.jpg"}),
    [](const auto& info) { return std::string(info.param.name); });

// A path as a shell gives it, relative or with separators of its own: the
// log prints each path as built from it, and the thumbnail is where it says.
struct PathFormCase {
  const char* name;
  // Relative paths in args and in the printed destinations are resolved against this folder, which
  // the test must have made before the run.
  const char* cwd;  // below the root: "", "src", "src/sub", "out"
  std::vector<std::string> args;
  std::vector<std::pair<std::string, std::string>> written;  // (Src, Dest) as printed
  // Set for rows that name the file system root as the destination. They run with --dry-run, and
  // the test then checks the printed lines alone.
  bool dryRun = false;  // for a destination no test may write to
};

void PrintTo(const PathFormCase& c, std::ostream* os) { *os << c.name; }

class BatchCliPathForms : public BatchCli, public ::testing::WithParamInterface<PathFormCase> {};

TEST_P(BatchCliPathForms, PrintAndWriteThePathsAsBuiltFromThem) {
  const PathFormCase& c = GetParam();
  // Made for every row, not just the recursive ones. Rows without -r that name the folder
  // therefore also show that sub/b.jpg is left out.
  MakeFolder(src_ + "/sub");
  WriteJpeg(src_ + "/a.jpg", 64, 48);
  WriteJpeg(src_ + "/sub/b.jpg", 64, 48);
  const std::string cwd = root_ / c.cwd;
  std::vector<std::string> args = Fill(c.args);
  if (c.dryRun) args.insert(args.begin(), "--dry-run");
  const RunResult r = Batch(args, cwd);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  std::vector<std::string> expected;
  // Order counts: the pairs of a row are compared with the log line by line, the pictures of a
  // folder before those of its subfolder.
  for (const auto& [src, dest] : c.written) expected.push_back(Written(Fill(src), Fill(dest)));
  EXPECT_EQ(Lines(r.out), expected);
  if (c.dryRun) return;
  for (const auto& [src, dest] : c.written) {
    // A relative destination is relative to the child's working folder, not to that of the test
    // process, so cwd is put in front before the file is opened.
    const std::string made = Fill(dest);
    EXPECT_TRUE(ReadJpegSize(made[0] == '/' ? made : cwd + "/" + made).ok) << made;
  }
}

// Paths are not normalised. "src/" gives src/a.jpg with no second separator, yet "src//" keeps
// both and gives src//a.jpg; likewise "/" gives /a.jpg. With -r and --out, the part below the
// given folder is carried over: ./sub/b.jpg under "." goes to ../out/sub/b.jpg. With -r alone each
// thumbnail stays beside its own source.
INSTANTIATE_TEST_SUITE_P(
    PathForms, BatchCliPathForms,
    ::testing::Values(
        PathFormCase{"folder_dot", "src", {"."}, {{"./a.jpg", "./tba.jpg"}}},
        PathFormCase{"folder_dot_with_a_separator", "src", {"./"}, {{"./a.jpg", "./tba.jpg"}}},
        PathFormCase{"folder_dot_dot", "src/sub", {".."}, {{"../a.jpg", "../tba.jpg"}}},
        PathFormCase{"folder_dot_dot_with_a_separator", "src/sub", {"../"}, {{"../a.jpg", "../tba.jpg"}}},
        PathFormCase{"relative_folder_with_a_separator", "", {"src/"}, {{"src/a.jpg", "src/tba.jpg"}}},
        PathFormCase{"relative_folder_with_two_separators", "", {"src//"}, {{"src//a.jpg", "src//tba.jpg"}}},
        PathFormCase{"file_below_dot", "src", {"./a.jpg"}, {{"./a.jpg", "./tba.jpg"}}},
        PathFormCase{"file_below_dot_dot", "src/sub", {"../a.jpg"}, {{"../a.jpg", "../tba.jpg"}}},
        PathFormCase{"file_after_two_separators", "", {"src//a.jpg"}, {{"src//a.jpg", "src//tba.jpg"}}},
        PathFormCase{"out_dot", "out", {"--out", ".", "@src"}, {{"@src/a.jpg", "./a.jpg"}}},
        PathFormCase{"out_dot_dot_with_a_separator", "src", {"--out=../out/", "."}, {{"./a.jpg", "../out/a.jpg"}}},
        PathFormCase{"out_with_blanks_around", "", {"--out", " @out\t", "@src"}, {{"@src/a.jpg", "@out/a.jpg"}}},
        PathFormCase{"out_for_a_file_below_dot", "src", {"--out", "@out", "./a.jpg"}, {{"./a.jpg", "@out/a.jpg"}}},
        PathFormCase{"out_is_the_root", "", {"--out", "/", "@src"}, {{"@src/a.jpg", "/a.jpg"}}, true},
        PathFormCase{"recursive_dot", "src", {"-r", "."},
                     {{"./a.jpg", "./tba.jpg"}, {"./sub/b.jpg", "./sub/tbb.jpg"}}},
        PathFormCase{"recursive_folder_with_a_separator", "", {"-r", "src/"},
                     {{"src/a.jpg", "src/tba.jpg"}, {"src/sub/b.jpg", "src/sub/tbb.jpg"}}},
        PathFormCase{"recursive_dot_mirrored_under_dot_dot", "src", {"-r", "--out", "../out", "."},
                     {{"./a.jpg", "../out/a.jpg"}, {"./sub/b.jpg", "../out/sub/b.jpg"}}},
        PathFormCase{"recursive_mirrored_under_a_separator", "src", {"-r", "--out=../out/", "./"},
                     {{"./a.jpg", "../out/a.jpg"}, {"./sub/b.jpg", "../out/sub/b.jpg"}}},
        PathFormCase{"recursive_mirrored_under_the_root", "", {"-r", "--out", "/", "@src"},
                     {{"@src/a.jpg", "/a.jpg"}, {"@src/sub/b.jpg", "/sub/b.jpg"}}, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(BatchCli, FilePathsAndSeveralPathsInTheOrderGiven) {
  WriteJpeg(src_ + "/a.jpg", 64, 48);
  WriteJpeg(src_ + "/b.jpg", 64, 48);
  MakeFolder(root_ / "more");
  WriteJpeg(root_ / "more/c.jpg", 64, 48);

  // A folder without pictures is no error as long as another path supplies some. When it is the
  // only path, the run ends with status 2, as the refusal table shows.
  MakeFolder(root_ / "none");

  // A file keeps its own folder; a folder with a trailing separator loses it;
  // a folder without pictures adds nothing.
  const RunResult r = Batch({src_ + "/b.jpg", root_ / "none", root_ / "more/", src_ + "/a.jpg"});
  EXPECT_EQ(r.status, 0) << r.err;
  // The log follows the order of the arguments: b.jpg comes before a.jpg because it was given
  // first. Sorting applies only within a folder.
  EXPECT_EQ(Lines(r.out), (std::vector<std::string>{
                              Written(src_ + "/b.jpg", src_ + "/tbb.jpg"),
                              Written(root_ / "more/c.jpg", root_ / "more/tbc.jpg"),
                              Written(src_ + "/a.jpg", src_ + "/tba.jpg"),
                          }));

  // A bare file name is in the working folder, and printed as given.
  const RunResult bare = Batch({"--prefix", "x", "a.jpg"}, src_);
  EXPECT_EQ(bare.status, 0) << bare.err;
  EXPECT_EQ(bare.out, Written("a.jpg", "xa.jpg") + "\n");
  // Looked up by its full path, because the bare name means something only in the working folder
  // given to the child.
  EXPECT_TRUE(Exists(src_ + "/xa.jpg"));
}

struct RefusalCase {
  const char* name;
  std::vector<std::string> args;
  // Holds placeholders as well, since many messages repeat the path as it was given.
  std::string text;  // standard error without the line end (its first line for misuse)
};

void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.name; }

class BatchCliRefusals : public BatchCli, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(BatchCliRefusals, PrintsTheTextAndWritesNothing) {
  const RefusalCase& c = GetParam();
  // One set of files serves the whole table. Both src and more hold an a.jpg, so that sending them
  // to one --out folder gives two sources for the same destination.
  WriteJpeg(src_ + "/a.jpg", 64, 48);
  WriteJpeg(src_ + "/b.jpg", 64, 48);
  MakeFolder(root_ / "more");
  WriteJpeg(root_ / "more/c.jpg", 64, 48);
  WriteJpeg(root_ / "more/a.jpg", 64, 48);
  MakeFolder(root_ / "empty");
  WriteText(root_ / "empty/readme.txt", "no pictures");
  // A link to a name that does not exist, for the row whose --out path is present as an entry but
  // leads nowhere.
  ASSERT_EQ(symlink("nowhere", (src_ + "/link").c_str()), 0);
  // Taken over the whole root and not just the output folder, so that a thumbnail beside a source
  // or a newly made folder would be noticed too.
  const std::vector<std::string> before = Tree(root_.path());

  const RunResult r = Batch(Fill(c.args));
  // Status 2 sets a refused command line apart from a picture that fails during the run, which
  // gives 1.
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.out, "");
  const std::string text = Fill(c.text);
  // rfind with position 0 looks only at the start, so this is a test for the prefix. Such texts
  // are compared with the first line alone; others must match standard error in full.
  if (text.rfind("kelvaro-batch: ", 0) == 0)
    EXPECT_EQ(Lines(r.err).at(0), text);  // misuse may add a hint line
  else
    EXPECT_EQ(r.err, text + "\n");
  EXPECT_EQ(Tree(root_.path()), before);
}

// Near misses are chosen on purpose. 4294967346 is 2^32 + 50, which cut down to 32 bits would pass
// as rate 50, and "9O" ends in a letter. Source and destination count as the same folder despite a
// difference in case, a "/." at the end or a trailing separator, and also when only a file in that
// folder is given. Short options are reported under their long names, so "-j257" is named as
// --jobs 257. Rows with a good path followed by a bad one show that paths are checked before any
// picture is written.
INSTANTIATE_TEST_SUITE_P(
    Refusals, BatchCliRefusals,
    ::testing::Values(
        RefusalCase{"rate_above_100", {"--rate", "101", "@src"}, "kelvaro-batch: --rate 101: 本程序只提供缩小图片功能！"},
        RefusalCase{"rate_zero", {"--rate", "0", "@src"}, "kelvaro-batch: --rate 0: 最小尺寸为1！"},
        RefusalCase{"rate_negative", {"--rate", "-5", "@src"}, "kelvaro-batch: --rate -5: 最小尺寸为1！"},
        RefusalCase{"rate_with_a_trailing_blank", {"--rate", "50 ", "@src"}, "kelvaro-batch: --rate 50 : 请输入数字！"},
        RefusalCase{"rate_empty", {"--rate=", "@src"}, "kelvaro-batch: --rate : 请输入数字！"},
        RefusalCase{"rate_beyond_32_bits", {"--rate", "4294967346", "@src"}, "kelvaro-batch: --rate 4294967346: 请输入数字！"},
        RefusalCase{"height_above_1000", {"--height", "1001", "@src"}, "kelvaro-batch: --height 1001: 最大尺寸为1000！"},
        RefusalCase{"width_not_a_number", {"--width", "abc", "@src"}, "kelvaro-batch: --width abc: 请输入数字！"},
        RefusalCase{"size_height_zero", {"--size", "100x0", "@src"}, "kelvaro-batch: --size 100x0: 最小尺寸为1！"},
        RefusalCase{"size_height_missing", {"--size", "100x", "@src"}, "kelvaro-batch: --size 100x: 请输入数字！"},
        RefusalCase{"fit_width_above_1000", {"--fit", "2000x100", "@src"}, "kelvaro-batch: --fit 2000x100: 最大尺寸为1000！"},
        RefusalCase{"prefix_blank", {"--prefix", "  ", "@src"}, "kelvaro-batch: --prefix   : 保存于同目录下，请输入前缀以区分原图!"},
        RefusalCase{"out_empty", {"--out", "", "@src"}, "kelvaro-batch: --out : 请选择保存目录!"},
        RefusalCase{"out_is_the_source", {"--out", "@src", "@src"}, "kelvaro-batch: --out @src: 源目录和目标目录相同!"},
        RefusalCase{"out_is_the_source_in_other_case", {"--out", "@SRC", "@src"}, "kelvaro-batch: --out @SRC: 源目录和目标目录相同!"},
        RefusalCase{"out_is_the_source_spelled_otherwise", {"--out", "@src/.", "@src"}, "kelvaro-batch: --out @src/.: 源目录和目标目录相同!"},
        RefusalCase{"out_is_the_folder_of_a_file", {"--out", "@src", "@src/a.jpg"}, "kelvaro-batch: --out @src: 源目录和目标目录相同!"},
        RefusalCase{"out_is_a_later_source", {"--out", "@more", "@src", "@more/"}, "kelvaro-batch: --out @more: 源目录和目标目录相同!"},
        RefusalCase{"folder_without_pictures_alone", {"--out", "@src", "@empty"}, "kelvaro-batch: 没有任何jpg图片需要生成缩略图!"},
        RefusalCase{"no_picture_at_all", {"@empty"}, "kelvaro-batch: 没有任何jpg图片需要生成缩略图!"},
        RefusalCase{"no_path", {"--rate", "50"}, "kelvaro-batch: no PATH given"},
        RefusalCase{"unknown_option", {"--colour", "srgb", "@src"}, "kelvaro-batch: unknown option '--colour'"},
        RefusalCase{"filter_unknown", {"--filter", "bicubic", "@src"},
                    "kelvaro-batch: --filter bicubic: needs sample, box or lanczos3"},
        RefusalCase{"filter_in_capitals", {"--filter", "Box", "@src"},
                    "kelvaro-batch: --filter Box: needs sample, box or lanczos3"},
        RefusalCase{"quality_zero", {"--quality", "0", "@src"}, "kelvaro-batch: --quality 0: needs a whole number from 1 to 100"},
        RefusalCase{"quality_above_100", {"--quality=101", "@src"},
                    "kelvaro-batch: --quality 101: needs a whole number from 1 to 100"},
        RefusalCase{"quality_not_a_number", {"--quality", "9O", "@src"},
                    "kelvaro-batch: --quality 9O: needs a whole number from 1 to 100"},
        RefusalCase{"icc_unknown", {"--icc", "adobe", "@src"}, "kelvaro-batch: --icc adobe: needs drop, keep or srgb"},
        RefusalCase{"two_rules", {"--rate", "50", "--width", "40", "@src"},
                    "kelvaro-batch: give only one of --rate, --height, --width, --size and --fit"},
        RefusalCase{"two_namings", {"--prefix", "a", "--out", "@out", "@src"},
                    "kelvaro-batch: give only one of --prefix and --out"},
        RefusalCase{"prefix_too_long", {"--prefix", "abc", "@src"},
                    "kelvaro-batch: --prefix abc: longer than 2 characters"},
        RefusalCase{"size_without_x", {"--size", "100", "@src"},
                    "kelvaro-batch: --size 100: needs WIDTHxHEIGHT, for example 160x120"},
        RefusalCase{"jobs_zero", {"--jobs", "0", "@src"}, "kelvaro-batch: --jobs 0: needs a whole number from 1 to 256"},
        RefusalCase{"jobs_above_256", {"-j257", "@src"}, "kelvaro-batch: --jobs 257: needs a whole number from 1 to 256"},
        RefusalCase{"shard_beyond_its_count", {"--shard", "4/3", "@src"},
                    "kelvaro-batch: --shard 4/3: needs K/N, whole numbers with 1 <= K <= N, for example 2/4"},
        RefusalCase{"null_without_a_list", {"-0", "@src"}, "kelvaro-batch: -0 (--null) needs --files-from"},
        RefusalCase{"missing_list", {"--files-from", "@src/nope.txt"},
                    "kelvaro-batch: --files-from @src/nope.txt: No such file or directory"},
        RefusalCase{"two_sources_for_one_destination", {"--out", "@out", "@src/a.jpg", "@more"},
                    "kelvaro-batch: @out/a.jpg: would be made from both @src/a.jpg and @more/a.jpg"},
        RefusalCase{"value_missing", {"@src", "--out"}, "kelvaro-batch: option '--out' needs a value"},
        RefusalCase{"memory_limit_in_kilobytes", {"--memory-limit", "1500K", "@src"},
                    "kelvaro-batch: --memory-limit 1500K: needs a size in megabytes or gigabytes, "
                    "for example 1500M or 2G"},
        RefusalCase{"missing_path_after_a_good_one", {"@src", "@src/nope.jpg"},
                    "kelvaro-batch: @src/nope.jpg: No such file or directory"},
        RefusalCase{"out_folder_without_its_parent", {"--out", "@out/nope/new", "@src"},
                    "kelvaro-batch: --out @out/nope/new: No such file or directory"},
        RefusalCase{"out_folder_without_its_parent_recursive", {"-r", "--out", "@out/nope/new", "@src"},
                    "kelvaro-batch: --out @out/nope/new: No such file or directory"},
        RefusalCase{"out_folder_without_its_parent_dry_run", {"-n", "--out", "@out/nope/new", "@src"},
                    "kelvaro-batch: --out @out/nope/new: No such file or directory"},
        // A missing --out folder is made only by a run that passes every check.
        RefusalCase{"new_out_folder_and_no_picture", {"--out", "@out/new", "@empty"},
                    "kelvaro-batch: 没有任何jpg图片需要生成缩略图!"},
        RefusalCase{"new_out_folder_and_a_missing_path", {"--out", "@out/new", "@src", "@src/nope.jpg"},
                    "kelvaro-batch: @src/nope.jpg: No such file or directory"},
        RefusalCase{"out_folder_in_a_file", {"--out", "@src/a.jpg/new", "@more"},
                    "kelvaro-batch: --out @src/a.jpg/new: Not a directory"},
        RefusalCase{"out_folder_is_a_dangling_link", {"--out", "@src/link", "@more"},
                    "kelvaro-batch: --out @src/link: No such file or directory"}),
    [](const auto& info) { return std::string(info.param.name); });

// A missing --out folder whose parent is there is made, with the mode the
// umask gives a new folder, once; with --recursive the tree is mirrored in
// it; a dry run prints the same lines and makes nothing.
TEST_F(BatchCli, AMissingOutFolderIsMadeWhenItsParentIsThere) {
  WriteJpeg(src_ + "/a.jpg", 64, 48);
  MakeFolder(src_ + "/sub");
  WriteJpeg(src_ + "/sub/b.jpg", 64, 48);
  const std::string made = root_ / "made";
  // Each row runs against the same missing folder, so the order of the rows does not matter as
  // long as the folder is removed at the end of the loop body. In the last row the path is the
  // subfolder itself, so its picture lands directly in the new folder as b.jpg and not as
  // sub/b.jpg.
  const struct {
    const char* name;
    std::vector<std::string> args;
    std::string out;  // the folder as given
    std::vector<std::string> files;  // below made
    std::size_t lines;
  } cases[] = {
      {"plain", {src_}, made, {"a.jpg"}, 1},
      {"with a slash at the end", {src_}, made + "/", {"a.jpg"}, 1},
      {"recursive", {"-r", src_}, made, {"a.jpg", "sub", "sub/b.jpg"}, 2},
      {"recursive, a subfolder as the path", {"-r", src_ + "/sub"}, made, {"b.jpg"}, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<std::string> args = Concat({"--out", c.out}, c.args);
    const std::vector<std::string> before = Tree(root_.path());
    // The dry run has to come first, while the folder is still missing; its output is then the
    // expected text for the real run.
    const RunResult dry = Batch(Concat({"-n"}, args));
    EXPECT_EQ(dry.status, 0) << dry.err;
    EXPECT_EQ(Tree(root_.path()), before);

    // The shell sets the umask for the child alone, leaving that of the test process as it was.
    // The argument after the script becomes $0, here the program, and the rest become "$@", so
    // paths pass through without being split. exec puts the program in the shell's place, so the
    // status is its own.
    const RunResult r = RunProgram("/bin/sh", Concat({"-c", "umask 027; exec \"$0\" \"$@\"", kProgram}, args));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, dry.out);
    EXPECT_EQ(Lines(r.out).size(), c.lines);
    EXPECT_EQ(Tree(made), c.files);
    struct stat st;
    ASSERT_EQ(stat(made.c_str(), &st), 0);
    // A new folder asks for mode 0777, and umask 027 takes away group write and everything for
    // others, which leaves 0750. The mask 07777 drops the file type bits from st_mode.
    EXPECT_EQ(st.st_mode & 07777, 0750u);
    std::filesystem::remove_all(made);
  }
}

// The summary of a dry run says what the run would do, never what it did.
TEST_F(BatchCli, ADryRunsSummarySaysWhatTheRunWouldDo) {
  for (const char* name : {"a", "b", "c"}) WriteJpeg(src_ + "/" + name + ".jpg", 160, 120);
  WriteJpeg(src_ + "/small.jpg", 80, 60);   // refused: not wider than 100
  WriteText(src_ + "/text.jpg", "not a JPEG");  // fails at its header
  // Puts c.jpg in the output folder beforehand, so that --skip-existing has one picture to skip.
  const RunResult first = Batch({"--width", "100", "--out", out_, src_ + "/c.jpg"});
  ASSERT_EQ(first.status, 0) << first.err;
  // The real run must stay last: it writes a.jpg and b.jpg, which would turn up as skipped in a
  // later row. Without --skip-existing the c.jpg already there counts as one to write again, hence
  // 3 in the first row and 2 in the second.
  const struct {
    std::vector<std::string> args;
    std::string summary;
  } cases[] = {
      {{"-n", "-k"}, "would write 3, would refuse 1, 1 failed\n"},
      {{"-n", "-k", "--skip-existing"}, "would write 2, would refuse 1, 1 failed, would skip 1\n"},
      {{"-k", "--skip-existing"}, "2 written, 1 refused, 1 failed, 1 skipped\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.summary);
    const std::vector<std::string> before = Tree(root_.path());
    const RunResult r = Batch(Concat(c.args, {"--width", "100", "--out", out_, src_}));
    // The text file fails in every row, and a dry run reports that through its status just as a
    // real one does.
    EXPECT_EQ(r.status, 1);
    // Needed before the next check, whose arithmetic assumes standard error is not empty.
    ASSERT_FALSE(Lines(r.err).empty());
    // Takes out the last line: the search for a line end starts before the final one. If there is
    // only one line, rfind gives npos, and adding 1 wraps to 0, the start of the text.
    EXPECT_EQ(r.err.substr(r.err.rfind('\n', r.err.size() - 2) + 1), c.summary);
    if (c.args[0] == "-n") {
      EXPECT_EQ(Tree(root_.path()), before);
    }
  }
}

TEST_F(BatchCli, AnErrorEndsTheRunAtItsPictureWhateverTheJobs) {
  RunResult first;
  // Eight jobs for five pictures lets those after the broken one be worked on at the same time.
  // The result must still look like a run that took them one by one.
  for (const char* jobs : {"1", "8"}) {
    SCOPED_TRACE(std::string("--jobs ") + jobs);
    // A new folder per round, because the thumbnails go beside the sources and those of the first
    // round would be picked up as sources in the second.
    TempDir dir;
    for (const char* name : {"a.jpg", "b.jpg", "d.jpg", "e.jpg"}) WriteJpeg(dir / name, 64, 48);
    WriteText(dir / "c.jpg", "this is not a JPEG file\n");
    RunResult r = Batch({"--jobs", jobs, dir.path()});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(Lines(r.out), (std::vector<std::string>{
                                Written(dir / "a.jpg", dir / "tba.jpg"),
                                Written(dir / "b.jpg", dir / "tbb.jpg"),
                            }));
    // The decoder's code ends in a digit, so the report adds a full stop.
    EXPECT_EQ(r.err.rfind("kelvaro-batch: " + dir / "c.jpg" + ": JPEG error #", 0), 0u) << r.err;
    EXPECT_EQ(r.err.substr(r.err.size() - 2), ".\n");
    EXPECT_EQ(Lines(r.err).size(), 1u);
    // Cuts off the program name with its colon and blank, 15 characters, and the folder, which
    // leaves "/c.jpg: JPEG error #..." for comparison between the rounds.
    r.err.replace(0, dir.path().size() + 15, "");
    // d.jpg and e.jpg are good pictures, but they come after the failing one, so no thumbnail of
    // theirs may remain even if another job had begun on it.
    for (const char* name : {"tbc.jpg", "tbd.jpg", "tbe.jpg"}) EXPECT_FALSE(Exists(dir / name)) << name;
    // A negative status stands for no run stored yet, so the first round is kept and the second
    // compared with it.
    if (first.status < 0) {
      first = r;
    } else {
      // Paths differ per folder; the error text must not.
      EXPECT_EQ(r.err, first.err);
    }
  }
}

// A file of a few hundred bytes whose frame declares 65500 x 62000: its raster
// alone at rate 50 takes 3 GB.
void WriteHugeHeaderOnly(const std::string& path) {
  WriteJpeg(path, 16, 16);
  std::vector<std::uint8_t> f = ReadBytes(path);
  // Skips the two-byte start marker. From here each segment is FF, a marker byte, then a
  // big-endian length that counts its own two bytes but not the marker.
  std::size_t at = 2;
  // 0xDA is the start of scan. The walk has to end there, because the compressed data behind it is
  // not divided into segments with lengths.
  while (f[at + 1] != 0xDA) {
    // 0xC0 is the baseline frame header. After the marker, the length and one precision byte come
    // the height at offset 5 and the width at offset 7, both high byte first: 62000 is stored as
    // 242, 48.
    if (f[at + 1] == 0xC0) {
      f[at + 5] = 62000 >> 8;
      f[at + 6] = 62000 & 0xFF;
      f[at + 7] = 65500 >> 8;
      f[at + 8] = 65500 & 0xFF;
    }
    at += 2 + static_cast<std::size_t>((f[at + 2] << 8) | f[at + 3]);
  }
  // Keeps the scan header itself and drops what follows, so the header reads as complete while no
  // picture data is there to decode.
  f.resize(at + 2 + static_cast<std::size_t>((f[at + 2] << 8) | f[at + 3]));
  WriteText(path, std::string(f.begin(), f.end()));
}

TEST_F(BatchCli, APictureBeyondTheMemoryLimitIsOutOfMemoryWhateverTheJobs) {
  for (const char* jobs : {"1", "8"}) {
    SCOPED_TRACE(std::string("--jobs ") + jobs);
    TempDir dir;
    WriteJpeg(dir / "a.jpg", 64, 48);
    WriteHugeHeaderOnly(dir / "b.jpg");
    WriteJpeg(dir / "c.jpg", 64, 48);
    // The limit of 1500M is about half of what the raster needs, so b.jpg must fail by the limit
    // and not by whatever memory the machine has.
    const RunResult r = Batch({"--jobs", jobs, "--memory-limit", "1500M", dir.path()});
    EXPECT_EQ(r.status, 1);
    // As with a broken file, the picture before the failure is kept and the one after it is not
    // made, with one job or eight.
    EXPECT_EQ(Lines(r.out), std::vector<std::string>{Written(dir / "a.jpg", dir / "tba.jpg")});
    EXPECT_EQ(r.err, "kelvaro-batch: " + dir / "b.jpg" + ": Out of memory.\n");
    EXPECT_FALSE(Exists(dir / "tbb.jpg"));
    EXPECT_FALSE(Exists(dir / "tbc.jpg"));
  }
}

TEST_F(BatchCli, AFileThatCannotBeCreatedIsReportedWithAFullStop) {
  WriteJpeg(src_ + "/a.jpg", 64, 48);
  WriteJpeg(src_ + "/b.jpg", 64, 48);
  MakeFolder(out_ + "/a.jpg");  // in the way of the first thumbnail
  const RunResult r = Batch({"--out", out_, src_});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  // The path appears twice: first as the picture reported on, then quoted inside the message. The
  // folder in the way is an error of that destination, so it ends the run with status 1 and not 2.
  EXPECT_EQ(r.err, "kelvaro-batch: " + out_ + "/a.jpg: Cannot create file \"" + out_ +
                       "/a.jpg\". Is a directory.\n");
  EXPECT_FALSE(Exists(out_ + "/b.jpg"));
}

TEST_F(BatchCli, ManyJobsGiveTheSameLinesAndFilesAsOne) {
  // Sizes chosen so that some pictures are refused under the rule.
  const int sizes[][2] = {{160, 120}, {90, 60}, {1200, 900}, {50, 50},  {333, 101}, {120, 160},
                          {99, 101},  {640, 480}, {17, 300}, {300, 17}, {101, 101}, {256, 256}};
  int n = 0;
  for (const auto& s : sizes) WriteJpeg(src_ + "/p" + std::to_string(n++) + ".jpg", s[0], s[1]);

  std::string expectedOut;
  std::map<std::string, std::vector<std::uint8_t>> expectedFiles;
  // The single job must come first, as its result is the reference for the others. The empty list
  // runs with the default number of jobs, and the last one adds a tight memory limit, which may
  // not change the result either.
  for (const std::vector<std::string>& jobs :
       std::vector<std::vector<std::string>>{
           {"--jobs", "1"}, {"--jobs", "8"}, {"-j", "3"}, {}, {"--jobs", "8", "--memory-limit", "64M"}}) {
    SCOPED_TRACE(jobs.empty() ? "default jobs" : jobs[1]);
    TempDir out;
    const RunResult r = Batch(Concat(jobs, {"--fit", "100x100", "--out", out.path(), src_}));
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    std::string lines = r.out;
    // The output folder differs in each round, so its path is replaced by a fixed word before the
    // lines are compared. The loop ends because the inserted word does not contain the path.
    for (std::size_t at; (at = lines.find(out.path())) != std::string::npos;)
      lines.replace(at, out.path().size(), "OUT");
    std::map<std::string, std::vector<std::uint8_t>> files;
    // Whole files are compared and not just sizes, so the encoded bytes may not depend on the
    // number of jobs.
    for (const std::string& name : Tree(out.path())) files[name] = ReadBytes(out / name);
    if (expectedOut.empty()) {
      expectedOut = lines;
      expectedFiles = files;
      // Refused pictures are logged too, so there are 12 lines for 7 files.
      EXPECT_EQ(Lines(lines).size(), 12u);
      EXPECT_EQ(files.size(), 7u);
    } else {
      EXPECT_EQ(lines, expectedOut);
      EXPECT_TRUE(files == expectedFiles);
    }
  }
}

TEST_F(BatchCli, ProgressGoesToATerminalOnly) {
  WriteJpeg(src_ + "/a.jpg", 64, 48);
  WriteJpeg(src_ + "/b.jpg", 64, 48);
  // A pseudo-terminal stands in for a real one: the program is given the slave end, and the test
  // reads from the master what would be on the screen. O_NOCTTY keeps it from becoming the
  // controlling terminal of the test process.
  const int master = posix_openpt(O_RDWR | O_NOCTTY);
  // Some environments offer no pseudo-terminals; the test is then skipped instead of failing.
  if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) GTEST_SKIP() << "no pseudo-terminal";
  const int slave = open(ptsname(master), O_RDWR | O_NOCTTY);
  ASSERT_GE(slave, 0);
  const RunResult r = RunProgram(kProgram, {src_}, {}, slave);
  // Must come before the reading. While the test itself held the slave open, read on the master
  // would wait for more output instead of ending.
  close(slave);
  std::string screen;
  char buffer[4096];
  // Once the last slave is closed, read gives 0 or, on Linux, an error; either one ends the loop.
  for (ssize_t got; (got = read(master, buffer, sizeof buffer)) > 0;) screen.append(buffer, got);
  close(master);

  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(Lines(r.out).size(), 2u);  // the log alone on standard output
  EXPECT_NE(screen.find("2/2"), std::string::npos) << screen;
  // The counter is wiped at the end, so the terminal is left clean.
  EXPECT_EQ(screen.substr(screen.size() - 4), "\r\033[K");
}

// Needs no folders, so it uses TEST without the fixture.
TEST(BatchCliInfo, HelpAndVersion) {
  const RunResult help = RunProgram(kProgram, {"--help"});
  EXPECT_EQ(help.status, 0);
  // Only the first line of the help is fixed; the text below it can change without touching this
  // test.
  EXPECT_EQ(help.out.rfind("Usage: kelvaro-batch [RULE] [NAMING] [OPTION...] PATH...\n", 0), 0u);
  EXPECT_EQ(help.err, "");
  const RunResult version = RunProgram(kProgram, {"--version"});
  EXPECT_EQ(version.status, 0);
  // KELVARO_VERSION must be a string literal, since it is joined to its neighbours at compile
  // time.
  EXPECT_EQ(version.out, "kelvaro-batch " KELVARO_VERSION "\n");
}

}  // namespace
}  // namespace kelvaro::testing
