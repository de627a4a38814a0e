#include "cli/BatchPlan.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <optional>
#include <unordered_map>

#include "engine/Error.h"
#include "engine/FileListing.h"
#include "engine/Generation.h"

namespace kelvaro::cli {

namespace {

// Keeps the first message a pre-check shows.
class RecordedMessage : public Messages {
 public:
  void show(const std::string& text) override {
    if (text_.empty()) text_ = text;
  }
  const std::string& text() const { return text_; }

 private:
  std::string text_;
};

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
  GenerationSettings settings;
  std::string base;        // what the entries are joined to: the folder as given
  std::string destFolder;  // where the thumbnails go
  bool walked = false;     // found by --recursive below a PATH
};

Group FileGroup(const BatchArguments& args, const std::string& path) {
  Group g;
  GenerationSettings& s = g.settings;
  const std::size_t slash = path.rfind('/');
  // The tree path keeps the separator before the name, so that a file at the
  // root gives the folder "" and the paths "/name", as the root does.
  s.treePath = slash == std::string::npos ? "." : path.substr(0, slash + 1);
  s.entries.push_back(slash == std::string::npos ? path : path.substr(slash + 1));
  g.base = slash == std::string::npos ? std::string() : s.treePath;
  g.destFolder = args.naming == NamingRule::KeepNameInFolder ? TrimBlanks(args.outFolder) : g.base;
  return g;
}

Group FolderGroup(const BatchArguments& args, const std::string& path, const std::string& relative,
                  std::vector<std::string> entries) {
  Group g;
  g.settings.treePath = path;
  g.settings.entries = std::move(entries);
  g.base = path;
  const std::string out = TrimBlanks(args.outFolder);
  if (args.naming != NamingRule::KeepNameInFolder)
    g.destFolder = path;
  else
    g.destFolder = relative.empty() ? out : JoinPath(out, relative);
  return g;
}

void AddPath(const BatchArguments& args, const FolderOrder& subfolderLess, const std::string& path,
             std::vector<Group>& groups) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) CannotAccess(path, errno);
  if (S_ISREG(st.st_mode)) {
    groups.push_back(FileGroup(args, path));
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
    for (WalkedFolder& f : WalkFolderTree(path, subfolderLess)) {
      groups.push_back(FolderGroup(args, f.path, f.relative, std::move(f.entries)));
      groups.back().walked = true;
    }
  } catch (const FolderError& e) {
    const std::string text = "kelvaro-batch: " + e.folder() + ": " + ReportText(e.what());
    if (e.folder() == path) throw Unreadable(text);
    throw Refusal(text);
  }
}

// AddPath; with unreadable given, a path that cannot be read is noted there
// (its error line) and left out.
void AddPathOrNote(const BatchArguments& args, const FolderOrder& subfolderLess,
                   const std::string& path, std::vector<Group>& groups,
                   std::vector<std::string>* unreadable) {
  try {
    AddPath(args, subfolderLess, path, groups);
  } catch (const Unreadable& e) {
    if (!unreadable) throw;
    unreadable->push_back(e.what());
  }
}

// A pre-check refusal, naming the option it is about.
[[noreturn]] void PreCheckRefusal(const BatchArguments& args, const GenerationSettings& s,
                                  const std::string& text) {
  if (s.entries.empty()) throw Refusal("kelvaro-batch: " + text);
  if (args.naming == NamingRule::KeepNameInFolder)
    throw Refusal("kelvaro-batch: --out " + args.outFolder + ": " + text);
  throw Refusal("kelvaro-batch: --prefix " + args.prefix + ": " + text);
}

std::string Refused(const GenerationSettings& s) {
  RecordedMessage message;
  return CheckSettings(s, message) ? std::string() : message.text();
}

// Identity of a directory entry: its folder on disk and its name. A file this
// run writes replaces the entry (whatever was there, a link included), so
// entries, not files, are what must not meet twice.
class EntryKeys {
 public:
  std::string key(const std::string& folder, const std::string& name) {
    auto [it, added] = folders_.try_emplace(folder.empty() ? "." : folder);
    if (added) {
      struct stat st;
      if (stat(it->first.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
        it->second = std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino);
      } else {
        // Not there yet (a mirrored folder): its spelling, made normal.
        std::string normal = std::filesystem::path(it->first).lexically_normal().string();
        while (normal.size() > 1 && normal.back() == '/') normal.pop_back();
        it->second = "path " + normal;
      }
    }
    return it->second + '/' + name;
  }

 private:
  std::unordered_map<std::string, std::string> folders_;
};

struct Planned {
  PathPair paths;
  std::string srcKey, destKey;
  bool walked = false;
};

}  // namespace

