#include "ParallelBatch.h"

#include <algorithm>
#include <chrono>
#include <unordered_map>

namespace kelvaro {

Scheduler::Scheduler(const std::vector<PathPair>& items, const ThumbnailRequest& request,
                     PictureIo& io, const PrepareOptions& prepare,
                     const std::function<bool(const std::string&)>& keepExisting, unsigned workers,
                     unsigned processors)
    : items_(items), request_(request), io_(io), prepare_(prepare), keepExisting_(keepExisting),
      dependsOn_(ReadAfterWriteDependencies(items, io)),
      // A few pictures per worker in flight at the most, never the whole folder.
      window_(2 * static_cast<std::size_t>(workers)),
      outcomes_(items.size()) {
  // One thread per processor at the most: more, reading their files ahead
  // while the others decode, were measured slower on a local disk (the page
  // cache has the files at once, and the extra threads only compete). The
  // read-ahead window still follows the workers asked for.
  const unsigned count = static_cast<unsigned>(
      std::min<std::size_t>(std::min(workers, std::max(processors, 1u)), items.size()));
  try {
    threads_.reserve(count);
    for (unsigned i = 0; i < count; ++i) threads_.emplace_back([this] { work(); });
  } catch (...) {
    stop();
    threads_.clear();
    throw;
  }
}

Scheduler::~Scheduler() {
  stop();
  threads_.clear();
}

void Scheduler::work() {
  for (;;) {
    std::size_t index;
    MemoryBudget::Turn turn;
    {
      std::unique_lock lock(mutex_);
      ++idleWorkers_;
      workReady_.wait(lock, [&] { return stopped_ || dispatchable(); });
      --idleWorkers_;
      if (stopped_ || next_ >= items_.size()) return;
      index = next_++;
      // Pictures are granted their memory in list order (MemoryBudget::Turn).
      if (prepare_.budget) turn = prepare_.budget->takeTurn();
      // Pass the turn on: one commit or one finished dependency can free
      // several entries, and each waiting worker is woken only when there
      // is an entry for it.
      if (idleWorkers_ > 0 && dispatchable()) workReady_.notify_one();
    }
    PreparedEntry outcome;
    outcome.ahead = true;
    try {
      if (keepExisting_ && keepExisting_(items_[index].dest)) {
        outcome.skipped = true;
      } else {
        outcome.prepared = PrepareThumbnail(io_, items_[index].src, request_, prepare_, &turn);
      }
    } catch (...) {
      outcome.error = std::current_exception();
    }
    turn.pass();
    bool awaited;
    {
      std::lock_guard lock(mutex_);
      // A stopped run writes nothing more: its memory goes back at once.
      if (stopped_) return;
      outcomes_[index] = std::move(outcome);
      awaited = index == awaited_;
    }
    // Only the committing thread waits for results, and only for one.
    if (awaited) resultReady_.notify_one();
  }
}

PreparedEntry Scheduler::take(std::size_t index, const std::function<void()>& idle) {
  std::unique_lock lock(mutex_);
  awaited_ = index;
  while (!outcomes_[index]) {
    if (idle) {
      resultReady_.wait_for(lock, std::chrono::milliseconds(15));
      lock.unlock();
      idle();
      lock.lock();
    } else {
      resultReady_.wait(lock);
    }
  }
  awaited_ = kNone;
  PreparedEntry outcome = std::move(*outcomes_[index]);
  outcomes_[index].reset();
  return outcome;
}

// One waiting worker is woken if there is work for it; it wakes the next if
// there is more.
void Scheduler::committed(std::size_t count) {
  bool wake;
  {
    std::lock_guard lock(mutex_);
    committed_ = count;
    wake = idleWorkers_ > 0 && dispatchable();
  }
  if (wake) workReady_.notify_one();
}

void Scheduler::stop() {
  std::vector<std::optional<PreparedEntry>> dropped;
  {
    std::lock_guard lock(mutex_);
    stopped_ = true;
    // The thumbnails done ahead hold memory that workers still preparing
    // may wait for.
    dropped.swap(outcomes_);
  }
  workReady_.notify_all();
}

bool Scheduler::dispatchable() const {
  if (next_ >= items_.size()) return true;  // lets the worker leave
  if (next_ >= committed_ + window_) return false;
  const int dependency = dependsOn_[next_];
  return dependency < 0 || static_cast<std::size_t>(dependency) < committed_;
}

std::vector<int> ReadAfterWriteDependencies(const std::vector<PathPair>& items, PictureIo& io) {
  std::vector<int> dependsOn(items.size(), -1);
  std::unordered_map<std::string, int> lastWriter;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (auto it = lastWriter.find(io.identity(items[i].src)); it != lastWriter.end())
      dependsOn[i] = it->second;
    lastWriter[io.identity(items[i].dest)] = static_cast<int>(i);
  }
  return dependsOn;
}

}  // namespace kelvaro
