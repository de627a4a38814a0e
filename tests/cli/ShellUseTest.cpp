// kelvaro-batch as a shell user meets it: names that hold control bytes,
// --keep-going past paths that cannot be read, the library's words in its
// errors and warnings, --dry-run, and the counter on a terminal.
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <ostream>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "CliTestSupport.h"

namespace kelvaro::testing {
namespace {

const std::string kProgram = KELVARO_BATCH;
const std::string kFaulty = KELVARO_BATCH_FAULTY;

std::string Written(const std::string& src, const std::string& dest) {
  return "缩略图生成:" + src + "-->" + dest;
}

std::string Text(const std::vector<std::uint8_t>& bytes) { return {bytes.begin(), bytes.end()}; }

// Whether the text holds what a terminal acts on: C0 controls but the line
// end, DEL, and the C1 controls U+0080 to U+009F; or a byte outside UTF-8.
bool HasRawControl(const std::string& text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if ((c < 0x20 && c != '\n') || c == 0x7F) return true;
    if (c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) < 0xA0) return true;
    if (c == 0xFF || c == 0xE9) return true;  // the bytes of the names below that are not UTF-8
  }
  return false;
}

// What djpeg writes on standard error for the file: the library's words for
// its error or its first warning, without the line end; empty without djpeg.
std::string DjpegWords(const std::string& path) {
  if (!OnPath("djpeg")) return {};
  const RunResult r = RunProgram("/bin/sh", {"-c", "djpeg \"$1\" 2>&1 >/dev/null | head -n 1", "sh", path});
  std::string words = r.out;
  while (!words.empty() && words.back() == '\n') words.pop_back();
  return words;
}

// --- Names.

struct NameCase {
  const char* name;
  std::string file;  // a name with a byte that must not reach the terminal raw
};

void PrintTo(const NameCase& c, std::ostream* os) { *os << c.name; }

class EscapedNames : public ::testing::TestWithParam<NameCase> {};

TEST_P(EscapedNames, ForgeNoLineAndAreRecoveredFromTheLogAndTheErrorLine) {
  const NameCase& c = GetParam();
  TempDir root;
  const std::string src = root / "src", out = root / "out";
  MakeFolder(src);
  MakeFolder(out);
  const std::string good = src + "/" + c.file + ".jpg";
  const std::string bad = src + "/" + c.file + "-bad.jpg";
  WriteJpeg(good, 64, 48);
  WriteText(bad, "not a JPEG file\n");

  for (const char* jobs : {"-j1", "-j4"}) {
    SCOPED_TRACE(jobs);
    const RunResult r = RunProgram(kProgram, {jobs, "-k", "--out", out, bad, good});
    EXPECT_EQ(r.status, 1);
    EXPECT_FALSE(HasRawControl(r.out)) << r.out;
    EXPECT_FALSE(HasRawControl(r.err)) << r.err;
    // One log line, one error line and the summary: no line forged.
    const std::vector<std::string> log = Lines(r.out), errors = Lines(r.err);
    ASSERT_EQ(log.size(), 1u) << r.out;
    ASSERT_EQ(errors.size(), 2u) << r.err;
    EXPECT_EQ(Unescaped(log[0]), Written(good, out + "/" + c.file + ".jpg"));
    EXPECT_EQ(Unescaped(errors[0]),
              "kelvaro-batch: " + bad + ": JPEG error #53 (Not a JPEG file: starts with 0x6e 0x6f).");
    EXPECT_EQ(errors[1], "1 written, 0 refused, 1 failed");
    EXPECT_EQ(Text(ReadBytes(out + "/" + c.file + ".jpg")).substr(0, 2), "\xFF\xD8");
  }
}

