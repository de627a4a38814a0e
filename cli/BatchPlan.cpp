#include "cli/BatchPlan.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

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

[[noreturn]] void CannotAccess(const std::string& path, int error) {
  throw Refusal("kelvaro-batch: cannot access '" + path + "': " + std::strerror(error));
}

// One PATH as the window would see it: the folder selected in the tree and
// the entries its file list shows (for a file, just that file).
GenerationSettings SettingsFor(const BatchArguments& args, const std::string& path) {
  GenerationSettings s;
  s.request = args.request;
  s.naming = args.naming;
  s.prefix = args.prefix;
  s.customFolder = args.outFolder;

  struct stat st;
  if (stat(path.c_str(), &st) != 0) CannotAccess(path, errno);
  if (S_ISDIR(st.st_mode)) {
    s.treePath = path;
    try {
      s.entries = ListMatchingFiles(path);
    } catch (const Error& e) {
      throw Refusal("kelvaro-batch: " + ErrorReportText(e.what()));
    }
  } else if (S_ISREG(st.st_mode)) {
    // The tree path keeps the separator before the name, so that a file at the
    // root gives the folder "" and the paths "/name", as the root does.
    const std::size_t slash = path.rfind('/');
    s.treePath = slash == std::string::npos ? "." : path.substr(0, slash + 1);
    s.entries.push_back(slash == std::string::npos ? path : path.substr(slash + 1));
  } else {
    throw Refusal("kelvaro-batch: '" + path + "' is neither a file nor a folder");
  }
  const std::string folder = BatchFolder(s.treePath);
  s.listFolder = folder.empty() ? s.treePath : folder;
  return s;
}

std::string Refused(const GenerationSettings& s) {
  RecordedMessage message;
  return CheckSettings(s, message) ? std::string() : message.text();
}

}  // namespace

std::vector<PathPair> PlanBatch(const BatchArguments& args) {
  std::vector<GenerationSettings> groups;
  std::size_t total = 0;
  for (const std::string& path : args.paths) {
    groups.push_back(SettingsFor(args, path));
    total += groups.back().entries.size();
  }
  // A folder without pictures adds nothing; only a run with no picture at all
  // is refused, with the window's text for an empty list.
  if (total == 0) {
    GenerationSettings empty;
    empty.naming = args.naming;
    throw Refusal(Refused(empty));
  }
  for (const GenerationSettings& s : groups) {
    if (s.entries.empty()) continue;
    if (std::string text = Refused(s); !text.empty()) throw Refusal(text);
  }
  if (args.naming == NamingRule::KeepNameInFolder) {
    const std::string out = TrimBlanks(args.outFolder);
    struct stat st;
    if (stat(out.c_str(), &st) != 0) CannotAccess(out, errno);
    if (!S_ISDIR(st.st_mode)) throw Refusal("kelvaro-batch: '" + out + "' is not a folder");
  }

  std::vector<PathPair> items;
  items.reserve(total);
  for (const GenerationSettings& s : groups) {
    const std::string folder = BatchFolder(s.treePath);
    for (const std::string& entry : s.entries)
      items.push_back(BatchPaths(folder, entry, s.naming, s.prefix, s.customFolder));
  }
  return items;
}

std::string ErrorReportText(const std::string& text) {
  if (text.empty() || static_cast<unsigned char>(text.back()) <= 46) return text;
  return text + ".";
}

}  // namespace kelvaro::cli
