#include "engine/MemoryBudget.h"

#include <gtest/gtest.h>

#include "FakePictureIo.h"
#include "engine/Error.h"
#include "engine/Generation.h"

namespace kelvaro {
namespace {

using testing::FakePictureIo;
using testing::RecordingLog;
using testing::RecordingProgress;

constexpr std::uint64_t kBudget = 100;

struct Outcome {
  std::vector<std::string> lines;
  std::map<std::string, std::string> files;
  std::string error;
};

// Pictures whose needs are given in bytes of a budget of 100.
Outcome Batch(const std::vector<std::uint64_t>& needs, unsigned jobs, FakePictureIo& io) {
  std::vector<PathPair> items;
  for (std::size_t i = 0; i < needs.size(); ++i) {
    const std::string name = "p" + std::to_string(i) + ".jpg";
    io.put("/in/" + name, std::to_string(100 + i) + " 80 " + std::to_string(needs[i]));
    items.push_back({"/in/" + name, "/out/" + name});
  }
  io.setJitter(true);
  MemoryBudget budget(kBudget);
  RecordingLog log;
  RecordingProgress progress;
  Outcome outcome;
  BatchOptions options;
  options.jobs = jobs;
  options.processors = jobs;  // as many threads on any machine
  options.budget = &budget;
  try {
    RunThumbnails(items, {SizeRule::ByRate, 50, 0, 0}, io, log, progress, options);
  } catch (const Error& e) {
    outcome.error = e.what();
  }
  outcome.lines = log.lines;
  for (const PathPair& p : items)
    if (io.exists(p.dest)) outcome.files[p.dest] = io.content(p.dest);
  return outcome;
}

TEST(MemoryBudget, PicturesWaitForRoomAndEveryJobCountGivesTheSameOutput) {
  // Two at a time fit; one needs the whole budget and must still get its turn.
  std::vector<std::uint64_t> needs(24, 45);
  needs[7] = kBudget;
  needs[15] = 10;
  FakePictureIo one, eight;
  const Outcome a = Batch(needs, 1, one);
  const Outcome b = Batch(needs, 8, eight);
  EXPECT_EQ(a.error, "");
  EXPECT_EQ(a.lines.size(), needs.size());
  EXPECT_EQ(a.lines, b.lines);
  EXPECT_EQ(a.files, b.files);
  EXPECT_EQ(b.error, a.error);
  EXPECT_LE(one.peakDrawingBytes(), kBudget);
  EXPECT_LE(eight.peakDrawingBytes(), kBudget);
}

TEST(MemoryBudget, APictureOverTheWholeBudgetFailsBeforeItIsDrawn) {
  for (unsigned jobs : {1u, 8u}) {
    FakePictureIo io;
    const Outcome outcome = Batch({40, kBudget + 1, 40}, jobs, io);
    EXPECT_EQ(outcome.error, "Out of memory") << jobs << " jobs";
    EXPECT_EQ(outcome.lines.size(), 1u) << jobs << " jobs";
    EXPECT_EQ(outcome.files.count("/out/p1.jpg"), 0u);
    // The first picture; with several workers perhaps the third too, ahead.
    if (jobs == 1) {
      EXPECT_EQ(io.draws(), 1);
    }
    EXPECT_LE(io.draws(), 2) << jobs << " jobs";
  }
}

}  // namespace
}  // namespace kelvaro
