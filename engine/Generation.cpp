#include "Generation.h"

#include <unordered_map>

#include "Error.h"
#include "LetterCase.h"
#include "PathText.h"
#include "ThumbnailWriter.h"

namespace kelvaro {

namespace {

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
  const std::string name = NameOf(paths.dest);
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

bool CheckSettings(const GenerationSettings& s, Messages& messages) {
  const std::string refusal =
      SettingsRefusal(s.entries.size(), s.naming, s.prefix, s.customFolder, s.listFolder);
  if (!refusal.empty()) messages.show(refusal);
  return refusal.empty();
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
