#include "cli/BatchPlan.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string_view>
#include <unordered_map>

#include "engine/Batch.h"
#include "engine/Error.h"
#include "engine/FileIdentity.h"
#include "engine/FileListing.h"
#include "engine/PathText.h"

namespace kelvaro::cli {

namespace {

// A PATH or a listed path that cannot be read as a whole; with --keep-going
// it is reported and the rest is done.
class Unreadable : public Refusal {
 public:
  using Refusal::Refusal;
};

[[noreturn]] void CannotAccess(const std::string& path, int error) {
  throw Unreadable("kelvaro-batch: " + path + ": " + std::strerror(error));
}

// The pictures of one folder as the window would see it: the folder selected
// in the tree and the entries its file list shows (for a file, just that file).
struct Group {
  std::string treePath;
  std::vector<std::string> entries;
  std::string listFolder;    // the folder the window's list shows
  std::string customFolder;  // the window's folder box
  std::string base;        // what the entries are joined to: the folder as given
  std::string destFolder;  // where the thumbnails go
  bool files = false;      // named file by file, not a folder's listing
};

Group FileGroup(const BatchArguments& args, const std::string& path) {
  Group g;
  // The tree path keeps the separator before the name, so that a file at the
  // root gives the folder "" and the paths "/name", as the root does.
  g.base = FolderPrefix(path);
  g.treePath = g.base.empty() ? "." : g.base;
  g.entries.push_back(NameOf(path));
  g.destFolder = DestinationFolder(args.naming, g.base, args.outFolder);
  return g;
}

Group FolderGroup(const BatchArguments& args, const std::string& path, const std::string& relative,
                  std::vector<std::string> entries) {
  Group g;
  g.treePath = path;
  g.entries = std::move(entries);
  g.base = path;
  g.destFolder = DestinationFolder(args.naming, path, args.outFolder, relative);
  return g;
}

void AddPath(const BatchArguments& args, const FolderOrder& subfolderLess, const std::string& path,
             std::vector<Group>& groups) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) CannotAccess(path, errno);
  if (S_ISREG(st.st_mode)) {
    Group g = FileGroup(args, path);
    // Files named one after another in one folder share one group, so that a
    // long list costs little more than its paths.
    if (!groups.empty() && groups.back().files && groups.back().treePath == g.treePath) {
      groups.back().entries.push_back(std::move(g.entries.front()));
      return;
    }
    g.files = true;
    groups.push_back(std::move(g));
    return;
  }
  if (!S_ISDIR(st.st_mode)) throw Unreadable("kelvaro-batch: " + path + ": neither a file nor a folder");
  if (!args.recursive) {
    try {
      groups.push_back(FolderGroup(args, path, "", ListMatchingFiles(path)));
    } catch (const Error& e) {
      throw Unreadable("kelvaro-batch: " + path + ": " + ReportText(e.what()));
    }
    return;
  }
  // A folder below the PATH that cannot be read refuses the whole run:
  // shards must all see the same list.
  try {
    for (WalkedFolder& f : WalkFolderTree(path, subfolderLess))
      groups.push_back(FolderGroup(args, f.path, f.relative, std::move(f.entries)));
  } catch (const FolderError& e) {
    const std::string text = "kelvaro-batch: " + e.folder() + ": " + ReportText(e.what());
    if (e.folder() == path) throw Unreadable(text);
    throw Refusal(text);
  }
}

// AddPath; with --keep-going, a path that cannot be read is noted in
// unreadable (its error line) and left out.
void AddPathOrNote(const BatchArguments& args, const FolderOrder& subfolderLess,
                   const std::string& path, std::vector<Group>& groups,
                   std::vector<std::string>& unreadable) {
  try {
    AddPath(args, subfolderLess, path, groups);
  } catch (const Unreadable& e) {
    if (!args.keepGoing) throw;
    unreadable.push_back(e.what());
  }
}

// The groups of every PATH, then of every listed path, in order. The list is
// let go once its paths are groups.
std::vector<Group> ListGroups(const BatchArguments& args, std::vector<std::string> listed,
                              const FolderOrder& subfolderLess, std::vector<std::string>& unreadable) {
  const FolderOrder less = subfolderLess ? subfolderLess : FolderOrder(&kelvaro::NameLess);
  std::vector<Group> groups;
  for (const std::string& path : args.paths) AddPathOrNote(args, less, path, groups, unreadable);
  for (const std::string& path : listed) AddPathOrNote(args, less, path, groups, unreadable);
  return groups;
}

