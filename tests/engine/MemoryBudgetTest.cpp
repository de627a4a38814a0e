#include "engine/MemoryBudget.h"

#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <thread>

#include "FakePictureIo.h"
#include "engine/Batch.h"
#include "engine/Error.h"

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

// The order in which reservations were granted, by the waiting threads.
class GrantOrder {
 public:
  void granted(int who) {
    std::lock_guard lock(mutex_);
    order_.push_back(who);
  }
  std::vector<int> order() {
    std::lock_guard lock(mutex_);
    return order_;
  }

 private:
  std::mutex mutex_;
  std::vector<int> order_;
};

TEST(MemoryBudgetTurns, GrantedInTheOrderTakenWhateverOrderTheyAskIn) {
  MemoryBudget budget(kBudget);
  std::vector<MemoryBudget::Turn> turns;
  for (int i = 0; i < 4; ++i) turns.push_back(budget.takeTurn());
  GrantOrder grants;
  // Each takes the whole budget while it records itself, so the records
  // follow the grants.
  auto take = [&](int i) {
    MemoryBudget::Reservation r = budget.reserve(turns[static_cast<std::size_t>(i)], kBudget);
    grants.granted(i);
  };
  std::vector<std::thread> threads;
  // Asked last to first, each a little after the one before.
  for (int i = 3; i >= 1; --i) {
    threads.emplace_back(take, i);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_TRUE(grants.order().empty()) << "a later turn went first";
  take(0);
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(grants.order(), (std::vector<int>{0, 1, 2, 3}));
}

TEST(MemoryBudgetTurns, AnUnusedOrRefusedTurnLetsTheNextGo) {
  MemoryBudget budget(kBudget);
  MemoryBudget::Turn first = budget.takeTurn();
  MemoryBudget::Turn second = budget.takeTurn();
  MemoryBudget::Turn third = budget.takeTurn();
  std::thread later([&] { budget.reserve(third, 10); });
  // Over the whole budget: refused at once, and its turn is passed.
  EXPECT_THROW(budget.reserve(second, kBudget + 1), Error);
  first.pass();
  later.join();  // would wait for ever if a turn were not passed
  // Destroyed unused, too.
  { MemoryBudget::Turn unused = budget.takeTurn(); }
  budget.reserve(10);
}

TEST(MemoryBudgetTurns, AShrunkReservationGivesBackTheRest) {
  MemoryBudget budget(kBudget);
  MemoryBudget::Reservation big = budget.reserve(80);
  big.shrinkTo(10);
  EXPECT_EQ(big.bytes(), 10u);
  big.shrinkTo(50);  // never grows
  EXPECT_EQ(big.bytes(), 10u);
  // Fits beside the 10 left, so it does not wait.
  std::thread other([&] { budget.reserve(90); });
  other.join();
}

}  // namespace
}  // namespace kelvaro
