#pragma once

#include <vector>

#include "Generation.h"

namespace kelvaro {

// For each item, the index of the last earlier item whose destination is this
// item's source (the same file by io.identity(), however spelled), or -1. Such
// an item may only be read after that earlier thumbnail has been written.
std::vector<int> ReadAfterWriteDependencies(const std::vector<PathPair>& items, PictureIo& io);

// RunThumbnails on a pool of worker threads: workers load, draw and encode;
// the calling thread creates and writes the files, logs and advances the
// progress strictly in list order.
BatchSummary RunThumbnailsInParallel(const std::vector<PathPair>& items,
                                     const ThumbnailRequest& request, PictureIo& io, Log& log,
                                     Progress& progress, unsigned workers,
                                     const BatchOptions& options);

}  // namespace kelvaro
