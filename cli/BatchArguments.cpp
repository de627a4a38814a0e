/*
 * Turns the argument list of kelvaro-batch into a BatchArguments, or throws a Refusal worded for
 * the user. One table, kOptions, drives the work: ParseArguments builds the option lists of
 * getopt_long from it, looks up the row of each option scanned and hands it to a Reader, which
 * checks how often the option was given before the row's take function checks and stores the
 * value. The help text and the list of option names come from the same table. Checks that span
 * several options wait until the scan is over. The scan resets and reads the global state of
 * getopt_long, so two calls of ParseArguments must not overlap.
 */
#include "cli/BatchArguments.h"

#include <getopt.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <optional>
#include <set>

#include "engine/FieldLimits.h"
#include "engine/NumberConversion.h"

namespace kelvaro::cli {

namespace {

// Passes true as the second argument of Refusal, which BadValue leaves out. It must not return:
// ParseArguments dereferences the option it looked up right after the check that ends here.
[[noreturn]] void Misuse(const std::string& text) {
  throw Refusal("kelvaro-batch: " + text, true);
}

// An option's value turned down: the option and the value as given, then why.
[[noreturn]] void BadValue(const std::string& option, const std::string& value,
                           const std::string& text) {
  // Throwing here is also what lets Choice end on a call of this function without a value to
  // return.
  throw Refusal("kelvaro-batch: " + option + " " + value + ": " + text);
}

// Reads one number, with ReadField deciding what is accepted. The text read and the value quoted
// can differ: for --size 160x120 the text is "160" or "120", while a refusal still quotes the
// whole "160x120".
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
  // Position of the first "x", kept for the case that no split gives two numbers.
  std::optional<std::size_t> first;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != 'x' && text[i] != 'X') continue;
    if (!first) first = i;
    // For "0x40x0x20" the split at index 1 leaves "40x0x20", which is no number; the one at index
    // 4 gives "0x40" and "0x20" and is taken.
    std::string w = text.substr(0, i), h = text.substr(i + 1);
    if (TryStrToInt(w) && TryStrToInt(h)) return {w, h};
  }
  // Without an "x" there are no two sides to pass to the field check, so the refusal is worded
  // here.
  if (!first) BadValue(option, text, "needs WIDTHxHEIGHT, for example 160x120");
  return {text.substr(0, *first), text.substr(*first + 1)};
}

// A whole number of at most a few decimal digits, nothing else.
std::optional<unsigned> SmallNumber(const std::string& text) {
  // Six digits at most keep stoul from overflowing and the result within unsigned. The digit test
  // also turns down signs and spaces, which stoul alone would accept; leading zeros pass, so "004"
  // is 4.
  if (text.empty() || text.size() > 6 || text.find_first_not_of("0123456789") != std::string::npos)
    return std::nullopt;
  return static_cast<unsigned>(std::stoul(text));
}

// Stores an option's value in the arguments, or refuses it; flags get "".
using Take = void (*)(BatchArguments&, const std::string& option, const std::string& value);

// How often an option may be given.
enum class Repeat {
  Freely,     // a flag: once more changes nothing
  Once,       // a second time is refused
  OneRule,    // one of the size rules, whichever it is
  OneNaming,  // one of the namings
};

// The group of the help an option is listed in. UsageText prints only sections that have a row in
// kParts, so a new section needs one there too.
enum class Section { SizeRule, Naming, Collections, Look, Other };

// One row of the option table. The name keeps its dashes because refusals, the help and ByName use
// it that way; ParseArguments skips them for getopt_long.
struct Option {
  const char* name;  // the long form, with its "--"
  char letter;  // the short form, 0 for none
  const char* valueName;  // the value as the help calls it; nullptr for a flag
  Repeat repeat;
  // Called by Reader::take once the repeat rule has been checked.
  Take take;
  Section section;
  const char* help;  // lines after the first are indented to the help's column
};

// The values an option given as a word takes.
template <typename Value>
struct Word {
  const char* text;
  Value value;
};
// The order of the words is the order in which a refusal lists them.
constexpr Word<Filter> kFilters[] = {
    {"sample", Filter::Sample}, {"box", Filter::Box}, {"lanczos3", Filter::Lanczos3}};
constexpr Word<IccMode> kIccModes[] = {
    {"drop", IccMode::Drop}, {"keep", IccMode::Keep}, {"srgb", IccMode::Srgb}};

