/*
 * Exercises the path from the user's settings to written thumbnails: the checks made before a run,
 * the command for one picture, the batch command, and the writer both depend on. Pictures live in
 * a fake store as texts such as "1600 1200", width then height, so a test reads the size of a
 * result straight from its content. Recorders stand in for the log, the message boxes and the
 * progress bar. Settings gives a baseline that passes the checks when it has entries, and a test
 * changes just the fields it is about. Refused settings show a message, while failures during a
 * run arrive as exceptions.
 */
#include "engine/Generation.h"

#include <gtest/gtest.h>


#include <atomic>
#include <filesystem>

#include "FakePictureIo.h"
#include "engine/Error.h"
#include "engine/ThumbnailWriter.h"

namespace kelvaro {
namespace {

using testing::FakePictureIo;
using testing::RecordingLog;
using testing::RecordingMessages;
using testing::RecordingProgress;
namespace fs = std::filesystem;

// Nothing is selected here, so a test of the single command must set selected itself. With these
// values /photos/a.jpg becomes /photos/tba.jpg at half size.
GenerationSettings Settings(std::vector<std::string> entries) {
  GenerationSettings s;
  s.request = {SizeRule::ByRate, 50, 0, 0};
  s.naming = NamingRule::PrefixInSourceFolder;
  s.prefix = "tb";
  s.treePath = "/photos";
  s.listFolder = "/photos";
  s.entries = std::move(entries);
  return s;
}

struct CheckCase {
  const char* name;
  bool hasEntries;
  NamingRule naming;
  const char* prefix;
  const char* custom;
  const char* message;  // nullptr: passes
};

// GoogleTest finds this overload by argument lookup and prints the case's name when a row fails,
// instead of the bytes of the struct.
void PrintTo(const CheckCase& c, std::ostream* os) { *os << c.name; }

class PreChecks : public ::testing::TestWithParam<CheckCase> {};

TEST_P(PreChecks, ShowAtMostOneMessageInOrder) {
  const CheckCase& c = GetParam();
  GenerationSettings s = Settings(c.hasEntries ? std::vector<std::string>{"a.jpg"}
                                               : std::vector<std::string>{});
  s.naming = c.naming;
  s.prefix = c.prefix;
  s.customFolder = c.custom;
  RecordingMessages messages;
  EXPECT_EQ(CheckSettings(s, messages), c.message == nullptr);
  if (c.message) {
    // Comparing the whole list also proves that no second message followed the first.
    EXPECT_EQ(messages.shown, std::vector<std::string>{c.message});
  } else {
    EXPECT_TRUE(messages.shown.empty());
  }
}

constexpr NamingRule kPrefix = NamingRule::PrefixInSourceFolder;
constexpr NamingRule kFolder = NamingRule::KeepNameInFolder;

// Rows with two faults fix the order of the checks: the empty list comes first, then the prefix,
// then the folder. The prefix is judged under the prefix rule alone, but a custom folder equal to
// the source is refused under both rules. A blank custom folder is an error only when the folder
// rule needs one.
INSTANTIATE_TEST_SUITE_P(
    Table, PreChecks,
    ::testing::Values(
        CheckCase{"empty list comes first", false, kFolder, "", "", "没有任何jpg图片需要生成缩略图!"},
        CheckCase{"blank prefix", true, kPrefix, "  ", "", "保存于同目录下，请输入前缀以区分原图!"},
        CheckCase{"empty prefix before same folder", true, kPrefix, "", "/photos",
                  "保存于同目录下，请输入前缀以区分原图!"},
        CheckCase{"prefix is a slash", true, kPrefix, "/", "", "前缀不能包含“/”!"},
        CheckCase{"prefix names this folder", true, kPrefix, " ./", "", "前缀不能包含“/”!"},
        CheckCase{"prefix names a subfolder", true, kPrefix, "k/", "", "前缀不能包含“/”!"},
        CheckCase{"slash prefix before same folder", true, kPrefix, "k/", "/photos",
                  "前缀不能包含“/”!"},
        CheckCase{"slash prefix ignored under the folder rule", true, kFolder, "k/", "/thumbs",
                  nullptr},
        CheckCase{"no custom folder", true, kFolder, "tb", " ", "请选择保存目录!"},
        CheckCase{"same folder under the folder rule", true, kFolder, "tb", "/photos",
                  "源目录和目标目录相同!"},
        CheckCase{"same folder under the prefix rule", true, kPrefix, "tb", "/photos",
                  "源目录和目标目录相同!"},
        CheckCase{"same folder in other letter case", true, kFolder, "tb", "/PHOTOS",
                  "源目录和目标目录相同!"},
        CheckCase{"same folder with blanks around", true, kFolder, "tb", " /photos ",
                  "源目录和目标目录相同!"},
        CheckCase{"other folder", true, kFolder, "tb", "/thumbs", nullptr},
        CheckCase{"prefix rule with no folder", true, kPrefix, "tb", "", nullptr}));

// Uses real folders, because links and dot segments can be resolved only on disk. A plain TEST may
// share the name PreChecks with the fixture above, as the parameterised suite is registered as
// Table/PreChecks.
TEST(PreChecks, SameFolderSpelledOtherwiseOnDisk) {
  const fs::path root = fs::temp_directory_path() / ("kelvaro_same_" + std::to_string(getpid()));
  fs::remove_all(root);
  fs::create_directories(root / "photos");
  fs::create_directories(root / "other");
  fs::create_directory_symlink(root / "photos", root / "link");
  const std::string photos = (root / "photos").string();
  // Four spellings of one folder: through a link, with a trailing dot, by way of a sibling and
  // back, and with a trailing slash. A comparison of the texts alone would take them for different
  // folders.
  for (const std::string& custom :
       {(root / "link").string(), (root / "photos" / ".").string(),
        (root / "other" / ".." / "photos").string(), photos + "/"}) {
    for (NamingRule rule : {kPrefix, kFolder}) {
      GenerationSettings s = Settings({"a.jpg"});
      s.listFolder = s.treePath = photos;
      s.naming = rule;
      s.customFolder = custom;
      RecordingMessages messages;
      EXPECT_FALSE(CheckSettings(s, messages)) << custom;
      EXPECT_EQ(messages.shown, std::vector<std::string>{"源目录和目标目录相同!"});
    }
  }
  EXPECT_FALSE(IsSameFolder((root / "other").string(), photos));
  // A folder that does not exist counts as different and raises no error.
  EXPECT_FALSE(IsSameFolder((root / "missing").string(), photos));
  fs::remove_all(root);
}

TEST(SingleCommand, MakesTheSelectedPicture) {
  FakePictureIo io;
  io.put("/photos/a.jpg", "1600 1200");
  io.put("/photos/b.jpg", "100 100");
  GenerationSettings s = Settings({"a.jpg", "b.jpg"});
  // An index into entries, so a.jpg is made and b.jpg must stay untouched.
  s.selected = 0;
  RecordingLog log;
  RecordingMessages messages;
  // Left over from an earlier run; the exact comparison of the lines below fails if the command
  // does not clear it.
  log.append("old line");
  RunSingle(s, io, log, messages);
  EXPECT_EQ(log.clears, 1);
  EXPECT_EQ(log.lines, std::vector<std::string>{
                           "缩略图生成:/photos/a.jpg-->/photos/tba.jpg"});
  EXPECT_EQ(io.content("/photos/tba.jpg"), "800 600");
  EXPECT_FALSE(io.exists("/photos/tbb.jpg"));
}

TEST(SingleCommand, RefusesWithoutSelectionAfterTheChecks) {
  FakePictureIo io;
  RecordingLog log;
  RecordingMessages messages;
  RunSingle(Settings({"a.jpg"}), io, log, messages);
  EXPECT_EQ(messages.shown, std::vector<std::string>{"未选择jpg文件!"});
  messages.shown.clear();
  // Both faults are present now, no entries and no selection. The message about the empty list
  // wins, which shows that the general checks run before the one for the selection.
  RunSingle(Settings({}), io, log, messages);
  EXPECT_EQ(messages.shown, std::vector<std::string>{"没有任何jpg图片需要生成缩略图!"});
  EXPECT_TRUE(io.events().empty());
}

TEST(SingleCommand, RuleZeroMakesNothing) {
  FakePictureIo io;
  io.put("/photos/a.jpg", "1600 1200");
  GenerationSettings s = Settings({"a.jpg"});
  s.selected = 0;
  // The default request carries rule zero, which asks for no size at all; the picture is not even
  // opened.
  s.request = {};
  RecordingLog log;
  RecordingMessages messages;
  RunSingle(s, io, log, messages);
  EXPECT_TRUE(log.lines.empty());
  EXPECT_TRUE(io.events().empty());
}

TEST(SingleCommand, ReservesThePictureInTheBudget) {
  // "W H need": the picture needs 101 bytes of a budget of 100 and fails
  // before it is drawn; without a budget it is made.
  FakePictureIo io;
  io.put("/photos/a.jpg", "400 300 101");
  GenerationSettings s = Settings({"a.jpg"});
  s.selected = 0;
  RecordingLog log;
  RecordingMessages messages;
  MemoryBudget budget(100);
  // Written out instead of EXPECT_THROW so that the text of the error can be checked as well.
  try {
    RunSingle(s, io, log, messages, &budget);
    FAIL() << "no error";
  } catch (const Error& e) {
    EXPECT_STREQ(e.what(), "Out of memory");
  }
  EXPECT_FALSE(io.exists("/photos/tba.jpg"));
  EXPECT_TRUE(log.lines.empty());
  // The same settings without a budget succeed, so the failure above came from the reservation and
  // not from the picture.
  RunSingle(s, io, log, messages);
  EXPECT_EQ(io.content("/photos/tba.jpg"), "200 150");
}

// Ten entries, three of which would not shrink.
GenerationSettings TenEntries(FakePictureIo& io) {
  std::vector<std::string> entries;
  for (int i = 0; i < 10; ++i) {
    const std::string name = "p" + std::to_string(i) + ".jpg";
    // Entries 1, 4 and 7 are 40 high, already below the height of 50 asked for, and are refused.
    // The others shrink to 400 * 50 / 300 = 66.7, rounded to 67, by 50.
    io.put("/photos/" + name, i % 3 == 1 ? "40 40" : "400 300");
    entries.push_back(name);
  }
  GenerationSettings s = Settings(entries);
  s.request = {SizeRule::ByHeight, 0, 50, 0};
  return s;
}

TEST(BatchCommand, LogsEveryPictureAndAdvancesForRefusedOnes) {
  FakePictureIo io;
  const GenerationSettings s = TenEntries(io);
  RecordingLog log;
  RecordingMessages messages;
  RecordingProgress progress;
  RunBatch(s, io, log, messages, progress);
  // ASSERT ends the test here on a wrong count; the loop below would otherwise index past the end
  // of the lines.
  ASSERT_EQ(log.lines.size(), 10u);
  int refused = 0;
  for (int i = 0; i < 10; ++i) {
    const std::string src = "/photos/p" + std::to_string(i) + ".jpg";
    if (i % 3 == 1) {
      ++refused;
      EXPECT_EQ(log.lines[i], RefusedLine(src));
    } else {
      EXPECT_EQ(log.lines[i], WrittenLine(src, "/photos/tbp" + std::to_string(i) + ".jpg"));
      EXPECT_EQ(io.content("/photos/tbp" + std::to_string(i) + ".jpg"), "67 50");
    }
  }
  EXPECT_EQ(refused, 3);
  EXPECT_EQ(progress.max, 10);
  // The start at 0 and then one step for each of the ten pictures, refused ones included, so the
  // bar still reaches its maximum.
  EXPECT_EQ(progress.positions, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
  EXPECT_FALSE(progress.visible);

  // A second run starts the bar at 0 again and clears the log.
  progress.positions.clear();
  // The thumbnails of the first run are already there and are made again. Ten lines and not twenty
  // show that the log was cleared.
  RunBatch(s, io, log, messages, progress);
  EXPECT_EQ(progress.positions.front(), 0);
  EXPECT_EQ(log.lines.size(), 10u);
  EXPECT_TRUE(messages.shown.empty());
}

TEST(BatchCommand, FirstErrorEndsTheRunAndLeavesTheBar) {
  FakePictureIo io;
  std::vector<std::string> entries;
  for (int i = 0; i < 8; ++i) {
    const std::string name = "p" + std::to_string(i) + ".jpg";
    // The fifth picture cannot be decoded, so the run ends with four pictures logged and the bar
    // standing at 4, still visible.
    io.put("/photos/" + name, i == 4 ? "bad" : "400 300");
    entries.push_back(name);
  }
  RecordingLog log;
  RecordingMessages messages;
  RecordingProgress progress;
  try {
    RunBatch(Settings(entries), io, log, messages, progress);
    FAIL() << "no error";
  } catch (const Error& e) {
    EXPECT_STREQ(e.what(), "JPEG error #53");
  }
  EXPECT_EQ(log.lines.size(), 4u);
  EXPECT_TRUE(progress.visible);
  EXPECT_EQ(progress.position, 4);
  for (int i = 4; i < 8; ++i) EXPECT_FALSE(io.exists("/photos/tbp" + std::to_string(i) + ".jpg"));
}

TEST(BatchCommand, RuleZeroShowsTheBarWithoutMovingIt) {
  FakePictureIo io;
  GenerationSettings s = TenEntries(io);
  s.request = {};
  RecordingLog log;
  RecordingMessages messages;
  RecordingProgress progress;
  RunBatch(s, io, log, messages, progress);
  // The single 0 comes from setting the bar up; no picture advances it, and it is hidden again at
  // the end.
  EXPECT_EQ(progress.positions, std::vector<int>{0});
  EXPECT_FALSE(progress.visible);
  EXPECT_TRUE(log.lines.empty());
  EXPECT_TRUE(io.events().empty());
}

TEST(BatchCommand, RefusedPreCheckTouchesNothing) {
  FakePictureIo io;
  GenerationSettings s = TenEntries(io);
  s.prefix = " ";
  RecordingLog log;
  RecordingMessages messages;
  RecordingProgress progress;
  RunBatch(s, io, log, messages, progress);
  // The log is cleared before the settings are checked, so a refused run still empties it, while
  // the bar and the pictures are left alone.
  EXPECT_EQ(log.clears, 1);
  EXPECT_EQ(messages.shown.size(), 1u);
  EXPECT_TRUE(progress.positions.empty());
  EXPECT_TRUE(io.events().empty());
}

// A stop raised when the progress reaches `at` (0: before the run).
class StoppingProgress : public RecordingProgress {
 public:
  // Keeps a reference to the flag, so the flag must outlive this object; the tests declare it
  // first. With at 0 the flag is already up before the run begins.
  StoppingProgress(std::atomic<bool>& stop, int at) : stop_(stop), at_(at) {
    if (at == 0) stop = true;
  }
  void advance() override {
    // The base call comes first because it moves position, which the comparison below relies on.
    RecordingProgress::advance();
    if (position == at_) stop_ = true;
  }

 private:
  std::atomic<bool>& stop_;
  int at_;
};

class Stop : public ::testing::TestWithParam<unsigned> {};

// The stop ends the batch with one line counting the pictures not made, and
// hides the bar; what was written before it stays, nothing after it is made.
TEST_P(Stop, EndsTheBatchWithTheStopLine) {
  // Before the first picture, part way through, and after the last one, when nothing is left to
  // stop.
  for (int at : {0, 2, 5}) {
    SCOPED_TRACE(at);
    FakePictureIo io;
    std::vector<std::string> entries;
    for (char c = 'a'; c <= 'e'; ++c) {
      entries.push_back(std::string(1, c) + ".jpg");
      io.put("/photos/" + entries.back(), "100 80");
    }
    RecordingLog log;
    RecordingMessages messages;
    std::atomic<bool> stop{false};
    StoppingProgress progress(stop, at);
    BatchOptions options;
    options.jobs = GetParam();
    // Set to the job count so that the number of threads does not depend on the machine running
    // the test.
    options.processors = GetParam();
    options.stop = &stop;
    RunBatch(Settings(entries), io, log, messages, progress, options);
    // Stopped after the last picture: no stop line.
    const std::size_t made = static_cast<std::size_t>(at == 5 ? 5 : at);
    // With at 2 there are two written lines and the stop line, three in total; with at 5 there are
    // five written lines and no more.
    ASSERT_EQ(log.lines.size(), made + (at == 5 ? 0 : 1));
    for (std::size_t i = 0; i < made; ++i) EXPECT_TRUE(io.exists("/photos/tb" + entries[i]));
    for (std::size_t i = made; i < entries.size(); ++i)
      EXPECT_FALSE(io.exists("/photos/tb" + entries[i]));
    if (at != 5) {
      // For at 2 this reads 5 - 2 = 3 pictures left, for at 0 all 5.
      EXPECT_EQ(log.lines.back(), "已停止:剩余" + std::to_string(5 - made) + "张图片未生成");
    }
    EXPECT_FALSE(progress.visible);
    EXPECT_TRUE(messages.shown.empty());
  }
}

// One job and four must give the same result: work begun ahead by other threads may not show up as
// files or lines after the stop.
INSTANTIATE_TEST_SUITE_P(Jobs, Stop, ::testing::Values(1u, 4u));

// A draw cut short by the stop is neither a failure nor written; an error is
// still an error when a stop comes after it.
TEST(Stop, TheSingleCommandWritesNothing) {
  FakePictureIo io;
  io.put("/photos/a.jpg", "100 80");
  GenerationSettings s = Settings({"a.jpg"});
  s.selected = 0;
  RecordingLog log;
  RecordingMessages messages;
  std::atomic<bool> stop{true};
  RunSingle(s, io, log, messages, nullptr, false, &stop);
  // A stop is reported as a log line, not as an exception, and counts the one picture that was not
  // made.
  EXPECT_EQ(log.lines, std::vector<std::string>{StoppedLine(1)});
  EXPECT_FALSE(io.exists("/photos/tba.jpg"));
  // With the flag lowered the same call succeeds, so the stopped run left nothing behind that
  // blocks a later one.
  stop = false;
  RunSingle(s, io, log, messages, nullptr, false, &stop);
  EXPECT_TRUE(io.exists("/photos/tba.jpg"));
}

TEST(Writer, ErrorAfterCreateLeavesWhatWasThere) {
  // Encoding fails only for want of memory, after the output was started.
  struct FailingEncode : FakePictureIo {
    std::vector<std::uint8_t> encode(const Raster&) override { throw std::bad_alloc(); }
  };
  // Once without and once with an older file at the output's name: the first must not appear, the
  // second must keep its content.
  for (bool existed : {false, true}) {
    FailingEncode io;
    io.put("/p/a.jpg", "10 10");
    if (existed) io.put("/p/tba.jpg", "older");
    RecordingLog log;
    // The memory error must arrive with its own type, not turned into an Error.
    EXPECT_THROW(MakeThumbnail(io, log, "/p/a.jpg", "/p/tba.jpg", {SizeRule::ByRate, 50, 0, 0}),
                 std::bad_alloc);
    EXPECT_EQ(io.exists("/p/tba.jpg"), existed);
    if (existed) {
      EXPECT_EQ(io.content("/p/tba.jpg"), "older");
    }
    EXPECT_TRUE(log.lines.empty());
  }
}

TEST(Writer, ARasterTooLargeForMemoryIsAnErrorNotACrash) {
  // 65500 x 65500 at rate 100: 12.9 GB of pixels; the request must fail
  // cleanly before anything is filled. The limit is set as on a machine of
  // 8 GB, so that a large machine tries it too.
  const std::size_t machineLimit = RasterLimit();
  // The limit outlives this test, so the destructor puts it back however the test is left; later
  // tests would otherwise run with the small one.
  struct Restore {
    std::size_t limit;
    ~Restore() { SetRasterLimit(limit); }
  } restore{machineLimit};
  // At three bytes a pixel, 10 x 100 takes exactly 3000 bytes and is allowed, while 10 x 101 takes
  // 3030 and is not.
  SetRasterLimit(3000);
  EXPECT_NO_THROW(Raster(10, 100));
  EXPECT_THROW(Raster(10, 101), std::bad_alloc);
  // The shift is done in size_t because 2 << 30 does not fit a 32-bit int.
  SetRasterLimit(std::size_t{2} << 30);
  EXPECT_THROW(Raster(65500, 65500), std::bad_alloc);
  FakePictureIo io;
  io.put("/p/huge.jpg", "65500 65500");
  RecordingLog log;
  EXPECT_THROW(MakeThumbnail(io, log, "/p/huge.jpg", "/p/tb.jpg", {SizeRule::ByRate, 100, 0, 0}),
               std::bad_alloc);
  EXPECT_FALSE(io.exists("/p/tb.jpg"));
}

TEST(Writer, ZeroSideBecomesOnePixel) {
  FakePictureIo io;
  io.put("/p/a.jpg", "40 300");
  RecordingLog log;
  MakeThumbnail(io, log, "/p/a.jpg", "/p/tba.jpg", {SizeRule::ByRate, 1, 0, 0});
  // At rate 1 the width of 40 gives 0.4, which rounds to 0 and is raised to 1; the height of 300
  // gives 3.
  EXPECT_EQ(io.content("/p/tba.jpg"), "1 3");
  EXPECT_EQ(log.lines, std::vector<std::string>{WrittenLine("/p/a.jpg", "/p/tba.jpg")});
}

// A photo named like a thumbnail of another listed picture: both commands
// end with an error naming both before anything is written; one of our
// thumbnails there is made again and read, as before.
TEST(BothCommands, RefuseAnotherProgramsFileAtAThumbnailsName) {
  for (bool batch : {true, false}) {
    const std::string listed = batch ? "tbp.jpg" : "TBP.jpg";
    for (bool foreign : {true, false}) {
      SCOPED_TRACE(std::string(batch ? "batch" : "single") + (foreign ? ", a photo" : ", ours"));
      FakePictureIo io;
      io.put("/photos/p.jpg", "400 300");
      io.put("/photos/tbp.jpg", "300 200");
      if (foreign) io.markForeign("/photos/tbp.jpg");
      // Letter case does not hide it where the file system ignores it.
      GenerationSettings s = Settings({"p.jpg", listed});
      // Both spellings now lead to one file, so comparing the names letter by letter would miss
      // the clash.
      if (!batch) io.alias("/photos/TBP.jpg", "/photos/tbp.jpg");
      // Selects p.jpg, whose thumbnail would be named tbp.jpg, the name of the second entry.
      s.selected = 0;
      RecordingLog log;
      RecordingMessages messages;
      RecordingProgress progress;
      std::string error;
      try {
        if (batch) RunBatch(s, io, log, messages, progress);
        else RunSingle(s, io, log, messages);
      } catch (const Error& e) {
        error = e.what();
      }
      EXPECT_TRUE(messages.shown.empty());
      if (foreign) {
        EXPECT_EQ(error, AlsoWrittenText("/photos/" + listed, "/photos/p.jpg") +
                             "; it is not a thumbnail this program made, so it is not replaced");
        EXPECT_TRUE(log.lines.empty());
        EXPECT_EQ(io.content("/photos/tbp.jpg"), "300 200");
        EXPECT_TRUE(io.trashed().empty());
        // rfind with position 0 looks at the start of the text alone, so this says that no event
        // is the creation of a file.
        for (const std::string& e : io.events()) EXPECT_NE(e.rfind("create ", 0), 0u) << e;
      } else {
        EXPECT_EQ(error, "");
        EXPECT_EQ(io.content("/photos/tbp.jpg"), "200 150");
        EXPECT_EQ(log.lines.size(), batch ? 2u : 1u);
        // 100 x 75 is half of the remade 200 x 150. Had the batch read the old 300 x 200 file,
        // this would be 150 x 100, so the order of the entries matters.
        if (batch) EXPECT_EQ(io.content("/photos/tbtbp.jpg"), "100 75");
      }
    }
  }
}

}  // namespace
}  // namespace kelvaro
