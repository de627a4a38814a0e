#pragma once

#include <string>
#include <unordered_map>

#include "Error.h"
#include "Generation.h"
#include "ThumbnailWriter.h"

namespace kelvaro {

// The tally of a batch run and its answers to a stop request and a failure,
// shared by the one-at-a-time and the parallel run. Used on the calling
// thread only.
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
  // source for one destination. Throws Error, with atDestination set.
  void checkDestination(PictureIo& io, const PathPair& paths, const PreparedThumbnail& prepared,
                        bool* atDestination) {
    if (written_.empty() || prepared.refused || prepared.planned) return;
    auto it = written_.find(io.identity(paths.dest));
    if (it == written_.end() || io.identity(it->second->src) == io.identity(paths.src)) return;
    *atDestination = true;
    throw Error(TwoSourcesText(paths.dest, it->second->src, paths.src));
  }
  // After a picture is written: counts it and notes the file it wrote.
  void done(PictureIo& io, const PathPair& paths, const PreparedThumbnail& prepared) {
    ++(prepared.refused ? summary_.refused : summary_.written);
    if (!prepared.refused && !prepared.planned) written_.try_emplace(io.identity(paths.dest), &paths);
  }
  // Counts the failure and returns whether the run goes on; without a failure
  // handler the error propagates.
  bool fail(const PathPair& paths, bool atDestination, std::exception_ptr error) {
    ++summary_.failed;
    if (!options_.failed) std::rethrow_exception(error);
    if (options_.failed(PictureFailure{paths, atDestination ? paths.dest : paths.src, error}))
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

}  // namespace kelvaro
