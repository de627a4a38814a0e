#include "Generation.h"

#include <algorithm>
#include <thread>
#include <unordered_map>

#include "BatchRecord.h"
#include "Error.h"
#include "FileIdentity.h"
#include "LetterCase.h"
#include "ParallelBatch.h"
#include "ThumbnailWriter.h"

namespace kelvaro {

namespace {

bool EqualIgnoringCase(const std::string& a, const std::string& b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                    [](char x, char y) { return FoldCase(x) == FoldCase(y); });
}

// Thrown for a source of the list that stands at another picture's
// destination and is another program's file: a photo named like a thumbnail
// would go to the trash, and the thumbnail made in its place would then be
// read as if it were the photo. Nothing is written then.
[[noreturn]] void RefuseForeignSource(const std::string& src, const std::string& other) {
  throw Error(AlsoWrittenText(src, other) + "; it is not a thumbnail this program made, so it is not replaced");
}

// The batch command's check of its whole list, by the files the paths reach.
void RefuseForeignSourcesTheRunWrites(const std::vector<PathPair>& items, PictureIo& io) {
  std::unordered_map<std::string, std::size_t> writer;  // destination -> first item
  for (std::size_t i = 0; i < items.size(); ++i) writer.try_emplace(io.identity(items[i].dest), i);
  for (const PathPair& p : items) {
    const std::string source = io.identity(p.src);
    auto it = writer.find(source);
    if (it == writer.end() || io.identity(items[it->second].src) == source) continue;
    if (!io.replacedWithoutTrash(p.src)) RefuseForeignSource(p.src, items[it->second].src);
  }
}

// The single-file command's check: the selected picture's destination is not
// another program's file of the list. Only entries of the destination's name
// (in any letter case) are looked at on disk.
void RefuseForeignEntryAtDestination(const GenerationSettings& s, const PathPair& paths, PictureIo& io) {
  const std::string name = paths.dest.substr(paths.dest.rfind('/') + 1);
  for (std::size_t i = 0; i < s.entries.size(); ++i) {
    if (i == *s.selected || !EqualIgnoringCase(s.entries[i], name)) continue;
    const std::string src = SingleFilePaths(s.treePath, s.listFolder, s.entries[i], s.naming, s.prefix,
                                            s.customFolder).src;
    const std::string at = io.identity(src);
    if (at == io.identity(paths.dest) && at != io.identity(paths.src) && !io.replacedWithoutTrash(src))
      RefuseForeignSource(src, paths.src);
  }
}

}  // namespace

bool IsSameFolder(const std::string& customFolder, const std::string& listFolder) {
  const std::string custom = TrimBlanks(customFolder);
  if (custom.empty()) return false;
  if (EqualIgnoringCase(custom, listFolder)) return true;
  // Written there under the second naming rule, the thumbnails would replace
  // the originals: also refuse the same folder reached through another spelling.
  return ReachSameFile(custom, listFolder);
}

bool CheckSettings(const GenerationSettings& s, Messages& messages) {
  if (s.entries.empty()) {
    messages.show("没有任何jpg图片需要生成缩略图!");
    return false;
  }
  if (s.naming == NamingRule::PrefixInSourceFolder && TrimBlanks(s.prefix).empty()) {
    messages.show("保存于同目录下，请输入前缀以区分原图!");
    return false;
  }
  // A "/" would make the name a path: "/" puts each thumbnail over its own
  // original, "k/" into a subfolder, over any photo of that name there.
  if (s.naming == NamingRule::PrefixInSourceFolder &&
      TrimBlanks(s.prefix).find('/') != std::string::npos) {
    messages.show("前缀不能包含“/”!");
    return false;
  }
  if (s.naming == NamingRule::KeepNameInFolder && TrimBlanks(s.customFolder).empty()) {
    messages.show("请选择保存目录!");
    return false;
  }
  if (IsSameFolder(s.customFolder, s.listFolder)) {
    messages.show("源目录和目标目录相同!");
    return false;
  }
  return true;
}

std::string AlsoWrittenText(const std::string& src, const std::string& other) {
  return src + ": is also written by this run, from " + other;
}

