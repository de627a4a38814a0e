#pragma once

#include <atomic>
#include <exception>
#include <functional>
#include <string>
#include <vector>

#include "Log.h"
#include "MemoryBudget.h"
#include "OutputNaming.h"
#include "PictureIo.h"
#include "SizeRules.h"
#include "ThumbnailStyle.h"

namespace kelvaro {

// The pre-checks of a generation command, in order, on a list of that many
// pictures in listFolder whose thumbnails are named by the rule: the words
// of the first that fails, or "" when all pass.
std::string SettingsRefusal(std::size_t pictures, NamingRule naming, const std::string& prefix,
                            const std::string& customFolder, const std::string& listFolder);

// True when the custom folder names the list folder: the whole texts compared
// without regard to letter case, or the same folder on disk spelled otherwise.
bool IsSameFolder(const std::string& customFolder, const std::string& listFolder);

// One picture of a batch run that could not be made: the file the error
// concerns (the source while it is read, decoded and encoded, the destination
// while it is created and written) and the error itself.
struct PictureFailure {
  const PathPair& paths;
  const std::string& file;
  std::exception_ptr error;
};

// What became of the pictures of a batch run.
struct BatchSummary {
  std::size_t written = 0;
  std::size_t refused = 0;
  std::size_t skipped = 0;  // destination there already
  std::size_t failed = 0;
  bool stopped = false;  // ended early, at a failure or on request
  bool stopRequested = false;  // ended early by options.stop
};

// How a batch run spreads its work and what it does at a failure.
struct BatchOptions {
  // Pictures worked on at once, on worker threads that decode and encode; 0
  // means one per processor. Files are still created, written and logged in
  // list order on the calling thread.
  unsigned jobs = 1;
  // The processors the run may keep busy; 0 means every one the machine has.
  // Jobs beyond it widen the read-ahead (entries done and waiting to be
  // written) but run on no more threads. With at most half as many jobs,
  // each picture takes a second thread where that pays.
  unsigned processors = 0;
  // Called on the calling thread now and then while it waits for a worker, so
  // that a window can repaint.
  std::function<void()> idle;
  // Memory every picture reserves before it is decoded; none when null.
  MemoryBudget* budget = nullptr;
  // The filter, quality and colour profile of the thumbnails, and whether
  // each picture is turned by its EXIF orientation before it is sized.
  // RunBatch takes the settings' style instead.
  ThumbnailStyle style;
  // When set, called with each destination (on any thread) before its picture
  // is read; true leaves that destination alone, with the existing line.
  std::function<bool(const std::string& dest)> keepExisting;
  // Only the headers are read and the lines logged; nothing is drawn or
  // written (a dry run).
  bool planOnly = false;
  // The folders missing on the way to each destination are made as it is
  // written (a tree mirrored under --out).
  bool makeFolders = false;
  // When set, called in list order on the calling thread, before its file is
  // written, for each picture the library drew with a warning (its words).
  std::function<void(const PathPair&, const std::string& warning)> warned;
  // When set, called in list order on the calling thread for each picture that
  // fails; true goes on with the next picture, false ends the run. Without it
  // the first error ends the run and propagates.
  std::function<bool(const PictureFailure&)> failed;
  // When set and true (it may be set from another thread or a signal
  // handler), the run stops: no further picture is started or written; the
  // one being written is finished and the ones being prepared are thrown away,
  // their loads and draws cut short at their next block of rows or piece of
  // file read.
  const std::atomic<bool>* stop = nullptr;
};

// The words for a source that another picture of the same run writes, SRC and
// the other picture's source: "SRC: is also written by this run, from OTHER".
std::string AlsoWrittenText(const std::string& src, const std::string& other);

// The words for a destination two sources would make: "DEST: would be made
// from both FIRST and SECOND".
std::string TwoSourcesText(const std::string& dest, const std::string& first, const std::string& second);

// The batch command's last line when a stop request ended it, remaining the
// pictures of the list neither written, refused nor failed.
std::string StoppedLine(std::size_t remaining);

// Makes the thumbnails of the given pairs in order, advancing the progress
// after each; observably the same as one MakeThumbnail after another,
// whatever the number of jobs.
BatchSummary RunThumbnails(const std::vector<PathPair>& items, const ThumbnailRequest& request,
                           PictureIo& io, Log& log, Progress& progress,
                           const BatchOptions& options = {});

// RunThumbnails on a pool of worker threads (ParallelBatch.h), whatever
// options.jobs and options.processors say: workers load, draw and encode;
// the calling thread creates and writes the files, logs and advances the
// progress strictly in list order.
BatchSummary RunThumbnailsInParallel(const std::vector<PathPair>& items,
                                     const ThumbnailRequest& request, PictureIo& io, Log& log,
                                     Progress& progress, unsigned workers, unsigned processors,
                                     const BatchOptions& options);

}  // namespace kelvaro
