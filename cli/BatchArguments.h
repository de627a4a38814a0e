#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/OutputNaming.h"
#include "engine/SizeRules.h"
#include "engine/ThumbnailStyle.h"

namespace kelvaro::cli {

// A request the program turns down before writing anything: the text goes to
// standard error, its names escaped, and the exit status is 2. For misuse a
// hint at --help follows on a line of its own.
class Refusal : public std::runtime_error {
 public:
  explicit Refusal(const std::string& text, bool hintAtHelp = false)
      : std::runtime_error(text), hintAtHelp_(hintAtHelp) {}
  bool hintAtHelp() const { return hintAtHelp_; }

 private:
  bool hintAtHelp_;
};

// The line that follows a misuse refusal.
inline constexpr const char* kHelpHint = "Try 'kelvaro-batch --help' for more information.";

// The prefix field holds at most this many characters.
inline constexpr std::size_t kPrefixMaxLength = 2;

// More workers than this gain nothing and only take memory.
inline constexpr unsigned kMaxJobs = 256;

// --shard K/N: the pictures at positions K, K+N, K+2N, ... (1-based).
struct Shard {
  unsigned index = 1;
  unsigned count = 1;
};

struct BatchArguments {
  // The window's start values: rate 50, prefix "tb" beside the source.
  ThumbnailRequest request{SizeRule::ByRate, 50, 0, 0};
  NamingRule naming = NamingRule::PrefixInSourceFolder;
  std::string prefix = "tb";
  std::string outFolder;
  unsigned jobs = 0;  // 0: one per core
  std::uint64_t memoryLimit = 0;  // bytes for the whole run; 0: half the physical memory
  bool keepGoing = false;
  bool recursive = false;
  bool skipExisting = false;
  // --filter, --quality, --icc and --auto-orient.
  ThumbnailStyle style;
  bool dryRun = false;  // the lines of the run, from the headers only; nothing written
  std::string filesFrom;  // a file of paths, "-" for standard input; empty: none
  bool nullSeparated = false;
  Shard shard;
  std::vector<std::string> paths;
  bool help = false;
  bool version = false;
};

// Reads the arguments after the program name. Numbers are read and checked as
// the window's fields are, in the order given; the first problem throws a
// Refusal "kelvaro-batch: OPTION VALUE: " with the window's text, or a
// "kelvaro-batch: ..." text for misuse. Reads through getopt_long, whose
// place is global: one call at a time.
BatchArguments ParseArguments(const std::vector<std::string>& args);

// Characters of a UTF-8 text (bytes that do not continue a sequence).
std::size_t CharacterCount(const std::string& text);

// A size as --memory-limit takes it: a whole number with M (2^20 bytes) or G
// (2^30 bytes), for example 1500M or 2G; 0 for anything else, zero included.
std::uint64_t ParseMemorySize(const std::string& text);

std::string UsageText();

// An option as kelvaro-batch takes it: "--rate", its short letter (0 for
// none), and whether a value follows.
struct OptionName {
  std::string name;
  char letter;
  bool takesValue;
};
std::vector<OptionName> OptionNames();

}  // namespace kelvaro::cli
