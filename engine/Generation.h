#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "Log.h"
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

// The single-file command.
void RunSingle(const GenerationSettings& settings, PictureIo& io, Log& log, Messages& messages);

// The batch command. The first error ends the run at its entry and propagates;
// the progress bar then stays where it was.
void RunBatch(const GenerationSettings& settings, PictureIo& io, Log& log, Messages& messages,
              Progress& progress);

}  // namespace kelvaro
