#include "cli/BatchArguments.h"

#include <optional>

#include "engine/FieldLimits.h"
#include "engine/NumberConversion.h"

namespace kelvaro::cli {

namespace {

[[noreturn]] void Misuse(const std::string& text) {
  throw Refusal("kelvaro-batch: " + text, true);
}

// An option's value turned down: the option and the value as given, then why.
[[noreturn]] void BadValue(const std::string& option, const std::string& value,
                           const std::string& text) {
  throw Refusal("kelvaro-batch: " + option + " " + value + ": " + text);
}

std::int32_t CheckedField(const std::string& option, const std::string& value,
                          const std::string& text, FieldKind kind) {
  const FieldReading reading = ReadField(text, kind);
  if (!reading.accepted()) BadValue(option, value, reading.refusal);
  return reading.value;
}

// "WxH": the number texts on either side of an "x". A hexadecimal number may
// itself hold an "x" ("0x40x0x20"), so the first split whose two sides are both
// numbers is taken; with none, the first "x" splits and the field check words
// the refusal.
std::pair<std::string, std::string> SplitSize(const std::string& option, const std::string& text) {
  std::optional<std::size_t> first;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != 'x' && text[i] != 'X') continue;
    if (!first) first = i;
    std::string w = text.substr(0, i), h = text.substr(i + 1);
    if (TryStrToInt(w) && TryStrToInt(h)) return {w, h};
  }
  if (!first) BadValue(option, text, "needs WIDTHxHEIGHT, for example 160x120");
  return {text.substr(0, *first), text.substr(*first + 1)};
}

// A whole number of at most a few decimal digits, nothing else.
std::optional<unsigned> SmallNumber(const std::string& text) {
  if (text.empty() || text.size() > 6 || text.find_first_not_of("0123456789") != std::string::npos)
    return std::nullopt;
  return static_cast<unsigned>(std::stoul(text));
}

const char* const kValueOptions[] = {"--rate",  "--height",     "--width", "--size",
                                     "--fit",   "--prefix",     "--out",   "--files-from",
                                     "--shard", "--memory-limit", "--jobs"};
const char* const kFlagOptions[] = {"--keep-going", "--recursive", "--null", "--skip-existing",
                                    "--auto-orient", "--dry-run", "--help", "--version"};

bool IsOneOf(const std::string& arg, const auto& names) {
  for (const char* name : names)
    if (arg == name) return true;
  return false;
}

class Parser {
 public:
  BatchArguments result;

  void flag(const std::string& option) {
    if (option == "--help") result.help = true;
    else if (option == "--version") result.version = true;
    else if (option == "--keep-going") result.keepGoing = true;
    else if (option == "--recursive") result.recursive = true;
    else if (option == "--null") result.nullSeparated = true;
    else if (option == "--skip-existing") result.skipExisting = true;
    else if (option == "--auto-orient") result.autoOrient = true;
    else if (option == "--dry-run") result.dryRun = true;
  }