// Finds the value of a word by exact comparison, letter case included. The list for the refusal
// grows along the way and is complete only when no word matched.
template <typename Value, std::size_t N>
Value Choice(const std::string& option, const std::string& value, const Word<Value> (&words)[N]) {
  std::string list;
  for (const Word<Value>& word : words) {
    if (value == word.text) return word.value;
    // The last word is told by its address, so that it is joined with "or": the filters read
    // "sample, box or lanczos3".
    list += (list.empty() ? "" : &word == &words[N - 1] ? " or " : ", ") + std::string(word.text);
  }
  BadValue(option, value, "needs " + list);
}

// The option of one size rule: its value read as the window reads the rule's
// fields.
template <SizeRule rule>
void TakeRule(BatchArguments& a, const std::string& option, const std::string& value) {
  // Fields the rule does not use stay zero: --rate 50 gives rate 50 with w and h at 0.
  ThumbnailRequest r{};
  r.rule = rule;
  if (rule == SizeRule::ByRate) {
    r.rate = CheckedField(option, value, value, FieldKind::Rate);
  } else if (rule == SizeRule::ByHeight) {
    r.h = CheckedField(option, value, value, FieldKind::Pixels);
  } else if (rule == SizeRule::ByWidth) {
    r.w = CheckedField(option, value, value, FieldKind::Pixels);
  } else {
    // Both Custom and FitLongerSide come here, as each takes a width and a height.
    const auto [w, h] = SplitSize(option, value);
    r.w = CheckedField(option, value, w, FieldKind::Pixels);
    r.h = CheckedField(option, value, h, FieldKind::Pixels);
  }
  // Stored whole and only after every field was accepted, so nothing of an earlier request is
  // mixed in.
  a.request = r;
}

