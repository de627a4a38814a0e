// kelvaro-batch: the window's batch command for scripts and file managers.
#include <unistd.h>

#include <cstdio>
#include <exception>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "cli/BatchArguments.h"
#include "cli/BatchPlan.h"
#include "cli/Console.h"
#include "engine/Generation.h"
#include "platform/imaging/JpegPictureIo.h"
#include "platform/imaging/MachineMemory.h"

namespace {

void PrintLine(std::FILE* stream, const std::string& text) {
  std::fwrite(text.data(), 1, text.size(), stream);
  std::fputc('\n', stream);
}

}  // namespace

int main(int argc, char** argv) {
  using namespace kelvaro;
  using namespace kelvaro::cli;

  std::vector<PathPair> items;
  BatchArguments args;
  try {
    args = ParseArguments(std::vector<std::string>(argv + 1, argv + argc));
    if (args.help) {
      std::fputs(UsageText().c_str(), stdout);
      return 0;
    }
    if (args.version) {
      std::puts("kelvaro-batch " KELVARO_VERSION);
      return 0;
    }
    items = PlanBatch(args);
  } catch (const Refusal& refusal) {
    PrintLine(stderr, refusal.what());
    return 2;
  }

  TerminalProgress progress(isatty(STDERR_FILENO) == 1);
  StdoutLog log(progress);
  BatchOptions options;
  options.jobs = args.jobs != 0 ? args.jobs : std::max(1u, std::thread::hardware_concurrency());
  MemoryBudget budget(args.memoryLimit != 0 ? args.memoryLimit : DefaultMemoryBudget());
  options.budget = &budget;
  try {
    JpegPictureIo io;
    progress.start(static_cast<int>(items.size()));
    RunThumbnails(items, args.request, io, log, progress, options);
    progress.finish();
  } catch (const std::exception& e) {
    progress.hide();
    std::fflush(stdout);
    // Words running out of memory as the window's error report does.
    const bool outOfMemory = dynamic_cast<const std::bad_alloc*>(&e) != nullptr;
    PrintLine(stderr, ErrorReportText(outOfMemory ? "Out of memory" : e.what()));
    return 1;
  }
  return std::fflush(stdout) == 0 && !std::ferror(stdout) ? 0 : 1;
}
