#include "cli/BatchArguments.h"

#include <optional>

#include "cli/FieldLimits.h"
#include "engine/NumberConversion.h"

namespace kelvaro::cli {

namespace {

[[noreturn]] void Misuse(const std::string& text) {
  throw Refusal("kelvaro-batch: " + text + "\nTry 'kelvaro-batch --help' for more information.");
}

std::int32_t CheckedField(const std::string& text, FieldKind kind) {
  const FieldReading reading = ReadField(text, kind);
  if (!reading.accepted()) throw Refusal(reading.refusal);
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
  if (!first) Misuse(option + " needs WIDTHxHEIGHT, for example 160x120");
  return {text.substr(0, *first), text.substr(*first + 1)};
}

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
  BatchArguments result;
  bool ruleGiven = false, namingGiven = false, jobsGiven = false, memoryGiven = false,
       optionsEnded = false;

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
    if (arg == "--help" || arg == "-h") {
      result.help = true;
      continue;
    }
    if (arg == "--version") {
      result.version = true;
      continue;
    }
    // "--name=value" or "--name value"; a value may itself start with "-".
    std::string value;
    bool inlineValue = false;
    if (const std::size_t eq = arg.find('='); arg.rfind("--", 0) == 0 && eq != std::string::npos) {
      value = arg.substr(eq + 1);
      arg.resize(eq);
      inlineValue = true;
    }
    const bool isRule =
        arg == "--rate" || arg == "--height" || arg == "--width" || arg == "--size" || arg == "--fit";
    const bool isNaming = arg == "--prefix" || arg == "--out";
    const bool isMemory = arg == "--memory-limit";
    if (!isRule && !isNaming && !isMemory && arg != "--jobs" && arg != "-j")
      Misuse("unknown option '" + arg + "'");
    if (!inlineValue) {
      if (i + 1 >= args.size()) Misuse("option '" + arg + "' needs a value");
      value = args[++i];
    }

    if (isRule) {
      if (ruleGiven) Misuse("give only one of --rate, --height, --width, --size and --fit");
      ruleGiven = true;
      ThumbnailRequest& r = result.request;
      r = ThumbnailRequest{};
      if (arg == "--rate") {
        r.rule = SizeRule::ByRate;
        r.rate = CheckedField(value, FieldKind::Rate);
      } else if (arg == "--height") {
        r.rule = SizeRule::ByHeight;
        r.h = CheckedField(value, FieldKind::Pixels);
      } else if (arg == "--width") {
        r.rule = SizeRule::ByWidth;
        r.w = CheckedField(value, FieldKind::Pixels);
      } else {
        r.rule = arg == "--size" ? SizeRule::Custom : SizeRule::FitLongerSide;
        const auto [w, h] = SplitSize(arg, value);
        r.w = CheckedField(w, FieldKind::Pixels);
        r.h = CheckedField(h, FieldKind::Pixels);
      }
    } else if (isNaming) {
      if (namingGiven) Misuse("give only one of --prefix and --out");
      namingGiven = true;
      if (arg == "--prefix") {
        // The window's prefix field takes at most two characters.
        if (CharacterCount(value) > kPrefixMaxLength)
          Misuse("the prefix '" + value + "' is longer than " + std::to_string(kPrefixMaxLength) +
                 " characters");
        result.naming = NamingRule::PrefixInSourceFolder;
        result.prefix = value;
      } else {
        result.naming = NamingRule::KeepNameInFolder;
        result.prefix.clear();
        result.outFolder = value;
      }
    } else if (isMemory) {
      if (memoryGiven) Misuse("option '--memory-limit' is given twice");
      memoryGiven = true;
      result.memoryLimit = ParseMemorySize(value);
      if (result.memoryLimit == 0)
        Misuse("--memory-limit needs a size in megabytes or gigabytes, for example 1500M or 2G, not '" +
               value + "'");
    } else {
      if (jobsGiven) Misuse("option '--jobs' is given twice");
      jobsGiven = true;
      const bool digits = !value.empty() && value.size() <= 4 &&
                          value.find_first_not_of("0123456789") == std::string::npos;
      const int jobs = digits ? std::stoi(value) : 0;
      if (jobs < 1) Misuse("--jobs needs a whole number from 1 to 9999, not '" + value + "'");
      result.jobs = static_cast<unsigned>(jobs);
    }
  }
  if (!result.help && !result.version && result.paths.empty()) Misuse("no PATH given");
  return result;
}

std::string UsageText() {
  return R"(Usage: kelvaro-batch [RULE] [NAMING] [--jobs N] [--memory-limit SIZE] PATH...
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

Other options:
  -j, --jobs N   pictures worked on at once (default: one per core); the
                 output is the same whatever N is
      --memory-limit SIZE
                 memory the pictures of the run may take at once, shared by
                 all jobs: a number with M or G, for example 1500M or 2G
                 (default: half of the physical memory); a picture waits
                 until it fits, and one that needs more alone fails with
                 "Out of memory"
  -h, --help     show this help and exit
      --version  show the version and exit

Standard output gets one line per picture. Exit status: 0 when every picture
was done or refused, 1 when a picture could not be read or written (later
pictures are not done), 2 when the request was turned down and nothing was
written.
)";
}

}  // namespace kelvaro::cli
