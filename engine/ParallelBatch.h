#pragma once

#include <condition_variable>
#include <cstddef>
#include <exception>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "OutputNaming.h"
#include "PictureIo.h"
#include "SizeRules.h"
#include "ThumbnailWriter.h"

namespace kelvaro {

// For each item, the index of the last earlier item whose destination is this
// item's source (the same file by io.identity(), however spelled), or -1. Such
// an item may only be read after that earlier thumbnail has been written.
std::vector<int> ReadAfterWriteDependencies(const std::vector<PathPair>& items, PictureIo& io);

// One entry of a batch run made ready for its commit.
struct PreparedEntry {
  PreparedThumbnail prepared;
  bool skipped = false;      // the destination was there already
  std::exception_ptr error;  // a load or decode error
  // Prepared while earlier entries were still to be written, one of which
  // may have made its destination since; a stop throws it away, error and all.
  bool ahead = false;
  bool cutShort = false;  // the error is the stop's (Stopped)
};

// The entries of a batch run prepared on a pool of worker threads, handed to
// the calling thread in list order. No more threads than processors work, up
// to 2 x workers entries ahead of the last one written; an entry that reads
// an earlier one's destination starts once that is written. Its destruction
// stops the workers and joins them; work done early for later entries is
// thrown away.
class Scheduler {
 public:
  Scheduler(const std::vector<PathPair>& items, const ThumbnailRequest& request, PictureIo& io,
            const PrepareOptions& prepare, const std::function<bool(const std::string&)>& keepExisting,
            unsigned workers, unsigned processors);
  ~Scheduler();
  Scheduler(const Scheduler&) = delete;
  Scheduler& operator=(const Scheduler&) = delete;

  // Waits for the item's entry, calling idle now and then while it waits.
  PreparedEntry take(std::size_t index, const std::function<void()>& idle);

  // The first count entries are written: the read-ahead moves on by one and
  // entries that read one of those files may start.
  void committed(std::size_t count);

 private:
  void work();
  void stop();
  bool dispatchable() const;

  const std::vector<PathPair>& items_;
  const ThumbnailRequest request_;
  PictureIo& io_;
  // Its budget is shared by the workers; a picture waits there for room.
  const PrepareOptions prepare_;
  const std::function<bool(const std::string&)>& keepExisting_;
  const std::vector<int> dependsOn_;
  const std::size_t window_;

  std::mutex mutex_;
  std::condition_variable workReady_;
  std::condition_variable resultReady_;
  std::vector<std::optional<PreparedEntry>> outcomes_;
  static constexpr std::size_t kNone = static_cast<std::size_t>(-1);
  std::size_t awaited_ = kNone;  // the entry the committing thread waits for
  unsigned idleWorkers_ = 0;     // workers waiting for an entry
  std::size_t next_ = 0;
  std::size_t committed_ = 0;
  bool stopped_ = false;
  std::vector<std::jthread> threads_;  // last: started once the rest is set up
};

}  // namespace kelvaro
