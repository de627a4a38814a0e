#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "cli/BatchArguments.h"
#include "engine/FolderWalk.h"
#include "engine/OutputNaming.h"

namespace kelvaro::cli {

// The memory a run's plan may take: the run's memory limit (0: none) and the
// words that name it in a refusal ("--memory-limit 100M").
struct PlanLimit {
  std::uint64_t bytes = 0;
  std::string name;
};

// What planning a run takes in memory for one picture whose source path has
// that many bytes, at the most: measured with each picture named in a folder
// of its own (its folder's spelling then kept four times over, its two paths,
// the list's entry), as bench/run_bounded_memory.sh does. A plan over the
// limit is refused before it takes that memory.
std::uint64_t PlanBytes(std::size_t pathBytes, NamingRule naming);

// The plan of these pairs, made under the naming rule (PlanBytes).
std::uint64_t PlanBytes(const std::vector<PathPair>& items, NamingRule naming);

// Whether the file at a path is one of ours for a run: a thumbnail this
// program made, or a link, which a commit replaces as it is, without the
// trash (PictureIo::replacedWithoutTrash).
using OwnThumbnailTest = std::function<bool(const std::string& path)>;

// A run's plan: its (Src, Dest) pairs, and the error lines of the paths left
// out because they could not be read (--keep-going).
struct BatchPlan {
  std::vector<PathPair> items;
  std::vector<std::string> unreadable;
};

// Lists the pictures of every PATH and of the listed paths, in order, and runs
// the window's pre-checks on each source folder as its batch command would.
// With --recursive a folder stands for its whole tree, mirrored under --out.
// A file found in a folder that the run writes and that is one of ours is
// not a source; another program's file that the run would write is refused,
// and so are two sources that would write one destination. Plans the whole
// run, before any --shard is taken. Throws Refusal; nothing has been written
// then. With --keep-going, a PATH or listed path that cannot be read, or a
// folder that cannot be listed, is left out and its error line kept in the
// plan instead. Without ours, no file is taken for one of ours.
BatchPlan PlanBatch(const BatchArguments& args, std::vector<std::string> listed = {},
                    const FolderOrder& subfolderLess = {}, const OwnThumbnailTest& ours = {},
                    const PlanLimit& limit = {});

// The --out folder when nothing is at its name and the folder it would be
// in is there: the run makes it, and the plan takes it as an empty folder.
// Empty otherwise, and without --out.
std::string MissingOutFolder(const BatchArguments& args);

// The pictures of shard K of N: positions K, K+N, K+2N, ... (1-based). The
// whole run's pairs are taken, not copied.
std::vector<PathPair> TakeShard(std::vector<PathPair> items, const Shard& shard);

// The paths of a --files-from list: one a line, or NUL-separated. Empty
// entries are left out; every other byte is kept as it is.
std::vector<std::string> SplitPathList(const std::string& text, bool nullSeparated);

// The longest entry of a list, in bytes (the longest path the system takes),
// and the most entries a list may have, empty ones included.
inline constexpr std::size_t kMaxListedPath = 4095;
inline constexpr std::size_t kMaxListEntries = 10'000'000;

// A --files-from list split as it is read, a piece at a time, so that an
// endless or hostile list is refused before it takes much memory: a longer
// entry, a longer list or one whose plan would pass the limit (PlanBytes)
// throws Refusal naming the list (and the line).
class PathListReader {
 public:
  PathListReader(std::string listName, bool nullSeparated, PlanLimit limit = {},
                 NamingRule naming = NamingRule::PrefixInSourceFolder)
      : name_(std::move(listName)), separator_(nullSeparated ? '\0' : '\n'), limit_(std::move(limit)),
        naming_(naming) {}
  void feed(const char* data, std::size_t size);
  std::vector<std::string> finish();

 private:
  void endEntry();

  std::string name_;
  char separator_;
  std::string entry_;
  std::size_t entries_ = 0;  // ended so far, empty ones included
  std::vector<std::string> paths_;
  PlanLimit limit_;
  NamingRule naming_;
  std::uint64_t planBytes_ = 0;  // of paths_
};

}  // namespace kelvaro::cli
