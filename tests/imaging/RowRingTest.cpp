// The hand-over of rows between two threads on its own: every row arrives
// once, in order, with its tag and its bytes, the last part-filled block
// included; the producer never gets more than the ring's blocks ahead; and
// either side failing stops the other, with the right error thrown.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <future>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/imaging/RowRing.h"

namespace kelvaro {
namespace {

using jpeg::RowRing;
using jpeg::RunSplit;

// Rows of 64 KiB: four to a block, so that a few dozen rows cross blocks.
constexpr std::size_t kWideRow = std::size_t{64} << 10;

std::uint8_t RowByte(int i) { return static_cast<std::uint8_t>(i * 37 + 11); }
int RowTag(int i) { return 3 * i + 1; }

// Runs f on a thread of its own and gives back what it threw. A side that
// waits forever (a lost cancel, a lost close) must fail the test, not hang
// it: past the watchdog the test program ends.
std::exception_ptr RunWatched(const std::function<void()>& f) {
  std::promise<void> done;
  std::future<void> finished = done.get_future();
  std::thread runner([&] {
    try {
      f();
      done.set_value();
    } catch (...) {
      done.set_exception(std::current_exception());
    }
  });
  if (finished.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
    std::fputs("the two threads never ended: one side waits for the other forever\n", stderr);
    std::abort();
  }
  runner.join();
  try {
    finished.get();
  } catch (...) {
    return std::current_exception();
  }
  return nullptr;
}

std::string What(const std::exception_ptr& error) {
  if (!error) return "no error";
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "an error that is no std::exception";
  }
}

// Hands rows 0..count-1 over, each filled with its byte and carrying its tag.
void HandRows(RowRing& ring, std::size_t rowBytes, int count, std::atomic<int>* handed = nullptr) {
  for (int i = 0; i < count; ++i) {
    std::memset(ring.slot(), RowByte(i), rowBytes);
    ring.handed({jpeg::HandedRow::Kind::Source, RowTag(i)});
    if (handed) ++*handed;
  }
}

// What the consuming side saw: the tags in order, and whether each row held
// its bytes whole.
struct Received {
  std::vector<int> tags;
  std::vector<int> wrongRows;

