#include "Batch.h"

#include <algorithm>
#include <optional>
#include <thread>
#include <unordered_map>

#include "Error.h"
#include "FileIdentity.h"
#include "LetterCase.h"
#include "ParallelBatch.h"
#include "ThumbnailWriter.h"

namespace kelvaro {

namespace {

// The tally of a batch run and its answers to a stop request and a failure.
// Used on the calling thread only.
class BatchRecord {
 public:
  explicit BatchRecord(const BatchOptions& options) : options_(options) {}

  bool stopRequested() {
    if (options_.stop && options_.stop->load()) summary_.stopped = summary_.stopRequested = true;
    return summary_.stopped;
  }
  void skip(Log& log, const PathPair& paths) {
    log.append(ExistingLine(paths.src, paths.dest));
    ++summary_.skipped;
  }
  // Reports the library's warning on a picture about to be written.
  void warn(const PathPair& paths, const PreparedThumbnail& prepared) {
    if (options_.warned && !prepared.warning.empty() && !prepared.refused)
      options_.warned(paths, prepared.warning);
  }
  // Before a picture is written: a destination that this run has written
  // from another source, reached again under another spelling (letter case
  // on a memory card, which the plan cannot see), is refused as a second
  // source for one destination.
  std::optional<CommitFailure> checkDestination(PictureIo& io, const PathPair& paths,
                                                const PreparedThumbnail& prepared) {
    if (written_.empty() || prepared.refused || prepared.planned) return std::nullopt;
    auto it = written_.find(io.identity(paths.dest));
    if (it == written_.end() || io.identity(it->second->src) == io.identity(paths.src))
      return std::nullopt;
    const std::string text = TwoSourcesText(paths.dest, it->second->src, paths.src);
    return CommitFailure{std::make_exception_ptr(Error(text)), true};
  }
  // After a picture is written: counts it and notes the file it wrote.
  void done(PictureIo& io, const PathPair& paths, const PreparedThumbnail& prepared) {
    ++(prepared.refused ? summary_.refused : summary_.written);
    if (!prepared.refused && !prepared.planned) written_.try_emplace(io.identity(paths.dest), &paths);
  }
  // Counts the failure and returns whether the run goes on; without a failure
  // handler the error propagates.
  bool fail(const PathPair& paths, const CommitFailure& failure) {
    ++summary_.failed;
    if (!options_.failed) std::rethrow_exception(failure.error);
    if (options_.failed(
            PictureFailure{paths, failure.atDestination ? paths.dest : paths.src, failure.error}))
      return true;
    summary_.stopped = true;
    return false;
  }
  const BatchSummary& summary() const { return summary_; }

 private:
  const BatchOptions& options_;
  BatchSummary summary_;
  // The files this run wrote (PictureIo::identity), each with its picture.
  std::unordered_map<std::string, const PathPair*> written_;
};

// The one-job feed: each entry prepared on the calling thread when its turn
// comes.
class InlineFeed {
 public:
  InlineFeed(const std::vector<PathPair>& items, const ThumbnailRequest& request, PictureIo& io,
             const PrepareOptions& prepare, const std::function<bool(const std::string&)>& keepExisting)
      : items_(items), request_(request), io_(io), prepare_(prepare), keepExisting_(keepExisting) {}

  PreparedEntry take(std::size_t index, const std::function<void()>&) {
    PreparedEntry entry;
    if (keepExisting_ && keepExisting_(items_[index].dest)) {
      entry.skipped = true;
      return entry;
    }
    try {
      entry.prepared = PrepareThumbnail(io_, items_[index].src, request_, prepare_);
    } catch (const Stopped&) {
      entry.error = std::current_exception();
      entry.cutShort = true;
    } catch (...) {
      entry.error = std::current_exception();
    }
    return entry;
  }
  void committed(std::size_t) {}

