/*
 * Passes rows from one producing thread to one consuming thread in blocks, so that the lock is
 * taken per block and not per row. The producer alternates slot and handed, then calls close;
 * blocks are taken with nextBlock and given back with release. RunSplit runs both sides and brings
 * their exceptions to the caller.
 */
#include "RowRing.h"

#include <algorithm>
#include <exception>
#include <system_error>
#include <thread>

namespace kelvaro::jpeg {

RowRing::RowRing(std::size_t rowBytes) : rowBytes_(rowBytes), blockRows_(BlockRows(rowBytes)) {
  for (Block& block : blocks_) {
    block.pixels.resize(rowBytes_ * static_cast<std::size_t>(blockRows_));
    block.what.resize(static_cast<std::size_t>(blockRows_));
  }
}

int RowRing::BlockRows(std::size_t rowBytes) {
  // Aims at 256 KiB a block: rows of 60000 bytes go 4 to a block, rows of 300000 bytes one.
  return static_cast<int>(
      std::clamp<std::size_t>((std::size_t{256} << 10) / std::max<std::size_t>(rowBytes, 1), 1, 16));
}

std::uint8_t* RowRing::slot() {
  // Only the start of a block can wait or notice a cancel; the rest of the block already belongs
  // to the producer.
  if (filled_ == 0) {
    std::unique_lock lock(mutex_);
    blockFree_.wait(lock, [&] { return cancelled_ || published_ - taken_ < kBlocks; });
    if (cancelled_) throw Cancelled{};
  }
  return current().pixels.data() + rowBytes_ * static_cast<std::size_t>(filled_);
}

void RowRing::handed(HandedRow what) {
  current().what[static_cast<std::size_t>(filled_)] = what;
  if (++filled_ == blockRows_) publish();
}

void RowRing::close() {
  if (filled_ > 0) publish();
  {
    std::lock_guard lock(mutex_);
    closed_ = true;
  }
  blockReady_.notify_one();
}

void RowRing::cancel() {
  {
    std::lock_guard lock(mutex_);
    cancelled_ = true;
  }
  blockFree_.notify_one();
}

void RowRing::publish() {
  // Must be set before published_ moves on, since the consumer may read the block from then on.
  current().count = filled_;
  filled_ = 0;
  {
    std::lock_guard lock(mutex_);
    ++published_;
  }
  blockReady_.notify_one();
}

RowRing::Block* RowRing::nextBlock() {
  std::unique_lock lock(mutex_);
  blockReady_.wait(lock, [&] { return closed_ || taken_ < published_; });
  // Closing alone does not end the stream: blocks published earlier are still given out first.
  if (taken_ == published_) return nullptr;
  return &blocks_[taken_ % kBlocks];
}

void RowRing::release() {
  {
    std::lock_guard lock(mutex_);
    ++taken_;
  }
  blockFree_.notify_one();
}

bool RunSplit(RowRing& ring, const std::function<void()>& produce,
              const std::function<void(HandedRow what, std::uint8_t* row)>& consume) {
  std::exception_ptr consumeError;
  std::thread consumer;
  try {
    consumer = std::thread([&] {
      try {
        ring.drain(consume);
      } catch (...) {
        consumeError = std::current_exception();
        ring.cancel();
      }
    });
  } catch (const std::system_error&) {
    // Nothing has been produced or consumed at this point.
    return false;
  }
  std::exception_ptr produceError;
  try {
    produce();
  } catch (const RowRing::Cancelled&) {
  } catch (...) {
    produceError = std::current_exception();
  }
  // Needed after a failure too, or the consumer could wait for ever and join would not return.
  ring.close();
  consumer.join();
  if (consumeError) std::rethrow_exception(consumeError);
  if (produceError) std::rethrow_exception(produceError);
  return true;
}

}  // namespace kelvaro::jpeg