  void value(const std::string& option, const std::string& value) {
    const bool isRule = option == "--rate" || option == "--height" || option == "--width" ||
                        option == "--size" || option == "--fit";
    if (isRule) {
      if (ruleGiven_) Misuse("give only one of --rate, --height, --width, --size and --fit");
      ruleGiven_ = true;
      ThumbnailRequest& r = result.request;
      r = ThumbnailRequest{};
      if (option == "--rate") {
        r.rule = SizeRule::ByRate;
        r.rate = CheckedField(option, value, value, FieldKind::Rate);
      } else if (option == "--height") {
        r.rule = SizeRule::ByHeight;
        r.h = CheckedField(option, value, value, FieldKind::Pixels);
      } else if (option == "--width") {
        r.rule = SizeRule::ByWidth;
        r.w = CheckedField(option, value, value, FieldKind::Pixels);
      } else {
        r.rule = option == "--size" ? SizeRule::Custom : SizeRule::FitLongerSide;
        const auto [w, h] = SplitSize(option, value);
        r.w = CheckedField(option, value, w, FieldKind::Pixels);
        r.h = CheckedField(option, value, h, FieldKind::Pixels);
      }
    } else if (option == "--prefix" || option == "--out") {
      if (namingGiven_) Misuse("give only one of --prefix and --out");
      namingGiven_ = true;
      if (option == "--prefix") {
        // The window's prefix field takes at most two characters.
        if (CharacterCount(value) > kPrefixMaxLength)
          BadValue(option, value,
                   "longer than " + std::to_string(kPrefixMaxLength) + " characters");
        result.naming = NamingRule::PrefixInSourceFolder;
        result.prefix = value;
      } else {
        result.naming = NamingRule::KeepNameInFolder;
        result.prefix.clear();
        result.outFolder = value;
      }
    } else if (option == "--files-from") {
      if (!result.filesFrom.empty()) Misuse("option '--files-from' is given twice");
      if (value.empty()) BadValue(option, value, "needs a file name, or - for standard input");
      result.filesFrom = value;
    } else if (option == "--shard") {
      if (shardGiven_) Misuse("option '--shard' is given twice");
      shardGiven_ = true;
      const std::size_t slash = value.find('/');
      const std::optional<unsigned> k = SmallNumber(value.substr(0, slash));
      const std::optional<unsigned> n =
          slash == std::string::npos ? std::nullopt : SmallNumber(value.substr(slash + 1));
      if (!k || !n || *k < 1 || *k > *n)
        BadValue(option, value, "needs K/N, whole numbers with 1 <= K <= N, for example 2/4");
      result.shard = {*k, *n};
    } else if (option == "--memory-limit") {
      if (memoryGiven_) Misuse("option '--memory-limit' is given twice");
      memoryGiven_ = true;
      result.memoryLimit = ParseMemorySize(value);
      if (result.memoryLimit == 0)
        BadValue(option, value, "needs a size in megabytes or gigabytes, for example 1500M or 2G");
    } else {  // --jobs
      if (jobsGiven_) Misuse("option '--jobs' is given twice");
      jobsGiven_ = true;
      const std::optional<unsigned> jobs = SmallNumber(value);
      if (!jobs || *jobs < 1 || *jobs > kMaxJobs)
        BadValue(option, value, "needs a whole number from 1 to " + std::to_string(kMaxJobs));
      result.jobs = *jobs;
    }
  }

 private:
  bool ruleGiven_ = false, namingGiven_ = false, jobsGiven_ = false, shardGiven_ = false,
       memoryGiven_ = false;
};

}  // namespace

std::uint64_t ParseMemorySize(const std::string& text) {
  // Up to 7 digits: 9999999G is far beyond any machine and far from overflowing.
  if (text.size() < 2 || text.size() > 8) return 0;
  const std::string digits = text.substr(0, text.size() - 1);
  if (digits.find_first_not_of("0123456789") != std::string::npos) return 0;
  const char unit = text.back();
  const int shift = unit == 'M' || unit == 'm' ? 20 : unit == 'G' || unit == 'g' ? 30 : -1;
  if (shift < 0) return 0;
  return std::stoull(digits) << shift;
}

std::size_t CharacterCount(const std::string& text) {
  std::size_t n = 0;
  for (const char c : text) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80 ? 1 : 0;
  return n;
}

