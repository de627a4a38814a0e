#include "engine/ParallelBatch.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "FakePictureIo.h"
#include "engine/Batch.h"
#include "engine/Error.h"
#include "engine/ThumbnailWriter.h"

namespace kelvaro {
namespace {

using testing::FakePictureIo;
using testing::RecordingLog;
using testing::RecordingProgress;

struct RunResult {
  std::vector<std::string> lines;
  std::vector<int> positions;
  std::map<std::string, std::string> files;
  std::string error;
  std::vector<std::string> events;
};

// A folder of pictures: most shrink, some are refused, "bad" ones fail.
void Fill(FakePictureIo& io, int count, int badAt = -1) {
  for (int i = 0; i < count; ++i) {
    std::string content = std::to_string(100 + i % 17) + " " + std::to_string(60 + i % 5);
    if (i % 7 == 3) content = "30 20";  // too small for height 40: refused
    if (i == badAt) content = "bad";
    io.put("/in/p" + std::to_string(i) + ".jpg", content);
  }
}

std::vector<PathPair> Items(int count, const std::string& out = "/out/") {
  std::vector<PathPair> items;
  for (int i = 0; i < count; ++i)
    items.push_back({"/in/p" + std::to_string(i) + ".jpg", out + "p" + std::to_string(i) + ".jpg"});
  return items;
}

RunResult Execute(FakePictureIo& io, const std::vector<PathPair>& items, unsigned jobs) {
  RecordingLog log;
  RecordingProgress progress;
  progress.start(static_cast<int>(items.size()));
  RunResult run;
  try {
    BatchOptions options;
    options.jobs = jobs;
    // As many threads as jobs on any machine.
    options.processors = jobs;
    RunThumbnails(items, {SizeRule::ByHeight, 0, 40, 0}, io, log, progress, options);
  } catch (const Error& e) {
    run.error = e.what();
  }
  run.lines = log.lines;
  run.positions = progress.positions;
  for (const PathPair& p : items)
    if (io.exists(p.dest)) run.files[p.dest] = io.content(p.dest);
  run.events = io.events();
  return run;
}

void ExpectSame(const RunResult& a, const RunResult& b) {
  EXPECT_EQ(a.lines, b.lines);
  EXPECT_EQ(a.positions, b.positions);
  EXPECT_EQ(a.files, b.files);
  EXPECT_EQ(a.error, b.error);
}

TEST(ParallelBatch, SameResultsAsOneAtATime) {
  for (unsigned jobs : {2u, 3u, 8u, 32u}) {
    FakePictureIo one, many;
    Fill(one, 60);
    Fill(many, 60);
    many.setJitter(true);
    ExpectSame(Execute(one, Items(60), 1), Execute(many, Items(60), jobs));
    EXPECT_GT(many.maxConcurrentLoads(), 0);
    EXPECT_LE(many.maxConcurrentLoads(), static_cast<int>(jobs));
  }
}

TEST(ParallelBatch, LoadsOverlap) {
  // Every load waits (up to a timeout) for a second one to be in flight: a
  // run that loads one picture at a time never gets there.
  for (unsigned jobs : {2u, 0u}) {
    if (jobs == 0 && std::thread::hardware_concurrency() < 2) continue;
    FakePictureIo io;
    Fill(io, 12);
    io.setRendezvous(2, std::chrono::seconds(10));
    const RunResult run = Execute(io, Items(12), jobs);
    EXPECT_GE(io.maxConcurrentLoads(), 2) << "jobs " << jobs;
    EXPECT_EQ(run.lines.size(), 12u);
  }
}

TEST(ParallelBatch, FirstErrorEndsTheRunAndNothingLaterIsCreated) {
  for (unsigned jobs : {2u, 8u}) {
    FakePictureIo one, many;
    Fill(one, 40, 12);
    Fill(many, 40, 12);
    many.setJitter(true);
    const RunResult reference = Execute(one, Items(40), 1);
    const RunResult parallel = Execute(many, Items(40), jobs);
    ExpectSame(reference, parallel);
    EXPECT_EQ(parallel.error, "JPEG error #53");
    EXPECT_EQ(parallel.lines.size(), 12u);
    EXPECT_EQ(parallel.positions.back(), 12);
    for (const std::string& e : parallel.events)
      for (int i = 12; i < 40; ++i)
        EXPECT_NE(e, "create /out/p" + std::to_string(i) + ".jpg");
  }
}

TEST(ParallelBatch, UnwritableDestinationFailsAtItsOwnEntry) {
  FakePictureIo one, many;
  Fill(one, 20);
  Fill(many, 20);
  one.forbidCreate("/out/p5.jpg");
  many.forbidCreate("/out/p5.jpg");
  const RunResult parallel = Execute(many, Items(20), 6);
  ExpectSame(Execute(one, Items(20), 1), parallel);
  EXPECT_EQ(parallel.error, "Cannot create file \"/out/p5.jpg\". Permission denied");
  EXPECT_EQ(parallel.lines.size(), 5u);
}

TEST(ParallelBatch, ReadsAFileOnlyAfterAnEarlierEntryReplacedIt) {
  // Prefix naming in one folder: a.jpg -> tba.jpg while tba.jpg is listed too,
  // and tba.jpg -> tbtba.jpg while tbtba.jpg is listed as well.
  auto make = [](FakePictureIo& io) {
    io.put("/f/a.jpg", "800 600");
    io.put("/f/b.jpg", "400 300");
    io.put("/f/tba.jpg", "50 50");
    io.put("/f/tbtba.jpg", "70 70");
  };
  const std::vector<PathPair> items = {{"/f/a.jpg", "/f/tba.jpg"},
                                       {"/f/b.jpg", "/f/tbb.jpg"},
                                       {"/f/tba.jpg", "/f/tbtba.jpg"},
                                       {"/f/./tbtba.jpg", "/f/tbtbtba.jpg"}};
  for (int round = 0; round < 20; ++round) {
    FakePictureIo one, many;
    make(one);
    make(many);
    many.setJitter(true);
    const RunResult reference = Execute(one, items, 1);
    ExpectSame(reference, Execute(many, items, 4));
    // One at a time, tba.jpg is already the 53x40 thumbnail of a.jpg when it
    // is read, too small for height 40; the original 50x50 would have shrunk.
    EXPECT_EQ(reference.lines[2], RefusedLine("/f/tba.jpg"));
    EXPECT_EQ(reference.files.at("/f/tbtbtba.jpg"), "40 40");
  }
}

TEST(ParallelBatch, DependenciesFollowTheLastWriter) {
  const std::vector<PathPair> items = {
      {"/f/a.jpg", "/f/x.jpg"}, {"/f/x.jpg", "/f/y.jpg"}, {"/f/b.jpg", "/f/x.jpg"},
      {"/f/x.jpg", "/g/x.jpg"}, {"/f/c.jpg", "/f/d.jpg"}};
  FakePictureIo io;
  EXPECT_EQ(ReadAfterWriteDependencies(items, io), (std::vector<int>{-1, 0, -1, 2, -1}));
}

TEST(ParallelBatch, GuardComparesFilesNotSpellings) {
  // On a memory card TBA.JPG and tba.jpg are one file: a.jpg's thumbnail
  // replaces the listed TBA.JPG before it is read.
  auto make = [](FakePictureIo& io) {
    io.put("/card/a.jpg", "800 600");
    io.put("/card/tba.jpg", "50 50");
    io.alias("/card/TBA.JPG", "/card/tba.jpg");
  };
  const std::vector<PathPair> items = {{"/card/a.jpg", "/card/tba.jpg"},
                                       {"/card/TBA.JPG", "/card/tbTBA.JPG"}};
  FakePictureIo probe;
  make(probe);
  EXPECT_EQ(ReadAfterWriteDependencies(items, probe), (std::vector<int>{-1, 0}));
  for (int round = 0; round < 20; ++round) {
    FakePictureIo one, many;
    make(one);
    make(many);
    many.setJitter(true);
    const RunResult reference = Execute(one, items, 1);
    EXPECT_EQ(reference.lines[1], RefusedLine("/card/TBA.JPG"));
    ExpectSame(reference, Execute(many, items, 8));
  }
}

// On a memory card A.jpg and a.jpg are one file: the second source would
// replace what the first wrote, and is refused as a second source for one
// destination at its commit. The same source reached twice is made twice.
TEST(ParallelBatch, TwoSourcesThatReachOneFileOnACardAreRefusedAtTheSecond) {
  for (unsigned jobs : {1u, 8u}) {
    SCOPED_TRACE(jobs);
    FakePictureIo io;
    io.put("/in/a.jpg", "200 100");
    io.put("/in/A.jpg", "100 100");
    io.put("/in/b.jpg", "100 100");
    io.alias("/card/A.jpg", "/card/a.jpg");
    io.alias("/in/B.jpg", "/in/b.jpg");
    io.alias("/card/B.jpg", "/card/b.jpg");
    const RunResult twice = Execute(io, {{"/in/b.jpg", "/card/b.jpg"}, {"/in/B.jpg", "/card/B.jpg"}}, jobs);
    EXPECT_EQ(twice.error, "");
    EXPECT_EQ(twice.lines.size(), 2u);
    const RunResult run = Execute(
        io, {{"/in/a.jpg", "/card/a.jpg"}, {"/in/A.jpg", "/card/A.jpg"}, {"/in/b.jpg", "/card/c.jpg"}}, jobs);
    EXPECT_EQ(run.error, TwoSourcesText("/card/A.jpg", "/in/a.jpg", "/in/A.jpg"));
    EXPECT_EQ(run.lines, std::vector<std::string>{WrittenLine("/in/a.jpg", "/card/a.jpg")});
    EXPECT_EQ(io.content("/card/a.jpg"), "80 40");
    EXPECT_FALSE(io.exists("/card/c.jpg"));
  }
}

// Kept destinations on a memory card: the second spelling of a destination
// the run made is there by its turn, although a worker, reading ahead, found
// it missing (the two loads meet, so the second is looked for before the
// first is written). It is kept, as one at a time, not refused.
TEST(ParallelBatch, ADestinationTheRunMadeUnderAnotherSpellingIsKeptInItsTurn) {
  for (unsigned jobs : {1u, 8u}) {
    SCOPED_TRACE(jobs);
    FakePictureIo io;
    io.put("/in/a.jpg", "200 100");
    io.put("/in/A.jpg", "100 100");
    io.alias("/card/A.jpg", "/card/a.jpg");
    if (jobs > 1) io.setRendezvous(2, std::chrono::seconds(10));
    RecordingLog log;
    RecordingProgress progress;
    BatchOptions options;
    options.jobs = jobs;
    options.processors = jobs;
    options.keepExisting = [&](const std::string& dest) { return io.exists(dest); };
    const std::vector<PathPair> items{{"/in/a.jpg", "/card/a.jpg"}, {"/in/A.jpg", "/card/A.jpg"}};
    const BatchSummary summary =
        RunThumbnails(items, {SizeRule::ByHeight, 0, 40, 0}, io, log, progress, options);
    EXPECT_EQ(log.lines, (std::vector<std::string>{WrittenLine("/in/a.jpg", "/card/a.jpg"),
                                                   ExistingLine("/in/A.jpg", "/card/A.jpg")}));
    EXPECT_EQ(summary.skipped, 1u);
    EXPECT_EQ(summary.failed, 0u);
    EXPECT_EQ(io.content("/card/a.jpg"), "80 40");
  }
}

TEST(ParallelBatch, DiskFullMidRunKeepsTheThumbnailThatWasThere) {
  for (unsigned jobs : {1u, 8u}) {
    FakePictureIo io;
    for (int i = 0; i < 10; ++i) io.put("/in/p" + std::to_string(i) + ".jpg", "100 100");
    io.put("/out/p5.jpg", "an older thumbnail");
    io.setDiskSpace(5 * 5 + 2);  // five thumbnails of "40 40", then full
    const RunResult run = Execute(io, Items(10), jobs);
    EXPECT_EQ(run.error, "Stream write error") << jobs;
    EXPECT_EQ(run.lines.size(), 5u);
    EXPECT_EQ(io.content("/out/p5.jpg"), "an older thumbnail");
    for (int i = 0; i < 10; ++i)
      EXPECT_EQ(io.exists("/out/p" + std::to_string(i) + ".jpg"), i <= 5) << i;
  }
}

TEST(ParallelBatch, KeepsOnlyAFewPicturesPerWorkerInFlight) {
  FakePictureIo io;
  for (int i = 0; i < 200; ++i) io.put("/in/p" + std::to_string(i) + ".jpg", "100 100");
  io.setJitter(true);
  const unsigned jobs = 4;
  const RunResult run = Execute(io, Items(200), jobs);
  int ahead = 0, most = 0;
  for (const std::string& e : run.events) {
    if (e.rfind("load ", 0) == 0) most = std::max(most, ++ahead);
    if (e.rfind("create ", 0) == 0) --ahead;
  }
  EXPECT_LE(most, static_cast<int>(2 * jobs));
  EXPECT_EQ(run.lines.size(), 200u);
}

// More jobs than processors work on no more threads than processors, and
// give what one at a time gives.
TEST(ParallelBatch, NoMoreThreadsThanProcessors) {
  FakePictureIo io;
  // A need makes each draw last a little under jitter.
  for (int i = 0; i < 60; ++i) io.put("/in/p" + std::to_string(i) + ".jpg", "100 100 1000");
  io.setJitter(true);
  RecordingLog log;
  RecordingProgress progress;
  BatchOptions options;
  options.jobs = 12;
  options.processors = 3;
  RunThumbnails(Items(60), {SizeRule::ByHeight, 0, 40, 0}, io, log, progress, options);
  EXPECT_EQ(log.lines.size(), 60u);
  EXPECT_LE(io.maxConcurrentLoads(), 3);
  EXPECT_LE(io.maxConcurrentDraws(), 3);
  EXPECT_GE(io.maxConcurrentLoads(), 1);
}

// A picture may take a second thread only when the run leaves at least one
// processor idle for each worker.
TEST(ParallelBatch, SecondThreadsOnlyWhereProcessorsAreIdle) {
  struct Case {
    unsigned jobs, processors;
    bool second;
  };
  for (const Case c : {Case{1, 1, false}, Case{1, 2, true}, Case{2, 4, true}, Case{3, 4, false},
                       Case{4, 4, false}, Case{8, 4, false}}) {
    SCOPED_TRACE(std::to_string(c.jobs) + " jobs on " + std::to_string(c.processors));
    FakePictureIo io;
    Fill(io, 30);
    RecordingLog log;
    RecordingProgress progress;
    BatchOptions options;
    options.jobs = c.jobs;
    options.processors = c.processors;
    RunThumbnails(Items(30), {SizeRule::ByHeight, 0, 40, 0}, io, log, progress, options);
    ASSERT_GT(io.draws(), 0);
    EXPECT_EQ(io.secondThreadDraws(), c.second ? io.draws() : 0);
  }
}

TEST(ParallelBatch, ManySmallPicturesWithTinyAndLargePools) {
  for (int round = 0; round < 10; ++round) {
    for (unsigned jobs : {2u, 16u}) {
      FakePictureIo one, many;
      Fill(one, 150, round * 13 % 170);
      Fill(many, 150, round * 13 % 170);
      many.setJitter(round % 2 == 0);
      ExpectSame(Execute(one, Items(150), 1), Execute(many, Items(150), jobs));
    }
  }
}

// The scheduler itself, from one worker to far more workers than entries in
// flight: a long list where every tenth entry reads what an entry a few
// places earlier wrote, so that commits free entries in bursts and workers
// are woken one by one. Every count gives what one at a time gives.
TEST(ParallelBatch, SchedulerWithOneTwoAndSixtyFourWorkers) {
  auto make = [](FakePictureIo& io, std::vector<PathPair>& items) {
    items.clear();
    for (int i = 0; i < 300; ++i) {
      const std::string name = "/f/p" + std::to_string(i) + ".jpg";
      io.put(name, std::to_string(90 + i % 23) + " " + std::to_string(50 + i % 11));
      if (i % 10 == 9) {
        // Reads the thumbnail entry i - 3 writes; the original is bigger.
        io.put("/f/t" + std::to_string(i - 3) + ".jpg", "400 400");
        items.push_back({"/f/t" + std::to_string(i - 3) + ".jpg", "/f/u" + std::to_string(i) + ".jpg"});
      } else {
        items.push_back({name, "/f/t" + std::to_string(i) + ".jpg"});
      }
    }
  };
  FakePictureIo reference;
  std::vector<PathPair> items;
  make(reference, items);
  const RunResult one = Execute(reference, items, 1);
  ASSERT_EQ(one.lines.size(), items.size());
  for (unsigned workers : {1u, 2u, 64u}) {
    for (int round = 0; round < 3; ++round) {
      SCOPED_TRACE(std::to_string(workers) + " workers, round " + std::to_string(round));
      FakePictureIo io;
      make(io, items);
      io.setJitter(round != 0);
      RecordingLog log;
      RecordingProgress progress;
      progress.start(static_cast<int>(items.size()));
      RunThumbnailsInParallel(items, {SizeRule::ByHeight, 0, 40, 0}, io, log, progress, workers,
                              workers, BatchOptions{});
      EXPECT_EQ(log.lines, one.lines);
      EXPECT_EQ(progress.positions, one.positions);
      std::map<std::string, std::string> files;
      for (const PathPair& p : items)
        if (io.exists(p.dest)) files[p.dest] = io.content(p.dest);
      EXPECT_EQ(files, one.files);
      EXPECT_LE(io.maxConcurrentLoads(), static_cast<int>(workers));
    }
  }
}

TEST(ParallelBatch, IdleRunsOnTheCallingThread) {
  FakePictureIo io;
  Fill(io, 30);
  io.setJitter(true);
  const std::thread::id caller = std::this_thread::get_id();
  bool otherThread = false;
  RecordingLog log;
  RecordingProgress progress;
  BatchOptions options;
  options.jobs = 4;
  options.processors = 4;
  options.idle = [&] { otherThread |= std::this_thread::get_id() != caller; };
  RunThumbnails(Items(30), {SizeRule::ByHeight, 0, 40, 0}, io, log, progress, options);
  EXPECT_FALSE(otherThread);
  EXPECT_EQ(log.lines.size(), 30u);
}

// A log that asks the run to stop once it holds `after` lines.
class StoppingLog : public RecordingLog {
 public:
  StoppingLog(std::atomic<bool>& stop, std::size_t after) : stop_(stop), after_(after) {}
  void append(const std::string& line) override {
    RecordingLog::append(line);
    if (lines.size() == after_) stop_ = true;
  }

