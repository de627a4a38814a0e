#pragma once

#include <string>
#include <vector>

#include "cli/BatchArguments.h"
#include "engine/FolderWalk.h"
#include "engine/OutputNaming.h"

namespace kelvaro::cli {

// Lists the pictures of every PATH and of the listed paths, in order, and runs
// the window's pre-checks on each source folder as its batch command would.
// With --recursive a folder stands for its whole tree, mirrored under --out;
// files the run writes are not taken as sources then. Two sources that would
// write one destination are refused. Returns the (Src, Dest) pairs of the
// whole run, before any --shard is taken. Throws Refusal; nothing has been
// written then. With unreadable given (--keep-going), a PATH or listed path
// that cannot be read, or a folder that cannot be listed, is left out and
// its error line added there instead.
std::vector<PathPair> PlanBatch(const BatchArguments& args,
                                std::vector<std::string> listed = {},
                                const FolderOrder& subfolderLess = {},
                                std::vector<std::string>* unreadable = nullptr);

// The --out folder when nothing is at its name and the folder it would be
// in is there: the run makes it, and the plan takes it as an empty folder.
// Empty otherwise, and without --out.
std::string MissingOutFolder(const BatchArguments& args);

// The pictures of shard K of N: positions K, K+N, K+2N, ... (1-based).
std::vector<PathPair> TakeShard(const std::vector<PathPair>& items, const Shard& shard);

// The paths of a --files-from list: one a line, or NUL-separated. Empty
// entries are left out; every other byte is kept as it is.
std::vector<std::string> SplitPathList(const std::string& text, bool nullSeparated);

// The longest entry of a list, in bytes (the longest path the system takes),
// and the most entries a list may have, empty ones included.
inline constexpr std::size_t kMaxListedPath = 4095;
inline constexpr std::size_t kMaxListEntries = 10'000'000;

// A --files-from list split as it is read, a piece at a time, so that an
// endless or hostile list is refused before it takes much memory: a longer
// entry or a longer list throws Refusal naming the list (and the line).
class PathListReader {
 public:
  PathListReader(std::string listName, bool nullSeparated)
      : name_(std::move(listName)), separator_(nullSeparated ? '\0' : '\n') {}
  void feed(const char* data, std::size_t size);
  std::vector<std::string> finish();

 private:
  void endEntry();

  std::string name_;
  char separator_;
  std::string entry_;
  std::size_t entries_ = 0;  // ended so far, empty ones included
  std::vector<std::string> paths_;
};

}  // namespace kelvaro::cli
