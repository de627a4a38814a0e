#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "Log.h"
#include "MemoryBudget.h"
#include "OutputNaming.h"
#include "PictureIo.h"
#include "SizeRules.h"

namespace kelvaro {

// Everything a generation command reads from the window, taken at the click.
struct GenerationSettings {
  ThumbnailRequest request;
  NamingRule naming = NamingRule::PrefixInSourceFolder;
  std::string prefix;
  std::string customFolder;
  std::string treePath;
  std::string listFolder;
  std::vector<std::string> entries;
  std::optional<std::size_t> selected;  // index into entries
};

// The pre-checks, in order; shows at most one message and returns false at the
// first that fails.
bool CheckSettings(const GenerationSettings& settings, Messages& messages);

// True when the custom folder names the list folder: the whole texts compared
// without regard to letter case, or the same folder on disk spelled otherwise.
bool IsSameFolder(const std::string& customFolder, const std::string& listFolder);

// How a batch run spreads its work.
struct BatchOptions {
  // Worker threads that decode and encode; 0 means one per core. Files are
  // still created, written and logged in list order on the calling thread.
  unsigned jobs = 1;
  // Called on the calling thread now and then while it waits for a worker, so
  // that a window can repaint.
  std::function<void()> idle;
  // Memory every picture reserves before it is decoded; none when null.
  MemoryBudget* budget = nullptr;
};

// Makes the thumbnails of the given pairs in order, advancing the progress
// after each; observably the same as one MakeThumbnail after another. The
// first error ends the run at its entry and propagates.
void RunThumbnails(const std::vector<PathPair>& items, const ThumbnailRequest& request,
                   PictureIo& io, Log& log, Progress& progress, const BatchOptions& options = {});

// Makes one thumbnail with its log line (the window's MakeThumbnail).
using ThumbnailMaker = std::function<void(const std::string& src, const std::string& dest,
                                          const ThumbnailRequest& request)>;

// The single-file command.
void RunSingle(const GenerationSettings& settings, Log& log, Messages& messages,
               const ThumbnailMaker& makeThumbnail);

// The batch command. The first error ends the run at its entry and propagates;
// the progress bar then stays where it was.
void RunBatch(const GenerationSettings& settings, PictureIo& io, Log& log, Messages& messages,
              Progress& progress, const BatchOptions& options = {});

}  // namespace kelvaro