std::vector<PathPair> PlanBatch(const BatchArguments& args, const std::vector<std::string>& listed,
                                const FolderOrder& subfolderLess,
                                std::vector<std::string>* unreadable) {
  const FolderOrder less = subfolderLess ? subfolderLess : FolderOrder(&kelvaro::NameLess);
  std::vector<Group> groups;
  for (const std::string& path : args.paths) AddPathOrNote(args, less, path, groups, unreadable);
  for (const std::string& path : listed) AddPathOrNote(args, less, path, groups, unreadable);

  std::size_t total = 0;
  for (Group& g : groups) {
    GenerationSettings& s = g.settings;
    s.request = args.request;
    s.naming = args.naming;
    s.prefix = args.prefix;
    s.customFolder = args.naming == NamingRule::KeepNameInFolder ? g.destFolder : args.outFolder;
    const std::string folder = BatchFolder(s.treePath);
    s.listFolder = folder.empty() ? s.treePath : folder;
    total += s.entries.size();
  }
  // A folder without pictures adds nothing; only a run with no picture at all
  // is refused, with the window's text for an empty list. A run whose paths
  // could not all be read has that to report instead.
  if (total == 0 && !(unreadable && !unreadable->empty())) {
    GenerationSettings empty;
    empty.naming = args.naming;
    PreCheckRefusal(args, empty, Refused(empty));
  }
  // The same folder pair is checked once, however many files name it.
  std::unordered_map<std::string, bool> checked;
  for (const Group& g : groups) {
    const GenerationSettings& s = g.settings;
    if (s.entries.empty()) continue;
    if (!checked.try_emplace(s.listFolder + '\0' + s.customFolder).second) continue;
    if (std::string text = Refused(s); !text.empty()) PreCheckRefusal(args, s, text);
  }
  if (args.naming == NamingRule::KeepNameInFolder) {
    const std::string out = TrimBlanks(args.outFolder);
    struct stat st;
    if (stat(out.c_str(), &st) != 0)
      throw Refusal("kelvaro-batch: --out " + args.outFolder + ": " + std::strerror(errno));
    if (!S_ISDIR(st.st_mode))
      throw Refusal("kelvaro-batch: --out " + args.outFolder + ": not a folder");
  }

  EntryKeys keys;
  std::vector<Planned> planned;
  planned.reserve(total);
  const std::string prefix = TrimBlanks(args.prefix);
  for (const Group& g : groups) {
    for (const std::string& entry : g.settings.entries) {
      Planned p;
      p.paths.src = JoinPath(g.base, entry);
      const std::string destName = args.naming == NamingRule::KeepNameInFolder ? entry : prefix + entry;
      p.paths.dest = JoinPath(g.destFolder, destName);
      p.srcKey = keys.key(g.base, entry);
      p.destKey = keys.key(g.destFolder, destName);
      p.walked = g.walked;
      planned.push_back(std::move(p));
    }
  }

  std::unordered_map<std::string, std::size_t> writer;  // destination entry -> item
  for (std::size_t i = 0; i < planned.size(); ++i) writer.try_emplace(planned[i].destKey, i);

  // Files found below a PATH that this run writes (thumbnails of an earlier
  // run) are not sources.
  if (args.recursive) {
    std::erase_if(planned, [&](const Planned& p) { return p.walked && writer.count(p.srcKey) != 0; });
    writer.clear();
    for (std::size_t i = 0; i < planned.size(); ++i) writer.try_emplace(planned[i].destKey, i);
  }

  // Two sources for one destination: the second would silently replace the
  // first's thumbnail. The same source named twice only makes it twice.
  for (std::size_t i = 0; i < planned.size(); ++i) {
    const Planned& first = planned[writer.at(planned[i].destKey)];
    if (first.srcKey != planned[i].srcKey)
      throw Refusal("kelvaro-batch: " + planned[i].paths.dest + ": would be made from both " +
                    first.paths.src + " and " + planned[i].paths.src);
  }

  // A shard cannot wait for another shard's thumbnail, so a source that this
  // run also writes would be read before or after it is written, by chance.
  if (args.shard.count > 1) {
    for (const Planned& p : planned) {
      if (auto it = writer.find(p.srcKey); it != writer.end() && planned[it->second].srcKey != p.srcKey)
        throw Refusal("kelvaro-batch: " + p.paths.src + ": is also written by this run, from " +
                      planned[it->second].paths.src + "; a run shared out with --shard cannot read it");
    }
  }

  std::vector<PathPair> items;
  items.reserve(planned.size());
  for (Planned& p : planned) items.push_back(std::move(p.paths));
  return items;
}

std::vector<PathPair> TakeShard(const std::vector<PathPair>& items, const Shard& shard) {
  if (shard.count <= 1) return items;
  std::vector<PathPair> taken;
  for (std::size_t i = shard.index - 1; i < items.size(); i += shard.count) taken.push_back(items[i]);
  return taken;
}

std::vector<std::string> SplitPathList(const std::string& text, bool nullSeparated) {
  const char separator = nullSeparated ? '\0' : '\n';
  std::vector<std::string> paths;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find(separator, start);
    if (end == std::string::npos) end = text.size();
    if (end > start) paths.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return paths;
}

}  // namespace kelvaro::cli