BatchArguments ParseArguments(const std::vector<std::string>& args) {
  Parser parser;
  BatchArguments& result = parser.result;
  bool optionsEnded = false;

  for (std::size_t i = 0; i < args.size(); ++i) {
    std::string arg = args[i];
    if (optionsEnded || arg.size() < 2 || arg[0] != '-') {
      result.paths.push_back(arg);
      continue;
    }
    if (arg == "--") {
      optionsEnded = true;
      continue;
    }
    auto nextValue = [&](const std::string& option) -> std::string {
      if (i + 1 >= args.size()) Misuse("option '" + option + "' needs a value");
      return args[++i];  // a value may itself start with "-"
    };
    if (arg[1] != '-') {
      // Short options, which may be run together: -kr, -0, -j8, -j 8, -krj8.
      for (std::size_t at = 1; at < arg.size(); ++at) {
        const char c = arg[at];
        if (c == 'h') parser.flag("--help");
        else if (c == 'k') parser.flag("--keep-going");
        else if (c == 'r') parser.flag("--recursive");
        else if (c == '0') parser.flag("--null");
        else if (c == 'n') parser.flag("--dry-run");
        else if (c == 'j') {
          parser.value("--jobs", at + 1 < arg.size() ? arg.substr(at + 1) : nextValue("-j"));
          break;
        } else {
          Misuse("unknown option '-" + std::string(1, c) + "'");
        }
      }
      continue;
    }
    // "--name=value" or "--name value".
    std::optional<std::string> inlineValue;
    if (const std::size_t eq = arg.find('='); eq != std::string::npos) {
      inlineValue = arg.substr(eq + 1);
      arg.resize(eq);
    }
    if (IsOneOf(arg, kFlagOptions)) {
      if (inlineValue) Misuse("option '" + arg + "' takes no value");
      parser.flag(arg);
    } else if (IsOneOf(arg, kValueOptions)) {
      parser.value(arg, inlineValue ? *inlineValue : nextValue(arg));
    } else {
      Misuse("unknown option '" + arg + "'");
    }
  }
  if (result.help || result.version) return result;
  if (result.nullSeparated && result.filesFrom.empty()) Misuse("-0 (--null) needs --files-from");
  if (result.paths.empty() && result.filesFrom.empty()) Misuse("no PATH given");
  return result;
}

std::string UsageText() {
  return R"(Usage: kelvaro-batch [RULE] [NAMING] [OPTION...] PATH...
Make thumbnails of JPEG photos, as the Kelvaro window's batch command does.

PATH is a JPEG file or a folder; a folder stands for its *.jpg and *.jpeg
files (not hidden ones, not in subfolders), sorted by name without regard to
letter case. Several PATHs are done in the order given.

Size rule (one of; default --rate 50):
  --rate N       N percent of the width and height (1 to 100)
  --height H     height H, width in proportion (1 to 1000)
  --width W      width W, height in proportion (1 to 1000)
  --size WxH     exactly W wide and H high
  --fit WxH      the longer side fitted to its maximum, W wide or H high
A picture that would not get smaller is refused and logged; the run goes on.

Naming (one of; default --prefix tb):
  --prefix P     beside the source, named P followed by the source's name
                 (at most 2 characters)
  --out DIR      into the folder DIR, with the source's name

Collections:
  -r, --recursive      a folder stands for its whole tree (hidden folders and
                       links to folders left out); --out mirrors the tree;
                       thumbnails this run writes are never taken as sources
      --files-from F   also the paths listed in F, one a line ("-": standard
                       input)
  -0, --null           the list is NUL-separated, as find -print0 writes it
      --skip-existing  keep thumbnails that exist already, and say so
      --shard K/N      only positions K, K+N, K+2N, ... of the whole list
      --auto-orient    turn pictures by their EXIF orientation before sizing
  -k, --keep-going     after an error go on with the next picture, and end
                       with a summary on standard error; a PATH or listed
                       path that cannot be read is reported and left out

Other options:
  -n, --dry-run  print the lines the run would print, from the pictures'
                 headers, after the same checks; no picture is decoded and
                 nothing is written
  -j, --jobs N   pictures worked on at once, 1 to 256 (default: one per
                 processor the process may use); beyond the processors,
                 jobs read further ahead but add no threads, and with at
                 most half of them each picture may take a second thread;
                 the output is the same whatever N is
      --memory-limit SIZE
                 memory the pictures of the run may take at once, shared by
                 all jobs: a number with M or G, for example 1500M or 2G
                 (default: half of the physical memory); a picture waits
                 until it fits, and one that needs more alone fails with
                 "Out of memory"
  -h, --help     show this help and exit
      --version  show the version and exit

Standard output gets one line per picture; errors on standard error name the
file, with the library's words or the system's reason after the code, and so
does a warning for a picture the library could decode only in
part (cut short, corrupt data), which is still made. In every line a control
character of a name is shown as a C escape (\n, \t, \e or \xHH), a backslash
as \\ and a byte outside UTF-8 as \xHH, so that the name can be recovered. Exit status: 0 when every picture was done or refused, 1 when a picture
could not be read or written, 2 when the request was turned down and nothing
was written; SIGINT and SIGTERM stop the run after the thumbnail being
written (status 130 and 143).
)";
}

}  // namespace kelvaro::cli