INSTANTIATE_TEST_SUITE_P(
    Names, EscapedNames,
    ::testing::Values(NameCase{"newline", "two\n缩略图生成:forged"}, NameCase{"tab", "a\tb"},
                      NameCase{"escape_sequence", "e\x1B]0;title\x07\x1B[2J"},
                      NameCase{"backslash", "back\\nslash\\xE9"},
                      NameCase{"invalid_utf8", "caf\xE9 \xFF"},
                      NameCase{"c1_csi", "c\xC2\x9B" "2J"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(EscapedNames, AlsoInARefusal) {
  TempDir root;
  const std::string missing = root / "gone\n\x1B[31mred";
  const RunResult r = RunProgram(kProgram, {missing});
  EXPECT_EQ(r.status, 2);
  ASSERT_EQ(Lines(r.err).size(), 1u) << r.err;
  EXPECT_FALSE(HasRawControl(r.err));
  EXPECT_EQ(Unescaped(Lines(r.err)[0]), "kelvaro-batch: " + missing + ": No such file or directory");
  // A misuse keeps its hint on a line of its own.
  const RunResult misuse = RunProgram(kProgram, {"--bogus\nline", "x"});
  EXPECT_EQ(misuse.status, 2);
  EXPECT_EQ(Lines(misuse.err),
            (std::vector<std::string>{"kelvaro-batch: unknown option '--bogus\\nline'",
                                      "Try 'kelvaro-batch --help' for more information."}));
}

// --- --keep-going past what cannot be read.

TEST(KeepGoing, GoesOnPastAPathOrAListedPathThatCannotBeRead) {
  TempDir root;
  const std::string src = root / "src", out = root / "out";
  MakeFolder(src);
  MakeFolder(out);
  WriteJpeg(src + "/a.jpg", 64, 48);
  WriteJpeg(src + "/b.jpg", 64, 48);
  const std::string missing = root / "missing.jpg";
  WriteText(root / "list", src + "/b.jpg\n" + missing + "\n/dev/null\n");

  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::vector<std::string> errors;  // without -k: only the first, status 2
    std::vector<std::string> made;
  };
  const Case cases[] = {
      {"a missing PATH between two",
       {src + "/a.jpg", missing, src + "/b.jpg"},
       {"kelvaro-batch: " + missing + ": No such file or directory"},
       {"a.jpg", "b.jpg"}},
      {"listed entries missing and not a file",
       {"--files-from", root / "list", src + "/a.jpg"},
       {"kelvaro-batch: " + missing + ": No such file or directory",
        "kelvaro-batch: /dev/null: neither a file nor a folder"},
       {"a.jpg", "b.jpg"}},
      {"nothing readable at all", {missing}, {"kelvaro-batch: " + missing + ": No such file or directory"}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const std::string& name : Tree(out)) unlink((out + "/" + name).c_str());
    std::vector<std::string> args = {"--out", out};
    args.insert(args.end(), c.args.begin(), c.args.end());

    const RunResult refused = RunProgram(kProgram, args);
    EXPECT_EQ(refused.status, 2);
    EXPECT_EQ(Lines(refused.err), std::vector<std::string>{c.errors.front()});
    EXPECT_EQ(Tree(out).size(), 0u);

    args.insert(args.begin(), "-k");
    const RunResult r = RunProgram(kProgram, args);
    EXPECT_EQ(r.status, 1);
    std::vector<std::string> errors = c.errors;
    errors.push_back(std::to_string(c.made.size()) + " written, 0 refused, " +
                     std::to_string(c.errors.size()) + " failed");
    EXPECT_EQ(Lines(r.err), errors);
    EXPECT_EQ(Lines(r.out).size(), c.made.size());
    EXPECT_EQ(Tree(out), c.made);
  }
}

// --- The library's words.

// A small file with one byte changed.
std::string Patched(const std::string& file, std::size_t at, unsigned char value) {
  std::string bytes = Text(ReadBytes(file));
  bytes.at(at) = static_cast<char>(value);
  return bytes;
}

TEST(LibraryWords, FollowTheCodeAsDjpegWordsThem) {
  if (!OnPath("djpeg")) GTEST_SKIP() << "no djpeg";
  TempDir root;
  const std::string good = root / "good.jpg";
  WriteJpeg(good, 64, 48);
  const std::string bytes = Text(ReadBytes(good));
  const std::size_t sof = bytes.find("\xFF\xC0");
  ASSERT_NE(sof, std::string::npos);
  struct Case {
    const char* name;
    std::string bytes;
    int code;
  };
  const Case cases[] = {
      {"not a JPEG file", "no JPEG\n", 53},
      {"no image", std::string("\xFF\xD8\xFF\xD9", 4), 51},
      {"12-bit samples", Patched(good, sof + 4, 12), 15},
      {"sampling factor 5", Patched(good, sof + 11, 0x55), 18},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string file = root / "x.jpg";
    WriteText(file, c.bytes);
    const std::string words = DjpegWords(file);
    ASSERT_FALSE(words.empty());
    MakeFolder(root / "out");
    const RunResult made = RunProgram(kProgram, {"--out", root / "out", file});
    EXPECT_EQ(made.status, 1);
    EXPECT_EQ(made.err, "kelvaro-batch: " + file + ": JPEG error #" + std::to_string(c.code) + " (" +
                            words + ").\n");
    EXPECT_EQ(Tree(root / "out").size(), 0u);
  }
}

// --- Warnings.

TEST(LibraryWarnings, APictureMadeWithAWarningSaysSoOnceAndSucceeds) {
  if (!OnPath("djpeg")) GTEST_SKIP() << "no djpeg";
  TempDir root;
  const std::string whole = root / "whole.jpg";
  WriteJpeg(whole, 320, 240);
  const std::string bytes = Text(ReadBytes(whole));
  const std::size_t sos = bytes.find("\xFF\xDA");
  ASSERT_NE(sos, std::string::npos);
  MakeFolder(root / "src");
  // Cut short inside its data, and three stray bytes before the scan.
  const std::string cut = root / "src/cut.jpg", stray = root / "src/stray.jpg";
  WriteText(cut, bytes.substr(0, sos + (bytes.size() - sos) / 2));
  WriteText(stray, bytes.substr(0, sos) + std::string(3, '\0') + bytes.substr(sos));
  const std::string cutWords = DjpegWords(cut), strayWords = DjpegWords(stray);
  EXPECT_EQ(cutWords, "Premature end of JPEG file");
  EXPECT_EQ(strayWords, "Corrupt JPEG data: 3 extraneous bytes before marker 0xda");

  for (const char* jobs : {"-j1", "-j4"}) {
    SCOPED_TRACE(jobs);
    MakeFolder(root / "out");
    const RunResult made = RunProgram(kProgram, {jobs, "--out", root / "out", root / "src"});
    EXPECT_EQ(made.status, 0);
    EXPECT_EQ(Lines(made.out), (std::vector<std::string>{Written(cut, root / "out/cut.jpg"),
                                                         Written(stray, root / "out/stray.jpg")}));
    EXPECT_EQ(Lines(made.err),
              (std::vector<std::string>{"kelvaro-batch: " + cut + ": warning: " + cutWords,
                                        "kelvaro-batch: " + stray + ": warning: " + strayWords}));
    EXPECT_EQ(ReadJpegSize(root / "out/cut.jpg").width, 160);
  }
  // A whole picture says nothing.
  const RunResult clean = RunProgram(kProgram, {"--prefix", "t", whole});
  EXPECT_EQ(clean.status, 0);
  EXPECT_EQ(clean.err, "");
}

// --- Dry run.

TEST(DryRun, PrintsTheLinesOfTheRunAndWritesNothing) {
  TempDir root;
  const std::string src = root / "src";
  MakeFolder(src + "/sub");
  WriteJpeg(src + "/a.jpg", 160, 120);
  WriteJpeg(src + "/b.jpg", 40, 30);  // refused under --height 60
  WriteJpeg(src + "/sub/c.jpg", 200, 100);
  WriteText(src + "/sub/d.jpg", "not a JPEG file\n");
  // Its data cut short: decoding it would warn; its headers are whole.
  WriteJpeg(root / "whole.jpg", 320, 240);
  const std::string bytes = Text(ReadBytes(root / "whole.jpg"));
  WriteText(src + "/e.jpg", bytes.substr(0, bytes.size() * 2 / 3));
  MakeFolder(root / "out");
  // A thumbnail of an earlier run there already, for --skip-existing.
  const auto earlierThumbnail = [&] {
    ASSERT_EQ(RunProgram(kProgram, {"--fit", "8x8", "--out", root / "out", src + "/a.jpg"}).status, 0);
  };
  earlierThumbnail();

  for (const std::vector<std::string>& options :
       {std::vector<std::string>{"--height", "60", "-r", "-k", src},
        std::vector<std::string>{"--height", "60", "-r", "-k", "--out", root / "out", src},
        std::vector<std::string>{"--height", "60", "-r", "-k", "--skip-existing", "--out", root / "out", src}}) {
    SCOPED_TRACE(std::to_string(options.size()) + " arguments");
    const std::vector<std::string> before = Tree(root.path());
    const std::vector<std::uint8_t> existing = ReadBytes(root / "out/a.jpg");
    std::vector<std::string> dry = options;
    dry.insert(dry.begin(), "--dry-run");
    const RunResult planned = RunProgram(kProgram, dry);
    EXPECT_EQ(Tree(root.path()), before) << "a dry run writes nothing, no folder either";
    EXPECT_EQ(ReadBytes(root / "out/a.jpg"), existing);
    dry[0] = "-n";
    const RunResult shortForm = RunProgram(kProgram, dry);
    EXPECT_EQ(shortForm.out, planned.out);
    // No picture is read whole: the faulty program fails any that is.
    setenv("KELVARO_TEST_HEADERS_ONLY", "1", 1);
    const RunResult headersOnly = RunProgram(kFaulty, dry);
    unsetenv("KELVARO_TEST_HEADERS_ONLY");
    EXPECT_EQ(headersOnly.out, planned.out);
    EXPECT_EQ(headersOnly.err, planned.err);

    // The real run prints the same lines, but for the warning of a decode.
    const RunResult real = RunProgram(kProgram, options);
    EXPECT_EQ(planned.status, real.status);
    EXPECT_EQ(planned.out, real.out);
    std::vector<std::string> realErrors;
    for (const std::string& line : Lines(real.err))
      if (line.find(": warning: ") == std::string::npos) realErrors.push_back(line);
    // The summary tells what the run would do.
    ASSERT_FALSE(realErrors.empty());
    realErrors.back() = std::regex_replace(
        realErrors.back(), std::regex("^(\\d+) written, (\\d+) refused, "),
        "would write $1, would refuse $2, ");
    realErrors.back() = std::regex_replace(realErrors.back(), std::regex(", (\\d+) skipped$"), ", would skip $1");
    EXPECT_EQ(Lines(planned.err), realErrors);
    EXPECT_NE(real.err.find("e.jpg: warning: Premature end of JPEG file"), std::string::npos) << real.err;
    EXPECT_NE(Tree(root.path()), before);
    // Back to the start for the next options.
    for (const char* made :
         {"src/tba.jpg", "src/sub/tbc.jpg", "src/tbe.jpg", "out/sub/c.jpg", "out/e.jpg", "out/sub"})
      ::remove((root / made).c_str());
    earlierThumbnail();
    ASSERT_EQ(Tree(root.path()), before);
  }
}

// --- Other programs' files.

// An orientation stored as a LONG or SLONG, as some cameras and tools write
// it, is honoured as exiftool and other readers honour it.
TEST(OtherProgramsFiles, AutoOrientTakesALongOrSlongOrientation) {
  TempDir root;
  MakeFolder(root / "out");
  for (const bool bigEndian : {false, true})
    for (const int type : {3, 4, 9}) {
      SCOPED_TRACE((bigEndian ? "MM type " : "II type ") + std::to_string(type));
      const std::string src = root / "a.jpg";
      WriteJpeg(src, 160, 120, JpegOptions{.orientation = 6, .bigEndian = bigEndian, .orientationType = type});
      if (OnPath("exiftool")) {
        const RunResult said = RunProgram("/usr/bin/env", {"exiftool", "-n", "-s3", "-Orientation", src});
        EXPECT_EQ(said.out, "6\n");
      }
      const RunResult r = RunProgram(kProgram, {"--auto-orient", "--rate", "50", "--out", root / "out", src});
      EXPECT_EQ(r.status, 0) << r.err;
      const JpegSize size = ReadJpegSize(root / "out/a.jpg");
      EXPECT_EQ(size.width, 60);  // turned a quarter: 120 x 160, halved
      EXPECT_EQ(size.height, 80);
    }
}

// --- The counter on a terminal.

TEST(Counter, OnATerminalShowsTheRateAndTheTimeLeft) {
  const int master = posix_openpt(O_RDWR | O_NOCTTY);
  if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) GTEST_SKIP() << "no pseudo-terminal";
  const int slave = open(ptsname(master), O_RDWR | O_NOCTTY);
  ASSERT_GE(slave, 0);
  TempDir root;
  MakeFolder(root / "src");
  for (const char* name : {"a.jpg", "b.jpg", "c.jpg", "d.jpg"}) WriteJpeg(root / "src/" + name, 64, 48);
  // Each picture takes a while, so that the rate is measured over time.
  setenv("KELVARO_TEST_LOAD_DELAY_MS", "150", 1);
  const RunResult r = RunProgram(kFaulty, {"-j1", root / "src"}, {}, slave);
  unsetenv("KELVARO_TEST_LOAD_DELAY_MS");
  close(slave);
  std::string screen;
  char buffer[4096];
  for (;;) {
    pollfd p{master, POLLIN, 0};
    if (poll(&p, 1, 100) <= 0) break;
    const ssize_t n = read(master, buffer, sizeof buffer);
    if (n <= 0) break;
    screen.append(buffer, static_cast<std::size_t>(n));
  }
  close(master);
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(screen.find("kelvaro-batch: 0/4 (0%)"), std::string::npos) << screen;
  // About 6.7 pictures a second, so the last two take 0:00 left or so.
  const std::regex withRate(R"(kelvaro-batch: 2/4 \(50%\) [0-9]+\.[0-9]/s, 0:0[0-9] left)");
  EXPECT_TRUE(std::regex_search(screen, withRate)) << screen;
  EXPECT_NE(screen.find("\r\x1B[K"), std::string::npos) << "the counter is removed at the end";

  // Not a terminal: no counter at all.
  const RunResult piped = RunProgram(kProgram, {"-j1", "--prefix", "x", root / "src"});
  EXPECT_EQ(piped.status, 0);
  EXPECT_EQ(piped.err, "");
}

}  // namespace
}  // namespace kelvaro::testing