std::string TwoSourcesText(const std::string& dest, const std::string& first, const std::string& second) {
  return dest + ": would be made from both " + first + " and " + second;
}

std::string StoppedLine(std::size_t remaining) {
  return "已停止:剩余" + std::to_string(remaining) + "张图片未生成";
}

void RunSingle(const GenerationSettings& s, PictureIo& io, Log& log, Messages& messages,
               MemoryBudget* budget, bool secondThread, const std::atomic<bool>* stop) {
  log.clear();
  if (!CheckSettings(s, messages)) return;
  if (!s.selected || *s.selected >= s.entries.size()) {
    messages.show("未选择jpg文件!");
    return;
  }
  const PathPair paths = SingleFilePaths(s.treePath, s.listFolder, s.entries[*s.selected],
                                         s.naming, s.prefix, s.customFolder);
  if (s.request.rule == SizeRule::None) return;
  RefuseForeignEntryAtDestination(s, paths, io);
  PrepareOptions options;
  options.budget = budget;
  options.secondThread = secondThread;
  options.stop = stop;
  options.style = s.style;
  PreparedThumbnail prepared;
  try {
    prepared = PrepareThumbnail(io, paths.src, s.request, options);
  } catch (const Stopped&) {
    log.append(StoppedLine(1));
    return;
  }
  CommitThumbnail(io, log, paths.src, paths.dest, prepared);
}

BatchSummary RunThumbnails(const std::vector<PathPair>& items, const ThumbnailRequest& request,
                           PictureIo& io, Log& log, Progress& progress,
                           const BatchOptions& options) {
  const unsigned processors =
      options.processors != 0 ? options.processors : std::max(1u, std::thread::hardware_concurrency());
  const unsigned jobs = options.jobs != 0 ? options.jobs : processors;
  if (jobs > 1 && items.size() > 1)
    return RunThumbnailsInParallel(items, request, io, log, progress, jobs, processors, options);

  const PrepareOptions prepare = PrepareOptionsFor(options, 1, processors);

  BatchRecord record(options);
  for (const PathPair& paths : items) {
    if (record.stopRequested()) break;
    if (options.keepExisting && options.keepExisting(paths.dest)) {
      record.skip(log, paths);
    } else {
      bool atDestination = false;
      try {
        PreparedThumbnail prepared = PrepareThumbnail(io, paths.src, request, prepare);
        if (record.stopRequested()) break;
        record.warn(paths, prepared);
        record.checkDestination(io, paths, prepared, &atDestination);
        CommitThumbnail(io, log, paths.src, paths.dest, prepared, &atDestination, {options.makeFolders});
        record.done(io, paths, prepared);
      } catch (const Stopped&) {
        // A draw cut short by the stop is not a failure.
        record.stopRequested();
        break;
      } catch (...) {
        if (!record.fail(paths, atDestination, std::current_exception())) break;
      }
    }
    progress.advance();
    if (options.idle) options.idle();
  }
  return record.summary();
}

void RunBatch(const GenerationSettings& s, PictureIo& io, Log& log, Messages& messages,
              Progress& progress, const BatchOptions& options) {
  log.clear();
  if (!CheckSettings(s, messages)) return;
  const std::string folder = BatchFolder(s.treePath);
  progress.start(static_cast<int>(s.entries.size()));
  // Rule 0 makes nothing and leaves the bar at 0.
  if (s.request.rule != SizeRule::None) {
    std::vector<PathPair> items;
    items.reserve(s.entries.size());
    for (const std::string& entry : s.entries)
      items.push_back(BatchPaths(folder, entry, s.naming, s.prefix, s.customFolder));
    RefuseForeignSourcesTheRunWrites(items, io);
    BatchOptions styled = options;
    styled.style = s.style;
    // Without a failure handler the first error propagates from here.
    const BatchSummary summary = RunThumbnails(items, s.request, io, log, progress, styled);
    if (summary.stopRequested)
      log.append(StoppedLine(items.size() - summary.written - summary.refused - summary.skipped -
                             summary.failed));
  }
  progress.finish();
}

}  // namespace kelvaro
