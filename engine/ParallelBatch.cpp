#include "ParallelBatch.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>
#include <unordered_map>

#include "BatchRecord.h"
#include "ThumbnailWriter.h"

namespace kelvaro {

namespace {

struct Outcome {
  PreparedThumbnail prepared;
  bool skipped = false;      // the destination was there already
  std::exception_ptr error;  // a load or decode error
};

// Shared state of one run; every member is guarded by mutex.
class Scheduler {
 public:
  Scheduler(const std::vector<PathPair>& items, const ThumbnailRequest& request, PictureIo& io,
            unsigned workers, unsigned processors, const BatchOptions& options)
      : items_(items), request_(request), io_(io), options_(options),
        prepare_(PrepareOptionsFor(options, workers, processors)),
        dependsOn_(ReadAfterWriteDependencies(items, io)),
        // A few pictures per worker in flight at the most, never the whole folder.
        window_(2 * static_cast<std::size_t>(workers)),
        outcomes_(items.size()) {}

  void work() {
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
        if (options_.budget) turn = options_.budget->takeTurn();
        // Pass the turn on: one commit or one finished dependency can free
        // several entries, and each waiting worker is woken only when there
        // is an entry for it.
        if (idleWorkers_ > 0 && dispatchable()) workReady_.notify_one();
      }
      Outcome outcome;
      try {
        if (options_.keepExisting && options_.keepExisting(items_[index].dest)) {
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

  // Waits for the item's outcome, calling idle now and then while it waits.
  Outcome take(std::size_t index, const std::function<void()>& idle) {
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
    Outcome outcome = std::move(*outcomes_[index]);
    outcomes_[index].reset();
    return outcome;
  }

  // The first count entries are written: the read-ahead moves on by one and
  // entries that read one of those files may start. One waiting worker is
  // woken if there is work for it; it wakes the next if there is more.
  void committed(std::size_t count) {
    bool wake;
    {
      std::lock_guard lock(mutex_);
      committed_ = count;
      wake = idleWorkers_ > 0 && dispatchable();
    }
    if (wake) workReady_.notify_one();
  }

  void stop() {
    std::vector<std::optional<Outcome>> dropped;
    {
      std::lock_guard lock(mutex_);
      stopped_ = true;
      // The thumbnails done ahead hold memory that workers still preparing
      // may wait for.
      dropped.swap(outcomes_);
    }
    workReady_.notify_all();
  }

 private:
  bool dispatchable() const {
    if (next_ >= items_.size()) return true;  // lets the worker leave
    if (next_ >= committed_ + window_) return false;
    const int dependency = dependsOn_[next_];
    return dependency < 0 || static_cast<std::size_t>(dependency) < committed_;
  }

  const std::vector<PathPair>& items_;
  const ThumbnailRequest request_;
  PictureIo& io_;
  // Its budget is shared by the workers; a picture waits there for room.
  const BatchOptions& options_;
  const PrepareOptions prepare_;
  const std::vector<int> dependsOn_;
  const std::size_t window_;

  std::mutex mutex_;
  std::condition_variable workReady_;
  std::condition_variable resultReady_;
  std::vector<std::optional<Outcome>> outcomes_;
  static constexpr std::size_t kNone = static_cast<std::size_t>(-1);
  std::size_t awaited_ = kNone;  // the entry the committing thread waits for
  unsigned idleWorkers_ = 0;     // workers waiting for an entry
  std::size_t next_ = 0;
  std::size_t committed_ = 0;
  bool stopped_ = false;
};

}  // namespace

PrepareOptions PrepareOptionsFor(const BatchOptions& options, unsigned workers,
                                 unsigned processors) {
  PrepareOptions prepare;
  prepare.budget = options.budget;
  prepare.style = options.style;
  prepare.stop = options.stop;
  prepare.planOnly = options.planOnly;
  // With few workers, their pictures take the idle processors as second
  // threads.
  prepare.secondThread = 2 * static_cast<std::uint64_t>(workers) <= processors;
  return prepare;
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

BatchSummary RunThumbnailsInParallel(const std::vector<PathPair>& items,
                                     const ThumbnailRequest& request, PictureIo& io, Log& log,
                                     Progress& progress, unsigned workers, unsigned processors,
                                     const BatchOptions& options) {
  Scheduler scheduler(items, request, io, workers, processors, options);
  std::vector<std::jthread> threads;
  // Stops and joins the workers on every path out, errors included; work done
  // early for later entries is thrown away with the scheduler.
  struct Joiner {
    Scheduler& scheduler;
    std::vector<std::jthread>& threads;
    ~Joiner() {
      scheduler.stop();
      threads.clear();
    }
  } joiner{scheduler, threads};
  // One thread per processor at the most: more, reading their files ahead
  // while the others decode, were measured slower on a local disk (the page
  // cache has the files at once, and the extra threads only compete). The
  // read-ahead window still follows the workers asked for.
  const unsigned count = static_cast<unsigned>(
      std::min<std::size_t>(std::min(workers, std::max(processors, 1u)), items.size()));
  threads.reserve(count);
  for (unsigned i = 0; i < count; ++i) threads.emplace_back([&scheduler] { scheduler.work(); });

  BatchRecord record(options);
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (record.stopRequested()) break;
    Outcome outcome = scheduler.take(i, options.idle);
    if (record.stopRequested()) break;
    // Checked again in turn: an earlier entry of this run may have made it.
    if (outcome.skipped || (options.keepExisting && options.keepExisting(items[i].dest))) {
      record.skip(log, items[i]);
    } else {
      bool atDestination = false;
      try {
        if (outcome.error) std::rethrow_exception(outcome.error);
        record.warn(items[i], outcome.prepared);
        record.checkDestination(io, items[i], outcome.prepared, &atDestination);
        CommitThumbnail(io, log, items[i].src, items[i].dest, outcome.prepared, &atDestination,
                        {options.makeFolders});
        record.done(io, items[i], outcome.prepared);
      } catch (...) {
        if (!record.fail(items[i], atDestination, std::current_exception())) break;
      }
    }
    progress.advance();
    scheduler.committed(i + 1);
    // As one at a time: the window gets its turn after every picture, also
    // when the next result is already there.
    if (options.idle) options.idle();
  }
  return record.summary();
}

}  // namespace kelvaro