// Every option kelvaro-batch takes, in the order of its help.
const Option kOptions[] = {
    {"--rate", 0, "N", Repeat::OneRule, TakeRule<SizeRule::ByRate>, Section::SizeRule,
     "N percent of the width and height (1 to 100)"},
    {"--height", 0, "H", Repeat::OneRule, TakeRule<SizeRule::ByHeight>, Section::SizeRule,
     "height H, width in proportion (1 to 1000)"},
    {"--width", 0, "W", Repeat::OneRule, TakeRule<SizeRule::ByWidth>, Section::SizeRule,
     "width W, height in proportion (1 to 1000)"},
    {"--size", 0, "WxH", Repeat::OneRule, TakeRule<SizeRule::Custom>, Section::SizeRule,
     "exactly W wide and H high"},
    {"--fit", 0, "WxH", Repeat::OneRule, TakeRule<SizeRule::FitLongerSide>, Section::SizeRule,
     "the longer side fitted to its maximum, W wide or H high"},

    {"--prefix", 0, "P", Repeat::OneNaming,
     [](BatchArguments& a, const std::string& o, const std::string& v) {
       // The window's prefix field takes at most two characters.
       if (CharacterCount(v) > kPrefixMaxLength)
         BadValue(o, v, "longer than " + std::to_string(kPrefixMaxLength) + " characters");
       // Rule and prefix are set together. An empty P passes the length check and is stored as it
       // is.
       a.naming = NamingRule::PrefixInSourceFolder;
       a.prefix = v;
     },
     Section::Naming,
     "beside the source, named P followed by the source's name\n"
     "(at most 2 characters)"},
    {"--out", 0, "DIR", Repeat::OneNaming,
     [](BatchArguments& a, const std::string&, const std::string& v) {
       a.naming = NamingRule::KeepNameInFolder;
       // Leaves no prefix standing beside a rule that keeps the source's name.
       a.prefix.clear();
       a.outFolder = v;
     },
     Section::Naming,
     "into the folder DIR, with the source's name (a missing\n"
     "DIR is made when the folder it would be in is there)"},

    {"--recursive", 'r', nullptr, Repeat::Freely,
     [](BatchArguments& a, const std::string&, const std::string&) { a.recursive = true; },
     Section::Collections,
     "a folder stands for its whole tree (hidden folders and\n"
     "links to folders left out); --out mirrors the tree;\n"
     "thumbnails this run writes are never taken as sources"},
    {"--files-from", 0, "F", Repeat::Once,
     [](BatchArguments& a, const std::string& o, const std::string& v) {
       // An empty filesFrom stands for "no list" in the checks at the end of ParseArguments, so
       // --files-from= has to be refused here.
       if (v.empty()) BadValue(o, v, "needs a file name, or - for standard input");
       a.filesFrom = v;
     },
     Section::Collections,
     "also the paths listed in F, one a line (\"-\": standard\n"
     "input)"},
    {"--null", '0', nullptr, Repeat::Freely,
     [](BatchArguments& a, const std::string&, const std::string&) { a.nullSeparated = true; },
     Section::Collections, "the list is NUL-separated, as find -print0 writes it"},
    {"--skip-existing", 0, nullptr, Repeat::Freely,
     [](BatchArguments& a, const std::string&, const std::string&) { a.skipExisting = true; },
     Section::Collections, "keep thumbnails that exist already, and say so"},
    {"--shard", 0, "K/N", Repeat::Once,
     [](BatchArguments& a, const std::string& o, const std::string& v) {
       // Without a slash the first substr takes the whole text, but n stays empty and the value is
       // refused. In "1/2/3" the second part is "2/3", which is not all digits and is refused too.
       const std::size_t slash = v.find('/');
       const std::optional<unsigned> k = SmallNumber(v.substr(0, slash));
       const std::optional<unsigned> n =
           slash == std::string::npos ? std::nullopt : SmallNumber(v.substr(slash + 1));
       // The two comparisons together also keep N at 1 or more: "0/4" fails the first, "5/4" the
       // second.
       if (!k || !n || *k < 1 || *k > *n)
         BadValue(o, v, "needs K/N, whole numbers with 1 <= K <= N, for example 2/4");
       a.shard = {*k, *n};
     },
     Section::Collections, "only positions K, K+N, K+2N, ... of the whole list"},
    {"--auto-orient", 0, nullptr, Repeat::Freely,
     [](BatchArguments& a, const std::string&, const std::string&) { a.style.autoOrient = true; },
     Section::Collections, "turn pictures by their EXIF orientation before sizing"},
    {"--keep-going", 'k', nullptr, Repeat::Freely,
     [](BatchArguments& a, const std::string&, const std::string&) { a.keepGoing = true; },
     Section::Collections,
     "after an error go on with the next picture, and end\n"
     "with a summary on standard error; a PATH or listed\n"
     "path that cannot be read is reported and left out"},

    {"--filter", 0, "F", Repeat::Once,
     [](BatchArguments& a, const std::string& o, const std::string& v) {
       a.style.filter = Choice(o, v, kFilters);
     },
     Section::Look,
     "how the picture is reduced: sample (the pixel under each\n"
     "thumbnail pixel's centre, the default), box (the mean of\n"
     "the pixels each thumbnail pixel covers) or lanczos3 (a\n"
     "Lanczos filter of 3 lobes)"},
    {"--quality", 0, "N", Repeat::Once,
     [](BatchArguments& a, const std::string& o, const std::string& v) {
       const std::optional<unsigned> quality = SmallNumber(v);
       if (!quality || *quality < 1 || *quality > 100)
         BadValue(o, v, "needs a whole number from 1 to 100");
       a.style.quality = static_cast<int>(*quality);
     },
     Section::Look, "the JPEG quality of the thumbnails, 1 to 100 (default 90)"},
    {"--icc", 0, "MODE", Repeat::Once,
     [](BatchArguments& a, const std::string& o, const std::string& v) {
       a.style.icc = Choice(o, v, kIccModes);
     },
     Section::Look,
     "the source's colour profile: drop it (the default), keep\n"
     "it in the thumbnail, or srgb: convert the pixels from it\n"
     "to sRGB"},

    {"--dry-run", 'n', nullptr, Repeat::Freely,
     [](BatchArguments& a, const std::string&, const std::string&) { a.dryRun = true; },
     Section::Other,
     "print the lines the run would print, from the pictures'\n"
     "headers, after the same checks; no picture is decoded and\n"
     "nothing is written"},
    {"--jobs", 'j', "N", Repeat::Once,
     [](BatchArguments& a, const std::string& o, const std::string& v) {
       const std::optional<unsigned> jobs = SmallNumber(v);
       // Emptiness is tested first, since the comparisons after it dereference the optional.
       if (!jobs || *jobs < 1 || *jobs > kMaxJobs)
         BadValue(o, v, "needs a whole number from 1 to " + std::to_string(kMaxJobs));
       a.jobs = *jobs;
     },
     Section::Other,
     "pictures worked on at once, 1 to 256 (default: one per\n"
     "processor the process may use); beyond the processors,\n"
     "jobs read further ahead but add no threads, and with at\n"
     "most half of them each picture may take a second thread;\n"
     "the output is the same whatever N is"},
    {"--memory-limit", 0, "SIZE", Repeat::Once,
     [](BatchArguments& a, const std::string& o, const std::string& v) {
       // Zero comes back both for text that cannot be read and for a true zero such as 0G, so
       // either is refused.
       a.memoryLimit = ParseMemorySize(v);
       if (a.memoryLimit == 0)
         BadValue(o, v, "needs a size in megabytes or gigabytes, for example 1500M or 2G");
     },
     Section::Other,
     "memory the pictures of the run may take at once, shared by\n"
     "all jobs: a number with M or G, for example 1500M or 2G\n"
     "(default: half of the physical memory); a picture waits\n"
     "until it fits, and one that needs more alone fails with\n"
     "\"Out of memory\""},
    {"--help", 'h', nullptr, Repeat::Freely,
     [](BatchArguments& a, const std::string&, const std::string&) { a.help = true; },
     Section::Other, "show this help and exit"},
    {"--version", 0, nullptr, Repeat::Freely,
     [](BatchArguments& a, const std::string&, const std::string&) { a.version = true; },
     Section::Other, "show the version and exit"},
};