// Gives each group the folders its batch command would read from the
// window; returns the number of pictures of the run.
std::size_t SetUpGroups(const BatchArguments& args, std::vector<Group>& groups) {
  std::size_t total = 0;
  for (Group& g : groups) {
    g.customFolder = args.naming == NamingRule::KeepNameInFolder ? g.destFolder : args.outFolder;
    const std::string folder = BatchFolder(g.treePath);
    g.listFolder = folder.empty() ? g.treePath : folder;
    total += g.entries.size();
  }
  return total;
}

// A pre-check refusal, naming the option it is about.
[[noreturn]] void PreCheckRefusal(const BatchArguments& args, std::size_t pictures,
                                  const std::string& text) {
  if (pictures == 0) throw Refusal("kelvaro-batch: " + text);
  if (args.naming == NamingRule::KeepNameInFolder)
    throw Refusal("kelvaro-batch: --out " + args.outFolder + ": " + text);
  throw Refusal("kelvaro-batch: --prefix " + args.prefix + ": " + text);
}

// A folder without pictures adds nothing; only a run with no picture at all
// is refused, with the window's text for an empty list. A run whose paths
// could not all be read has that to report instead.
void RefuseARunWithoutPictures(const BatchArguments& args, std::size_t total,
                               const std::vector<std::string>& unreadable) {
  if (total != 0 || !unreadable.empty()) return;
  PreCheckRefusal(args, 0, SettingsRefusal(0, args.naming, "", "", ""));
}

// The window's pre-checks on each group. The same folder pair is checked
// once, however many files name it.
void PreCheckGroups(const BatchArguments& args, const std::vector<Group>& groups) {
  std::unordered_map<std::string, bool> checked;
  for (const Group& g : groups) {
    if (g.entries.empty()) continue;
    if (!checked.try_emplace(g.listFolder + '\0' + g.customFolder).second) continue;
    const std::string text =
        SettingsRefusal(g.entries.size(), args.naming, args.prefix, g.customFolder, g.listFolder);
    if (!text.empty()) PreCheckRefusal(args, g.entries.size(), text);
  }
}

std::string Megabytes(std::uint64_t bytes) { return std::to_string((bytes + (1u << 20) - 1) >> 20) + "M"; }

// Refuses a plan that would take more memory than the run may: counted from
// the groups' paths, before the pairs are made.
void RefuseAPlanOverTheLimit(const BatchArguments& args, const std::vector<Group>& groups,
                             std::size_t total, const PlanLimit& limit) {
  if (limit.bytes == 0) return;
  std::uint64_t bytes = 0;
  for (const Group& g : groups)
    for (const std::string& entry : g.entries) bytes += PlanBytes(g.base.size() + 1 + entry.size(), args.naming);
  if (bytes >= limit.bytes)
    throw Refusal("kelvaro-batch: the " + std::to_string(total) + " pictures of the run need " + Megabytes(bytes) +
                  " to plan, more than " + limit.name);
}

// Refuses an --out that is not a folder there, unless the run is to make it.
void CheckOutFolder(const BatchArguments& args) {
  if (args.naming != NamingRule::KeepNameInFolder) return;
  const std::string out = TrimBlanks(args.outFolder);
  struct stat st;
  if (stat(out.c_str(), &st) != 0) {
    const int error = errno;
    if (!MissingOutFolder(args).empty()) return;
    throw Refusal("kelvaro-batch: --out " + args.outFolder + ": " + std::strerror(error));
  }
  if (!S_ISDIR(st.st_mode))
    throw Refusal("kelvaro-batch: --out " + args.outFolder + ": not a folder");
}

// Identity of a directory entry: its folder on disk and its name. A file this
// run writes replaces the entry (whatever was there, a link included), so
// entries, not files, are what must not meet twice.
struct EntryKey {
  std::uint32_t folder;  // EntryKeys::folder
  std::string_view name;
  friend bool operator==(const EntryKey&, const EntryKey&) = default;
};

struct EntryKeyHash {
  std::size_t operator()(const EntryKey& k) const {
    return std::hash<std::string_view>()(k.name) * 31 + k.folder;
  }
};