 private:
  const std::vector<PathPair>& items_;
  const ThumbnailRequest& request_;
  PictureIo& io_;
  const PrepareOptions prepare_;
  const std::function<bool(const std::string&)>& keepExisting_;
};

// How each picture of a run with that many workers is prepared: the run's
// budget and orientation, and a second thread where processors stay idle.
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

// Writes one entry's thumbnail and counts it, or counts its failure; false
// ends the run.
bool Commit(PictureIo& io, Log& log, const PathPair& paths, const PreparedEntry& entry,
            const CreateOptions& create, BatchRecord& record) {
  std::optional<CommitFailure> failure;
  try {
    if (entry.error) std::rethrow_exception(entry.error);
    record.warn(paths, entry.prepared);
    failure = record.checkDestination(io, paths, entry.prepared);
    if (!failure) failure = TryCommitThumbnail(io, log, paths.src, paths.dest, entry.prepared, create);
    if (!failure) record.done(io, paths, entry.prepared);
  } catch (...) {
    failure = CommitFailure{std::current_exception(), false};
  }
  return !failure || record.fail(paths, *failure);
}

// The commit loop of every batch run, on the calling thread: takes each
// entry from the feed in list order, then writes and logs it.
template <class Feed>
BatchSummary CommitInOrder(const std::vector<PathPair>& items, PictureIo& io, Log& log,
                           Progress& progress, const BatchOptions& options, Feed& feed) {
  BatchRecord record(options);
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (record.stopRequested()) break;
    const PreparedEntry entry = feed.take(i, options.idle);
    // A draw cut short by the stop is no failure. An error met in the entry's
    // turn is reported although a stop came meanwhile.
    const bool thrownAway = entry.ahead || !entry.error || entry.cutShort;
    if (thrownAway && record.stopRequested()) break;
    // Checked again in turn: an earlier entry of this run may have made it.
    if (entry.skipped || (entry.ahead && options.keepExisting && options.keepExisting(items[i].dest))) {
      record.skip(log, items[i]);
    } else if (!Commit(io, log, items[i], entry, {options.makeFolders}, record)) {
      break;
    }
    progress.advance();
    feed.committed(i + 1);
    // The window gets its turn after every picture, also when the next
    // result is already there.
    if (options.idle) options.idle();
  }
  return record.summary();
}

}  // namespace

bool IsSameFolder(const std::string& customFolder, const std::string& listFolder) {
  const std::string custom = TrimBlanks(customFolder);
  if (custom.empty()) return false;
  if (EqualIgnoringCase(custom, listFolder)) return true;
  // Written there under the second naming rule, the thumbnails would replace
  // the originals: also refuse the same folder reached through another spelling.
  return ReachSameFile(custom, listFolder);
}

std::string SettingsRefusal(std::size_t pictures, NamingRule naming, const std::string& prefix,
                            const std::string& customFolder, const std::string& listFolder) {
  if (pictures == 0) return "没有任何jpg图片需要生成缩略图!";
  if (naming == NamingRule::PrefixInSourceFolder && TrimBlanks(prefix).empty())
    return "保存于同目录下，请输入前缀以区分原图!";
  // A "/" would make the name a path: "/" puts each thumbnail over its own
  // original, "k/" into a subfolder, over any photo of that name there.
  if (naming == NamingRule::PrefixInSourceFolder && TrimBlanks(prefix).find('/') != std::string::npos)
    return "前缀不能包含“/”!";
  if (naming == NamingRule::KeepNameInFolder && TrimBlanks(customFolder).empty())
    return "请选择保存目录!";
  if (IsSameFolder(customFolder, listFolder)) return "源目录和目标目录相同!";
  return "";
}

std::string AlsoWrittenText(const std::string& src, const std::string& other) {
  return src + ": is also written by this run, from " + other;
}

std::string TwoSourcesText(const std::string& dest, const std::string& first, const std::string& second) {
  return dest + ": would be made from both " + first + " and " + second;
}

std::string StoppedLine(std::size_t remaining) {
  return "已停止:剩余" + std::to_string(remaining) + "张图片未生成";
}

BatchSummary RunThumbnails(const std::vector<PathPair>& items, const ThumbnailRequest& request,
                           PictureIo& io, Log& log, Progress& progress,
                           const BatchOptions& options) {
  const unsigned processors =
      options.processors != 0 ? options.processors : std::max(1u, std::thread::hardware_concurrency());
  const unsigned jobs = options.jobs != 0 ? options.jobs : processors;
  if (jobs > 1 && items.size() > 1)
    return RunThumbnailsInParallel(items, request, io, log, progress, jobs, processors, options);
  InlineFeed feed(items, request, io, PrepareOptionsFor(options, 1, processors), options.keepExisting);
  return CommitInOrder(items, io, log, progress, options, feed);
}

BatchSummary RunThumbnailsInParallel(const std::vector<PathPair>& items,
                                     const ThumbnailRequest& request, PictureIo& io, Log& log,
                                     Progress& progress, unsigned workers, unsigned processors,
                                     const BatchOptions& options) {
  Scheduler scheduler(items, request, io, PrepareOptionsFor(options, workers, processors),
                      options.keepExisting, workers, processors);
  return CommitInOrder(items, io, log, progress, options, scheduler);
}

}  // namespace kelvaro