// getopt_long's code for an option without a letter: past every char.
constexpr int kLongOnlyCode = 0x100;

// The number getopt_long returns for a table row: its letter, or 0x100 plus its index, so --rate
// in row 0 is 0x100 and --height 0x101. The cast through unsigned char keeps a letter from turning
// negative and meeting the -1 that ends the scan.
int CodeOf(std::size_t index) {
  const char letter = kOptions[index].letter;
  return letter != 0 ? static_cast<unsigned char>(letter) : kLongOnlyCode + static_cast<int>(index);
}

// Compares the whole name, dashes included; nullptr means there is no such option, which
// ParseArguments reports as misuse.
const Option* ByName(const std::string& name) {
  for (const Option& option : kOptions)
    if (name == option.name) return &option;
  return nullptr;
}

// The inverse of CodeOf, used for options given by their letter.
const Option* ByCode(int code) {
  for (std::size_t i = 0; i < std::size(kOptions); ++i)
    if (CodeOf(i) == code) return &kOptions[i];
  return nullptr;
}

// "--rate, --height and --fit": the options that exclude each other.
std::string NamesOf(Repeat group) {
  std::vector<std::string> names;
  for (const Option& option : kOptions)
    if (option.repeat == group) names.push_back(option.name);
  std::string text;
  // Commas between the names and "and" before the last: the namings give "--prefix and --out".
  for (std::size_t i = 0; i < names.size(); ++i)
    text += (i == 0 ? "" : i + 1 == names.size() ? " and " : ", ") + names[i];
  return text;
}

// Holds the arguments gathered so far and what has been given already. One Reader serves one scan;
// ParseArguments adds the paths to the same result.
class Reader {
 public:
  BatchArguments result;

  // The repeat check comes before the value is looked at, so a second --jobs is refused as a
  // repeat even if its value is bad as well. A flag has no value and hands on an empty string.
  void take(const Option& option, const char* value) {
    if (option.repeat == Repeat::OneRule || option.repeat == Repeat::OneNaming) {
      // One mark serves the whole group, so --rate followed by --fit is refused just as --rate
      // given twice.
      bool& given = option.repeat == Repeat::OneRule ? ruleGiven_ : namingGiven_;
      if (given) Misuse("give only one of " + NamesOf(option.repeat));
      given = true;
    } else if (option.repeat == Repeat::Once) {
      // insert reports false when the name is there already. The long name is the key, so -j 2
      // --jobs 3 counts as twice.
      if (!given_.insert(option.name).second)
        Misuse(std::string("option '") + option.name + "' is given twice");
    }
    option.take(result, option.name, value != nullptr ? value : "");
  }

 private:
  bool ruleGiven_ = false, namingGiven_ = false;
  std::set<std::string> given_;
};

}  // namespace