// A number for each folder on disk, however it is spelled.
class EntryKeys {
 public:
  std::uint32_t folder(const std::string& spelling) {
    auto [it, added] = folders_.try_emplace(spelling.empty() ? "." : spelling);
    if (added) {
      std::string identity;
      struct stat st;
      if (stat(it->first.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
        identity = FileKey(st);
      } else {
        // Not there yet (a mirrored folder): its spelling, made normal.
        std::string normal = std::filesystem::path(it->first).lexically_normal().string();
        while (normal.size() > 1 && normal.back() == '/') normal.pop_back();
        identity = "path " + normal;
      }
      it->second = ids_.try_emplace(identity, static_cast<std::uint32_t>(ids_.size())).first->second;
    }
    return it->second;
  }

 private:
  std::unordered_map<std::string, std::uint32_t> folders_;  // spelling -> number
  std::unordered_map<std::string, std::uint32_t> ids_;      // folder on disk -> number
};

// One picture of the plan: its paths and, for its two entries, the folder's
// number and where the name starts in the path. About 100 bytes beside the
// two paths.
struct Planned {
  PathPair paths;
  std::uint32_t srcFolder = 0, destFolder = 0;
  std::uint32_t srcName = 0, destName = 0;
  bool listed = false;  // found in a folder's listing, not named
  EntryKey srcKey() const { return {srcFolder, std::string_view(paths.src).substr(srcName)}; }
  EntryKey destKey() const { return {destFolder, std::string_view(paths.dest).substr(destName)}; }
};

// One Planned for each entry of every group, in order. The groups go with the
// call: nothing of them is needed after but their entries' paths.
std::vector<Planned> PlanPictures(const BatchArguments& args, std::vector<Group> groups,
                                  std::size_t total) {
  EntryKeys keys;
  std::vector<Planned> planned;
  planned.reserve(total);
  for (const Group& g : groups) {
    for (const std::string& entry : g.entries) {
      Planned p;
      p.paths.src = JoinPath(g.base, entry);
      const std::string destName = DestinationName(args.naming, args.prefix, entry);
      p.paths.dest = JoinPath(g.destFolder, destName);
      p.srcFolder = keys.folder(g.base);
      p.srcName = static_cast<std::uint32_t>(p.paths.src.size() - entry.size());
      p.destFolder = keys.folder(g.destFolder);
      p.destName = static_cast<std::uint32_t>(p.paths.dest.size() - destName.size());
      p.listed = !g.files;
      planned.push_back(std::move(p));
    }
  }
  return planned;
}

// For each destination entry, the first item that writes it.
using Writers = std::unordered_map<EntryKey, std::size_t, EntryKeyHash>;

void NoteWriters(const std::vector<Planned>& planned, Writers& writer) {
  for (std::size_t i = 0; i < planned.size(); ++i) writer.try_emplace(planned[i].destKey(), i);
}

// Files found in a folder that this run writes and that are thumbnails of
// ours (of an earlier run) are not sources: a second run makes no thumbnails
// of thumbnails.
void LeaveOutTheRunsOwnThumbnails(std::vector<Planned>& planned, Writers& writer,
                                  const OwnThumbnailTest& ours) {
  std::erase_if(planned, [&](const Planned& p) {
    return p.listed && writer.count(p.srcKey()) != 0 && ours && ours(p.paths.src);
  });
  writer.clear();
  NoteWriters(planned, writer);
}

// Two sources for one destination: the second would silently replace the
// first's thumbnail. The same source named twice only makes it twice.
void RefuseTwoSourcesForOneDestination(const std::vector<Planned>& planned, const Writers& writer) {
  for (std::size_t i = 0; i < planned.size(); ++i) {
    const Planned& first = planned[writer.at(planned[i].destKey())];
    if (first.srcKey() != planned[i].srcKey())
      throw Refusal("kelvaro-batch: " + TwoSourcesText(planned[i].paths.dest, first.paths.src,
                                                       planned[i].paths.src));
  }
}

// A source that this run also writes. Another program's file there (a photo
// named like a thumbnail) would be replaced by another picture's thumbnail
// and then read as if it were the photo. One of ours is read after it is
// made, but a shard cannot wait for another shard's thumbnail: it would be
// read before or after it is written, by chance.
void RefuseSourcesTheRunWrites(const std::vector<Planned>& planned, const Writers& writer,
                               const OwnThumbnailTest& ours, bool sharded) {
  for (const Planned& p : planned) {
    auto it = writer.find(p.srcKey());
    if (it == writer.end() || planned[it->second].srcKey() == p.srcKey()) continue;
    const std::string text = "kelvaro-batch: " + AlsoWrittenText(p.paths.src, planned[it->second].paths.src);
    if (!ours || !ours(p.paths.src))
      throw Refusal(text + "; it is not a thumbnail this program made, so it is not replaced");
    if (sharded) throw Refusal(text + "; a run shared out with --shard cannot read it");
  }
}

std::vector<PathPair> PathsOf(std::vector<Planned>& planned) {
  std::vector<PathPair> items;
  items.reserve(planned.size());
  for (Planned& p : planned) items.push_back(std::move(p.paths));
  return items;
}

}  // namespace

