#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

namespace kelvaro::jpeg {

// What a handed-over row is: a decoded row of the source (row is its
// number), a row of the target, or a mark that the target's next row repeats
// the one before (its bytes unused). A draw hands over rows of one stage,
// source rows or target rows.
struct HandedRow {
  enum class Kind : std::uint8_t { Source, Target, Repeat };
  Kind kind = Kind::Source;
  int row = 0;
};

// Rows handed from a producing thread to a consuming one, in blocks of a few
// rows so that the two meet only once a block, and at most kBlocks blocks
// ahead. Each row carries what it is beside its bytes. Either side may
// stop early: the producing side closes, the consuming side cancels.
class RowRing {
 public:
  static constexpr int kBlocks = 4;

  explicit RowRing(std::size_t rowBytes);
  RowRing(const RowRing&) = delete;
  RowRing& operator=(const RowRing&) = delete;

  // Rows a block holds: about 256 KiB of them, 1 to 16.
  static int BlockRows(std::size_t rowBytes);

  // Producing side: the place for the next row. Waits for a free block when
  // one is to be started; throws Cancelled once the consuming side stopped.
  struct Cancelled {};
  std::uint8_t* slot();
  // Producing side: the row from slot() is filled; what says what it is.
  void handed(HandedRow what);
  // Producing side, last, also after an error: hands over the rows of a
  // part-filled block and ends.
  void close();

  // Consuming side: take(what, row) for every row handed over, in order,
  // until the producing side closes.
  template <typename Take>
  void drain(Take&& take) {
    while (Block* block = nextBlock()) {
      for (int i = 0; i < block->count; ++i)
        take(block->what[static_cast<std::size_t>(i)],
             block->pixels.data() + rowBytes_ * static_cast<std::size_t>(i));
      release();
    }
  }

  // Consuming side: stops the producing side at its next block.
  void cancel();

 private:
  struct Block {
    std::vector<std::uint8_t> pixels;
    std::vector<HandedRow> what;  // of each row
    int count = 0;
  };

  // The block the producing side fills; only it moves published_.
  Block& current() { return blocks_[published_ % kBlocks]; }
  void publish();
  // Consuming side: waits for the next published block; null once the
  // producing side closed and every block was taken.
  Block* nextBlock();
  // Consuming side: the block from nextBlock may be filled again.
  void release();

  const std::size_t rowBytes_;
  const int blockRows_;
  Block blocks_[kBlocks];
  int filled_ = 0;  // rows in the current block; producing side only

  std::mutex mutex_;
  std::condition_variable blockFree_, blockReady_;
  std::uint64_t published_ = 0;  // written under the lock by the producing side only
  std::uint64_t taken_ = 0;
  bool closed_ = false, cancelled_ = false;
};

// Runs produce() on this thread, which hands rows through the ring to
// consume(what, row) on a second one; then throws the first error of either.
// The longer part is best given to produce: this thread's processor is the
// one already running.
// A consume that throws cancels the ring, and produce ends at its next block
// (the Cancelled it meets is not an error); rows produce handed before it
// threw still reach consume. The consumer's error is the one thrown when both
// fail: it concerns a row before any produce failed on. False, with nothing
// run, when no thread is to be had.
bool RunSplit(RowRing& ring, const std::function<void()>& produce,
              const std::function<void(HandedRow what, std::uint8_t* row)>& consume);

}  // namespace kelvaro::jpeg