// Returns bytes, or 0 for anything that is not digits followed by one unit letter; callers must
// treat 0 as a refusal.
std::uint64_t ParseMemorySize(const std::string& text) {
  // Up to 7 digits: 9999999G is far beyond any machine and far from overflowing.
  if (text.size() < 2 || text.size() > 8) return 0;
  const std::string digits = text.substr(0, text.size() - 1);
  if (digits.find_first_not_of("0123456789") != std::string::npos) return 0;
  const char unit = text.back();
  // M shifts by 20 bits and G by 30: 1500M becomes 1572864000 bytes and 2G 2147483648.
  const int shift = unit == 'M' || unit == 'm' ? 20 : unit == 'G' || unit == 'g' ? 30 : -1;
  if (shift < 0) return 0;
  return std::stoull(digits) << shift;
}

// Counts the bytes that do not continue a UTF-8 sequence, those whose top two bits are not 10. A
// two-byte letter is thus one character, while a combining mark counts as one of its own.
std::size_t CharacterCount(const std::string& text) {
  std::size_t n = 0;
  for (const char c : text) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80 ? 1 : 0;
  return n;
}

BatchArguments ParseArguments(const std::vector<std::string>& args) {
  // "-": paths are handed back in their place among the options, whatever
  // POSIXLY_CORRECT says; ":": a missing value is told apart from an unknown
  // option.
  std::string shortOptions = "-:";
  // This is the option struct of getopt.h, not the Option of the table above.
  std::vector<option> longOptions;
  for (std::size_t i = 0; i < std::size(kOptions); ++i) {
    const Option& o = kOptions[i];
    const int hasValue = o.valueName != nullptr ? required_argument : no_argument;
    if (o.letter != 0) shortOptions += std::string(1, o.letter) + (hasValue ? ":" : "");
    // The name is given without its dashes, as getopt_long wants it. The null flag pointer makes
    // getopt_long return the code instead of storing it.
    longOptions.push_back({o.name + 2, hasValue, nullptr, CodeOf(i)});
  }
  // The entry of zeros marks the end of the list for getopt_long.
  longOptions.push_back({nullptr, 0, nullptr, 0});

  // getopt_long wants an array of writable strings, so it gets pointers into this copy. The
  // program name goes in before the pointers are taken, and the vector must not change afterwards,
  // or they would dangle.
  std::vector<std::string> texts = args;
  texts.insert(texts.begin(), "kelvaro-batch");
  std::vector<char*> argv;
  for (std::string& text : texts) argv.push_back(text.data());
  argv.push_back(nullptr);
  const int argc = static_cast<int>(texts.size());

  Reader reader;
  BatchArguments& result = reader.result;
  opterr = 0;  // the refusals below word every problem
  optind = 0;  // a fresh scan: getopt_long keeps its place between calls
  for (;;) {
    // The argument being read: getopt_long moves nothing in this mode, and
    // stays on short options run together (-kj4) until their end.
    const int at = std::max(optind, 1);
    // Noted before the call, because getopt_long moves optind on. The bound covers the end of the
    // list, where no argument is left to look at; a bare "--" also matches, but the scan ends on
    // it before isLong is used.
    const bool isLong = at < argc && std::strncmp(argv[at], "--", 2) == 0;
    const int code =
        getopt_long(argc, argv.data(), shortOptions.c_str(), longOptions.data(), nullptr);
    if (code == -1) break;
    // The leading "-" of shortOptions makes getopt_long return 1 for an argument that is not an
    // option, with its text in optarg.
    if (code == 1) {  // a path
      result.paths.push_back(optarg);
      continue;
    }
    if (isLong) {
      // getopt_long also takes any unambiguous beginning of a name; here only
      // whole names are options.
      const std::string given(argv[at], std::strcspn(argv[at], "="));
      const Option* option = ByName(given);
      // Has to come before the tests of the code: getopt_long accepts --rat as --rate and returns
      // the code of --rate, and for an unknown name it gives the same '?' as for a flag with a
      // value.
      if (option == nullptr) Misuse("unknown option '" + given + "'");
      if (code == '?') Misuse("option '" + given + "' takes no value");
      if (code == ':') Misuse("option '" + given + "' needs a value");
      reader.take(*option, optarg);
      continue;
    }
    // Of use only to the two refusals below: optopt holds the offending letter when getopt_long
    // returned '?' or ':'.
    const std::string letter = "-" + std::string(1, static_cast<char>(optopt));
    if (code == '?') Misuse("unknown option '" + letter + "'");
    if (code == ':') Misuse("option '" + letter + "' needs a value");
    // A code that gets this far is a letter of shortOptions, which was built from the table, so
    // ByCode finds its row.
    reader.take(*ByCode(code), optarg);
  }
  // These follow the paths found during the scan, so the order given is kept, and a path that
  // begins with a dash can be named this way.
  for (int i = optind; i < argc; ++i) result.paths.push_back(argv[i]);  // after "--"

  // Help and version need no path, so they leave before the checks below. A misuse met during the
  // scan is still thrown, even with --help given.
  if (result.help || result.version) return result;
  if (result.nullSeparated && result.filesFrom.empty()) Misuse("-0 (--null) needs --files-from");
  // A list can stand in for paths. Only its name is looked at here; the list itself is not opened.
  if (result.paths.empty() && result.filesFrom.empty()) Misuse("no PATH given");
  return result;
}

