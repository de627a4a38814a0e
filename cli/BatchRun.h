#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/PictureIo.h"

namespace kelvaro::cli {

// kelvaro-batch itself: reads the arguments after the program name, makes the
// thumbnails through the picture layer, writes the log to standard output and
// errors to standard error, and returns the exit status. SIGINT and SIGTERM
// stop the run between pictures; the process then ends by that signal. The
// memory budget is the given default unless --memory-limit sets it. The
// processors are those the process may run on: one job each unless --jobs
// says otherwise, and never more worker threads. Folder names are sorted by
// the natural order of the module at naturalOrderModule, loaded when needed.
int RunBatchCommand(const std::vector<std::string>& args, PictureIo& io,
                    std::uint64_t defaultMemoryBudget, unsigned processors,
                    const std::string& naturalOrderModule);

}  // namespace kelvaro::cli