 private:
  std::atomic<bool>& stop_;
  std::size_t after_;
};

TEST(BatchOptions, FailuresStopsAndExistingDestinationsAreTheSameForEveryJobCount) {
  for (const unsigned jobs : {1u, 8u}) {
    SCOPED_TRACE("jobs " + std::to_string(jobs));
    FakePictureIo io;
    Fill(io, 20, 5);
    io.put("/out/p2.jpg", "made earlier");
    std::atomic<bool> stop{false};
    StoppingLog log(stop, 9);
    RecordingProgress progress;
    std::vector<std::string> failures;
    BatchOptions options;
    options.jobs = jobs;
    options.processors = jobs;
    options.keepExisting = [&](const std::string& dest) { return io.exists(dest); };
    options.failed = [&](const PictureFailure& f) {
      failures.push_back(f.file);
      return true;  // go on
    };
    options.stop = &stop;
    const BatchSummary s = RunThumbnails(Items(20), {SizeRule::ByHeight, 0, 40, 0}, io, log, progress, options);
    // Nine lines, then the stop: p0..p9 but p5, which failed.
    EXPECT_EQ(log.lines.size(), 9u);
    EXPECT_EQ(log.lines[2], ExistingLine("/in/p2.jpg", "/out/p2.jpg"));
    EXPECT_EQ(log.lines.back(), WrittenLine("/in/p9.jpg", "/out/p9.jpg"));
    EXPECT_EQ(failures, std::vector<std::string>{"/in/p5.jpg"});
    EXPECT_EQ(s.written, 7u);
    EXPECT_EQ(s.refused, 1u);  // p3
    EXPECT_EQ(s.skipped, 1u);
    EXPECT_EQ(s.failed, 1u);
    EXPECT_TRUE(s.stopped);
    EXPECT_EQ(io.content("/out/p2.jpg"), "made earlier");
    EXPECT_FALSE(io.exists("/out/p10.jpg"));
  }
}

}  // namespace
}  // namespace kelvaro

