#include "cli/BatchRun.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <new>
#include <optional>

#include "cli/BatchArguments.h"
#include "cli/BatchPlan.h"
#include "cli/Console.h"
#include "engine/Error.h"
#include "engine/Batch.h"
#include "engine/MemoryBudget.h"
#include "engine/ReadableText.h"
#include "cli/LoadedNaturalOrder.h"
#include "platform/files/FileAccess.h"

namespace kelvaro::cli {

namespace {

std::atomic<bool> stopRequested{false};
volatile std::sig_atomic_t stopSignal = 0;

extern "C" void OnStopSignal(int signal) {
  stopSignal = signal;
  stopRequested.store(true);
}

void CatchStopSignals() {
  struct sigaction action {};
  action.sa_handler = OnStopSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;  // a write in progress goes on to its end
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
}

void PrintLine(std::FILE* stream, const std::string& text) {
  std::fwrite(text.data(), 1, text.size(), stream);
  std::fputc('\n', stream);
  std::fflush(stream);
}

// A line that holds names: they can neither forge a line nor reach the
// terminal raw.
void PrintEscapedLine(std::FILE* stream, const std::string& text) {
  PrintLine(stream, EscapedText(text));
}

void PrintRefusal(const Refusal& refusal) {
  PrintEscapedLine(stderr, refusal.what());
  if (refusal.hintAtHelp()) PrintLine(stderr, kHelpHint);
}

// The paths of --files-from, read a piece at a time; throws Refusal when the
// list cannot be read or passes its bounds.
std::vector<std::string> ReadPathList(const BatchArguments& args, const PlanLimit& limit) {
  if (args.filesFrom.empty()) return {};
  const bool standardInput = args.filesFrom == "-";
  const int fd = standardInput ? STDIN_FILENO : open(args.filesFrom.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0)
    throw Refusal("kelvaro-batch: --files-from " + args.filesFrom + ": " + std::strerror(errno));
  struct Closer {
    int fd;
    bool close;
    ~Closer() {
      if (close) ::close(fd);
    }
  } closer{fd, !standardInput};
  PathListReader reader(args.filesFrom, args.nullSeparated, limit, args.naming);
  if (const int error = ReadToEnd(fd, [&](const char* bytes, std::size_t size) { reader.feed(bytes, size); }))
    throw Refusal("kelvaro-batch: --files-from " + args.filesFrom + ": " + std::strerror(error));
  return reader.finish();
}

// "6 written, 1 refused, 0 failed"; a dry run tells what the run would do,
// "would write 6, would refuse 1, 0 failed" (a header that cannot be read
// fails in the dry run too).
std::string SummaryText(const BatchSummary& s, bool withSkipped, bool dryRun) {
  const auto count = [dryRun](std::size_t n, const char* done, const char* would) {
    return dryRun ? std::string("would ") + would + " " + std::to_string(n)
                  : std::to_string(n) + " " + done;
  };
  std::string text = count(s.written, "written", "write") + ", " + count(s.refused, "refused", "refuse") +
                     ", " + std::to_string(s.failed) + " failed";
  if (withSkipped) text += ", " + count(s.skipped, "skipped", "skip");
  return text;
}

// --help or --version: its text on standard output, and status 0.
int PrintHelpOrVersion(const BatchArguments& args) {
  if (args.help)
    std::fputs(UsageText().c_str(), stdout);
  else
    std::puts("kelvaro-batch " KELVARO_VERSION);
  return 0;
}

// This run's share of the plan, and the memory the whole plan took.
struct RunPlan {
  BatchPlan plan;
  std::uint64_t bytes = 0;
};

// The pictures of this run's shard: the list read, every path planned and
// pre-checked, then the shard taken. The plan counts against the run's memory.
RunPlan PlanRun(const BatchArguments& args, const std::string& naturalOrderModule,
                PictureIo& pictures, const PlanLimit& limit) {
  LoadedNaturalOrder naturalOrder(naturalOrderModule);
  std::vector<std::string> listed = ReadPathList(args, limit);
  RunPlan run;
  run.plan = PlanBatch(
      args, std::move(listed),
      [&](const std::string& a, const std::string& b) { return naturalOrder(a, b); },
      [&](const std::string& path) { return pictures.replacedWithoutTrash(path); }, limit);
  run.bytes = PlanBytes(run.plan.items, args.naming);
  run.plan.items = TakeShard(std::move(run.plan.items), args.shard);
  return run;
}

// The run's memory limit, and its words in a refusal.
PlanLimit RunLimit(const BatchArguments& args, std::uint64_t defaultMemoryBudget) {
  if (args.memoryLimit != 0)
    return {args.memoryLimit, "--memory-limit " + std::to_string(args.memoryLimit >> 20) + "M"};
  return {defaultMemoryBudget, "the memory limit of " + std::to_string(defaultMemoryBudget >> 20) +
                                   "M (half of the physical memory; --memory-limit sets it)"};
}

// Makes a missing --out folder as mkdir does, its mode by the umask, once the
// plan has passed every check; a dry run makes nothing. Another run making
// it at the same time (a shard) is no error.
void MakeOutFolder(const BatchArguments& args) {
  const std::string out = args.dryRun ? std::string() : MissingOutFolder(args);
  if (!out.empty() && mkdir(out.c_str(), 0777) != 0 && errno != EEXIST)
    throw Refusal("kelvaro-batch: --out " + args.outFolder + ": " + std::strerror(errno));
}

// How the run goes: jobs, the memory budget, what is kept, and the error and
// warning lines, printed with the counter out of their way.
BatchOptions RunOptions(const BatchArguments& args, unsigned processors, MemoryBudget& budget,
                        TerminalProgress& progress) {
  BatchOptions options;
  options.processors = std::max(processors, 1u);
  options.jobs = args.jobs != 0 ? args.jobs : options.processors;
  options.style = args.style;
  options.planOnly = args.dryRun;
  // --recursive with --out mirrors the tree: its folders are made as needed.
  options.makeFolders = args.recursive && args.naming == NamingRule::KeepNameInFolder;
  options.budget = &budget;
  if (args.skipExisting) {
    options.keepExisting = [](const std::string& dest) {
      struct stat st;
      return lstat(dest.c_str(), &st) == 0;  // a link, even a broken one, is there
    };
  }
  options.failed = [&progress = progress, keepGoing = args.keepGoing](const PictureFailure& failure) {
    progress.hide();
    std::fflush(stdout);
    PrintEscapedLine(stderr, "kelvaro-batch: " + failure.file + ": " + DetailedReportText(failure.error));
    progress.show();
    return keepGoing;
  };
  options.warned = [&progress = progress](const PathPair& paths, const std::string& warning) {
    progress.hide();
    std::fflush(stdout);
    PrintEscapedLine(stderr, "kelvaro-batch: " + paths.src + ": warning: " + warning);
    progress.show();
  };
  options.stop = &stopRequested;
  return options;
}

// Makes the thumbnails with the counter going. An error that ends the run is
// printed, and there is no summary then.
std::optional<BatchSummary> Run(const std::vector<PathPair>& items, const ThumbnailRequest& request,
                                PictureIo& io, Log& log, TerminalProgress& progress,
                                const BatchOptions& options) {
  try {
    progress.start(static_cast<int>(items.size()));
    const BatchSummary summary = RunThumbnails(items, request, io, log, progress, options);
    progress.finish();
    return summary;
  } catch (...) {
    progress.hide();
    std::fflush(stdout);
    PrintEscapedLine(stderr, "kelvaro-batch: " + DetailedReportText(std::current_exception()));
    return std::nullopt;
  }
}

// True when the whole log reached standard output. Flushed before the
// summary, so that the log's lines come first where both streams meet.
bool FlushLog() { return std::fflush(stdout) == 0 && !std::ferror(stdout); }

// The summary line, with --keep-going or after a stop.
void PrintSummary(const BatchArguments& args, const BatchSummary& summary, int signal) {
  if (args.keepGoing || signal != 0) PrintLine(stderr, SummaryText(summary, args.skipExisting, args.dryRun));
}

// The exit status: 0 when no picture failed and the log was written whole.
// A run stopped by a signal ends as the signal would have ended it, so that a
// calling shell stops too.
int ExitStatus(const BatchSummary& summary, bool logWritten, int signal) {
  if (signal != 0) {
    std::signal(signal, SIG_DFL);
    std::raise(signal);
    return 128 + signal;
  }
  return summary.failed == 0 && logWritten ? 0 : 1;
}

}  // namespace

int RunBatchCommand(const std::vector<std::string>& arguments, PictureIo& pictures,
                    std::uint64_t defaultMemoryBudget, unsigned processors,
                    const std::string& naturalOrderModule) {
  BatchArguments args;
  RunPlan run;
  PlanLimit limit;
  try {
    args = ParseArguments(arguments);
    if (args.help || args.version) return PrintHelpOrVersion(args);
    limit = RunLimit(args, defaultMemoryBudget);
    run = PlanRun(args, naturalOrderModule, pictures, limit);
    MakeOutFolder(args);
  } catch (const Refusal& refusal) {
    PrintRefusal(refusal);
    return 2;
  } catch (const std::bad_alloc&) {
    PrintLine(stderr, "kelvaro-batch: Out of memory");
    return 1;
  }
  for (const std::string& line : run.plan.unreadable) PrintEscapedLine(stderr, line);

  TerminalProgress progress(isatty(STDERR_FILENO) == 1);
  StdoutLog log(progress);
  // The pictures share what the plan leaves.
  const MemoryLimits limits = LimitsFor(limit.bytes - std::min(run.bytes, limit.bytes - 1));
  pictures.limitMemory(limits);
  MemoryBudget budget(limits.budget);
  const BatchOptions options = RunOptions(args, processors, budget, progress);
  CatchStopSignals();
  std::optional<BatchSummary> summary =
      Run(run.plan.items, args.request, pictures, log, progress, options);
  if (!summary) return 1;
  summary->failed += run.plan.unreadable.size();
  const bool logWritten = FlushLog();
  const int signal = stopSignal;
  PrintSummary(args, *summary, signal);
  return ExitStatus(*summary, logWritten, signal);
}

}  // namespace kelvaro::cli