// Lists the options in table order, names with their dashes and the letter 0 where there is none.
std::vector<OptionName> OptionNames() {
  std::vector<OptionName> names;
  for (const Option& o : kOptions) names.push_back({o.name, o.letter, o.valueName != nullptr});
  return names;
}

// Builds the help from the table: for each part in turn it picks the options of that section, so
// an option's place within its part is its place in kOptions.
std::string UsageText() {
  struct Part {
    Section section;
    const char* heading;
    std::size_t column;  // where the option's help starts
    bool letters;  // a column for the short forms
    const char* after;
  };
  static const Part kParts[] = {
      {Section::SizeRule, "Size rule (one of; default --rate 50):", 17, false,
       "A picture that would not get smaller is refused and logged; the run goes on.\n"},
      {Section::Naming, "Naming (one of; default --prefix tb):", 17, false, ""},
      {Section::Collections, "Collections:", 23, true, ""},
      {Section::Look, "Pixels and file:", 17, false, ""},
      {Section::Other, "Other options:", 17, true, ""},
  };
  std::string text = R"(Usage: kelvaro-batch [RULE] [NAMING] [OPTION...] PATH...
Make thumbnails of JPEG photos, as the Kelvaro window's batch command does.

PATH is a JPEG file or a folder; a folder stands for its *.jpg and *.jpeg
files (not hidden ones, not in subfolders), sorted by name without regard to
letter case. Several PATHs are done in the order given.
)";
  for (const Part& part : kParts) {
    text += std::string("\n") + part.heading + "\n";
    const std::string indent(part.column, ' ');
    for (const Option& o : kOptions) {
      if (o.section != part.section) continue;
      std::string left = "  ";
      // Options without a letter get four spaces, the width of "-j, ", so that the long names line
      // up.
      if (part.letters) left += o.letter != 0 ? std::string("-") + o.letter + ", " : "    ";
      // With its option column, "  -n, --dry-run" is 15 wide and just fits before column 17; "
      // --memory-limit SIZE" is 25 wide, so its help starts on the next line.
      left += o.name;
      if (o.valueName != nullptr) left += std::string(" ") + o.valueName;
      // At least two spaces before the help; a longer name has it on the next line.
      text += left.size() + 2 <= part.column ? left + std::string(part.column - left.size(), ' ')
                                             : left + "\n" + indent;
      // Copied one character at a time, so that each line break in the help text is followed by
      // the indent.
      for (const char* c = o.help; *c != '\0'; ++c)
        text += *c == '\n' ? "\n" + indent : std::string(1, *c);
      text += "\n";
    }
    text += part.after;
  }
  // The raw string begins with a line break, which leaves a blank line after the last part.
  return text + R"(
Standard output gets one line per picture; errors on standard error name the
file, with the library's words or the system's reason after the code, and so
does a warning for a picture the library could decode only in part (cut
short, corrupt data), which is still made. In every line a control character
of a name is shown as a C escape (\n, \t, \e or \xHH), a backslash as \\ and a
byte outside UTF-8 as \xHH, so that the name can be recovered.

Exit status: 0 when every picture was done or refused, 1 when a picture could
not be read or written, 2 when the request was turned down and nothing was
written; SIGINT and SIGTERM stop the run after the thumbnail being written
(status 130 and 143).
)";
}

}  // namespace kelvaro::cli