namespace kelvaro {
namespace {

// A run at height 40 whose failure handler notes each failure as
// "file: text" and goes on.
struct FailureRun {
  BatchSummary summary;
  std::vector<std::string> failures;
  RecordingLog log;
};

FailureRun RunNotingFailures(FakePictureIo& io, const std::vector<PathPair>& items, unsigned jobs) {
  FailureRun run;
  RecordingProgress progress;
  BatchOptions options;
  options.jobs = options.processors = jobs;
  options.failed = [&](const PictureFailure& f) {
    run.failures.push_back(f.file + ": " + ExceptionText(f.error));
    return true;
  };
  run.summary = RunThumbnails(items, {SizeRule::ByHeight, 0, 40, 0}, io, run.log, progress, options);
  return run;
}

// Files of other programs at the names: each goes to the trash in list order,
// at its own picture's commit, its line just before that picture's written
// line; one that cannot go is that picture's failure at its destination.
TEST(ParallelBatch, FilesOfOtherProgramsGoToTheTrashInListOrder) {
  for (unsigned jobs : {1u, 8u}) {
    SCOPED_TRACE(jobs);
    FakePictureIo io;
    Fill(io, 12);
    io.setJitter(true);
    const std::vector<PathPair> items = Items(12);
    for (int i : {1, 5, 6, 11}) {
      io.put(items[i].dest, "photo " + std::to_string(i));
      io.markForeign(items[i].dest, i == 6);
    }
    const FailureRun run = RunNotingFailures(io, items, jobs);
    const BatchSummary& summary = run.summary;
    const std::vector<std::string>& failures = run.failures;
    const RecordingLog& log = run.log;
    EXPECT_EQ(summary.failed, 1u);
    std::vector<std::string> expected;
    for (int i = 0; i < 12; ++i) {
      if (i % 7 == 3) {
        expected.push_back(RefusedLine(items[i].src));
        continue;
      }
      if (i == 6) continue;
      if (i == 1 || i == 5 || i == 11) expected.push_back(TrashedLine(items[i].dest));
      expected.push_back(WrittenLine(items[i].src, items[i].dest));
    }
    EXPECT_EQ(log.lines, expected);
    EXPECT_EQ(io.trashed(), (std::vector<std::string>{"photo 1", "photo 5", "photo 11"}));
    EXPECT_EQ(io.content(items[6].dest), "photo 6");
    EXPECT_EQ(failures, (std::vector<std::string>{
                            items[6].dest + ": Cannot create file \"" + items[6].dest +
                            "\". The file there cannot be moved to the trash: Not a directory"}));
  }
}

TEST(BatchFailures, AnEncodingErrorIsTheSourcesAndAFileErrorTheDestinations) {
  for (const unsigned jobs : {1u, 8u}) {
    SCOPED_TRACE(jobs);
    FakePictureIo io;
    Fill(io, 5);
    const std::vector<PathPair> items = Items(5);
    io.put(items[1].src, "unencodable");
    io.put(items[1].dest, "made earlier");
    io.forbidCreate(items[4].dest);
    const FailureRun run = RunNotingFailures(io, items, jobs);
    EXPECT_EQ(run.failures, (std::vector<std::string>{
                            items[1].src + ": JPEG error #24",
                            items[4].dest + ": Cannot create file \"" + items[4].dest +
                                "\". Permission denied"}));
    EXPECT_EQ(run.summary.failed, 2u);
    EXPECT_EQ(io.content(items[1].dest), "made earlier");
    EXPECT_EQ(run.log.lines, (std::vector<std::string>{WrittenLine(items[0].src, items[0].dest),
                                                       WrittenLine(items[2].src, items[2].dest),
                                                       RefusedLine(items[3].src)}));
  }
}

}  // namespace
}  // namespace kelvaro
