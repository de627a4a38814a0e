#pragma once

#include <vector>

#include "Generation.h"
#include "ThumbnailWriter.h"

namespace kelvaro {

// For each item, the index of the last earlier item whose destination is this
// item's source (the same file by io.identity(), however spelled), or -1. Such
// an item may only be read after that earlier thumbnail has been written.
std::vector<int> ReadAfterWriteDependencies(const std::vector<PathPair>& items, PictureIo& io);

// How each picture of a run with that many workers is prepared: the run's
// budget and orientation, and a second thread where processors stay idle.
PrepareOptions PrepareOptionsFor(const BatchOptions& options, unsigned workers,
                                 unsigned processors);

// RunThumbnails on a pool of worker threads: workers load, draw and encode;
// the calling thread creates and writes the files, logs and advances the
// progress strictly in list order. No more threads than processors work, up to
// 2 x workers entries ahead of the last one written; with at most half as
// many workers as processors, each draw may take a second thread.
BatchSummary RunThumbnailsInParallel(const std::vector<PathPair>& items,
                                     const ThumbnailRequest& request, PictureIo& io, Log& log,
                                     Progress& progress, unsigned workers, unsigned processors,
                                     const BatchOptions& options);

}  // namespace kelvaro