BatchPlan PlanBatch(const BatchArguments& args, std::vector<std::string> listed,
                    const FolderOrder& subfolderLess, const OwnThumbnailTest& ours,
                    const PlanLimit& limit) {
  BatchPlan plan;
  std::vector<Group> groups = ListGroups(args, std::move(listed), subfolderLess, plan.unreadable);
  const std::size_t total = SetUpGroups(args, groups);
  RefuseARunWithoutPictures(args, total, plan.unreadable);
  PreCheckGroups(args, groups);
  CheckOutFolder(args);
  RefuseAPlanOverTheLimit(args, groups, total, limit);
  std::vector<Planned> planned = PlanPictures(args, std::move(groups), total);
  Writers writer;
  NoteWriters(planned, writer);
  LeaveOutTheRunsOwnThumbnails(planned, writer, ours);
  RefuseTwoSourcesForOneDestination(planned, writer);
  RefuseSourcesTheRunWrites(planned, writer, ours, args.shard.count > 1);
  plan.items = PathsOf(planned);
  return plan;
}

std::uint64_t PlanBytes(std::size_t pathBytes, NamingRule naming) {
  // Measured at most some 450 bytes and 6.2 (--out) or 9.2 (--prefix, where
  // the destination's folder is the source's) times the path's length.
  const std::uint64_t perByte = naming == NamingRule::KeepNameInFolder ? 7 : 10;
  return 512 + perByte * pathBytes;
}

std::uint64_t PlanBytes(const std::vector<PathPair>& items, NamingRule naming) {
  std::uint64_t bytes = 0;
  for (const PathPair& p : items) bytes += PlanBytes(p.src.size(), naming);
  return bytes;
}

std::string MissingOutFolder(const BatchArguments& args) {
  if (args.naming != NamingRule::KeepNameInFolder) return "";
  const std::string out = TrimBlanks(args.outFolder);
  struct stat st;
  // Nothing at all at the name: a dangling link is not a folder to make.
  if (out.empty() || lstat(out.c_str(), &st) == 0 || errno != ENOENT) return "";
  const std::size_t end = out.find_last_not_of('/');
  if (end == std::string::npos) return "";
  // The folder it would be in, separators at its end left aside.
  const std::string parent = ParentFolder(out.substr(0, end + 1));
  return stat(parent.c_str(), &st) == 0 && S_ISDIR(st.st_mode) ? out : "";
}

std::vector<PathPair> TakeShard(std::vector<PathPair> items, const Shard& shard) {
  if (shard.count <= 1) return items;
  std::vector<PathPair> taken;
  for (std::size_t i = shard.index - 1; i < items.size(); i += shard.count)
    taken.push_back(std::move(items[i]));
  return taken;
}

std::vector<std::string> SplitPathList(const std::string& text, bool nullSeparated) {
  PathListReader reader("", nullSeparated);
  reader.feed(text.data(), text.size());
  return reader.finish();
}

void PathListReader::feed(const char* data, std::size_t size) {
  const char* end = data + size;
  while (data < end) {
    const char* separator = static_cast<const char*>(std::memchr(data, separator_, static_cast<std::size_t>(end - data)));
    const char* stop = separator ? separator : end;
    if (entry_.size() + static_cast<std::size_t>(stop - data) > kMaxListedPath) {
      const std::string what = separator_ == '\n' ? "line " : "entry ";
      throw Refusal("kelvaro-batch: --files-from " + name_ + ": " + what + std::to_string(entries_ + 1) +
                    " is longer than a path can be (" + std::to_string(kMaxListedPath) + " bytes)");
    }
    entry_.append(data, stop);
    data = stop;
    if (separator) {
      endEntry();
      ++data;
    }
  }
}

void PathListReader::endEntry() {
  if (++entries_ > kMaxListEntries)
    throw Refusal("kelvaro-batch: --files-from " + name_ + ": more than " + std::to_string(kMaxListEntries) +
                  (separator_ == '\n' ? " lines" : " entries") + ", the most a list may have");
  if (!entry_.empty()) {
    planBytes_ += PlanBytes(entry_.size(), naming_);
    if (limit_.bytes != 0 && planBytes_ >= limit_.bytes)
      throw Refusal("kelvaro-batch: --files-from " + name_ + ": the pictures up to " +
                    (separator_ == '\n' ? "line " : "entry ") + std::to_string(entries_) + " need " +
                    Megabytes(planBytes_) + " to plan, more than " + limit_.name);
    paths_.push_back(entry_);
  }
  entry_.clear();
}

std::vector<std::string> PathListReader::finish() {
  if (!entry_.empty()) endEntry();
  return std::move(paths_);
}

}  // namespace kelvaro::cli