  void take(int tag, const std::uint8_t* row, std::size_t rowBytes) {
    const int i = static_cast<int>(tags.size());
    tags.push_back(tag);
    for (std::size_t b = 0; b < rowBytes; ++b)
      if (row[b] != RowByte(i)) {
        wrongRows.push_back(i);
        break;
      }
  }
};

std::vector<int> Tags(int count) {
  std::vector<int> tags;
  for (int i = 0; i < count; ++i) tags.push_back(RowTag(i));
  return tags;
}

TEST(RowRing, BlocksHoldAbout256KiBOfRowsFrom1To16) {
  for (const auto& [rowBytes, rows] :
       {std::pair<std::size_t, int>{0, 16}, {1, 16}, {16384, 16}, {16385, 15}, {kWideRow, 4},
        {kWideRow + 1, 3}, {std::size_t{256} << 10, 1}, {(std::size_t{256} << 10) + 1, 1},
        {std::size_t{1} << 30, 1}})
    EXPECT_EQ(RowRing::BlockRows(rowBytes), rows) << rowBytes << " bytes a row";
}

TEST(RowRingSplit, EveryRowArrivesOnceInOrderWithItsTagAndBytes) {
  struct Case {
    std::size_t rowBytes;
    int count;
  };
  const int wide = RowRing::BlockRows(kWideRow);
  const int narrow = RowRing::BlockRows(1);
  const int ringRows = RowRing::kBlocks * wide;
  // No rows, a part-filled first block, whole blocks, a part-filled last
  // block, and more rows than the ring holds.
  for (const Case c : {Case{kWideRow, 0}, Case{kWideRow, 1}, Case{kWideRow, wide - 1},
                       Case{kWideRow, wide}, Case{kWideRow, wide + 1}, Case{kWideRow, ringRows},
                       Case{kWideRow, ringRows + 1}, Case{kWideRow, 3 * ringRows + wide - 1},
                       Case{1, narrow - 1}, Case{1, narrow + 1}, Case{1, 40 * narrow}}) {
    SCOPED_TRACE(std::to_string(c.count) + " rows of " + std::to_string(c.rowBytes) + " bytes");
    const int blockRows = RowRing::BlockRows(c.rowBytes);
    const int bound = RowRing::kBlocks * blockRows;
    RowRing ring(c.rowBytes);
    Received received;
    std::atomic<int> handed = 0;
    int furthestAhead = 0;  // rows handed beyond the blocks the consumer let go
    const std::thread::id caller = std::this_thread::get_id();
    bool producedHere = false, consumedElsewhere = true, returned = false;
    const std::exception_ptr error = RunWatched([&] {
      const std::thread::id runner = std::this_thread::get_id();
      returned = RunSplit(
          ring,
          [&] {
            producedHere = std::this_thread::get_id() == runner;
            HandRows(ring, c.rowBytes, c.count, &handed);
          },
          [&](jpeg::HandedRow what, std::uint8_t* row) {
            const int tag = what.row;
            const int i = static_cast<int>(received.tags.size());
            if (std::this_thread::get_id() == runner || std::this_thread::get_id() == caller)
              consumedElsewhere = false;
            if (i == 0) {
              // Hold the first row until the producer filled the ring, and
              // a moment longer: it must then wait, not write over this.
              while (handed < std::min(c.count, bound)) std::this_thread::yield();
              std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
            furthestAhead = std::max(furthestAhead, handed - (i / blockRows) * blockRows);
            received.take(tag, row, c.rowBytes);
          });
    });
    EXPECT_EQ(What(error), "no error");
    EXPECT_TRUE(returned);
    EXPECT_TRUE(producedHere) << "the producer runs on the calling thread";
    EXPECT_TRUE(consumedElsewhere) << "the consumer runs on a second thread";
    EXPECT_EQ(received.tags, Tags(c.count));
    EXPECT_EQ(received.wrongRows, std::vector<int>{});
    EXPECT_LE(furthestAhead, bound);
  }
}

TEST(RowRingSplit, AConsumerThatThrowsCancelsTheProducerAndItsErrorIsRaised) {
  const int blockRows = RowRing::BlockRows(kWideRow);
  // At the first row, within the first block, at the first row of the
  // second, and further on.
  for (int failAt : {0, 3, blockRows, 9, 4 * blockRows + 1}) {
    SCOPED_TRACE("the consumer fails at row " + std::to_string(failAt));
    RowRing ring(kWideRow);
    Received received;
    std::atomic<int> handed = 0;
    bool producerRanOut = false;
    const std::exception_ptr error = RunWatched([&] {
      RunSplit(
          ring,
          [&] {
            // Far more rows than the consumer takes: only the cancel ends it.
            HandRows(ring, kWideRow, 1 << 20, &handed);
            producerRanOut = true;
          },
          [&](jpeg::HandedRow what, std::uint8_t* row) {
            const int tag = what.row;
            if (static_cast<int>(received.tags.size()) == failAt) throw std::runtime_error("consumer failed");
            received.take(tag, row, kWideRow);
          });
    });
    EXPECT_EQ(What(error), "consumer failed");
    EXPECT_EQ(received.tags, Tags(failAt));
    EXPECT_EQ(received.wrongRows, std::vector<int>{});
    EXPECT_FALSE(producerRanOut);
    // Stopped at its next block: no further than the ring ahead of the
    // block the consumer failed in.
    EXPECT_LE(handed, (failAt / blockRows + RowRing::kBlocks) * blockRows);
  }
}

TEST(RowRingSplit, AProducerThatThrowsDeliversItsRowsThenItsError) {
  const int blockRows = RowRing::BlockRows(kWideRow);
  // Before any row, within the first block, on a block's edge, within a
  // later block, and past a full ring.
  for (int failAfter : {0, 1, blockRows, blockRows + 2, 5 * blockRows - 1}) {
    for (bool inSlot : {false, true}) {
      // inSlot: the failure comes while a row is being filled (as a decoding
      // error does), which is then not handed over.
      SCOPED_TRACE("the producer fails after " + std::to_string(failAfter) + " rows" +
                   (inSlot ? ", filling the next" : ""));
      RowRing ring(kWideRow);
      Received received;
      const std::exception_ptr error = RunWatched([&] {
        RunSplit(
            ring,
            [&] {
              HandRows(ring, kWideRow, failAfter);
              if (inSlot) std::memset(ring.slot(), 0, kWideRow);
              throw std::runtime_error("producer failed");
            },
            [&](jpeg::HandedRow what, std::uint8_t* row) { received.take(what.row, row, kWideRow); });
      });
      EXPECT_EQ(What(error), "producer failed");
      EXPECT_EQ(received.tags, Tags(failAfter));
      EXPECT_EQ(received.wrongRows, std::vector<int>{});
    }
  }
}

TEST(RowRingSplit, TheConsumersErrorWinsWhenBothFail) {
  // The consumer fails on an early row, the producer a little later, before
  // or after the cancel reached it: the consumer's row came first.
  for (int round = 0; round < 20; ++round) {
    RowRing ring(kWideRow);
    const std::exception_ptr error = RunWatched([&] {
      RunSplit(
          ring,
          [&] {
            HandRows(ring, kWideRow, RowRing::BlockRows(kWideRow) + 2);
            throw std::runtime_error("producer failed");
          },
          [&](jpeg::HandedRow, std::uint8_t*) { throw std::runtime_error("consumer failed"); });
    });
    EXPECT_EQ(What(error), "consumer failed") << "round " << round;
  }
}

}  // namespace
}  // namespace kelvaro
