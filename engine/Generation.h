#pragma once

#include <atomic>
#include <optional>
#include <string>
#include <vector>

#include "Batch.h"
#include "Log.h"
#include "MemoryBudget.h"
#include "OutputNaming.h"
#include "PictureIo.h"
#include "SizeRules.h"
#include "ThumbnailStyle.h"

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
  // The filter, quality, profile and orientation the window's settings ask for.
  ThumbnailStyle style;
};

// The pre-checks (SettingsRefusal); shows at most one message and returns
// false at the first that fails.
bool CheckSettings(const GenerationSettings& settings, Messages& messages);

// The single-file command: the selected entry made as by MakeThumbnail, which
// reserves its picture's memory in the budget when one is given. With
// secondThread the picture may take a second thread where that pays. A stop
// (see BatchOptions::stop) during the draw writes nothing and logs
// StoppedLine(1); once the picture is drawn, it is written.
void RunSingle(const GenerationSettings& settings, PictureIo& io, Log& log, Messages& messages,
               MemoryBudget* budget = nullptr, bool secondThread = false,
               const std::atomic<bool>* stop = nullptr);

// The batch command. The first error ends the run at its entry and propagates;
// the progress bar then stays where it was. A stop through options.stop ends
// the log with StoppedLine and hides the bar.
void RunBatch(const GenerationSettings& settings, PictureIo& io, Log& log, Messages& messages,
              Progress& progress, const BatchOptions& options = {});

}  // namespace kelvaro
