// libFuzzer target: kelvaro-batch's argument parser and its --files-from list
// parser. The bytes after the first are the arguments, NUL-separated; the
// same bytes are a list, NUL-separated when the first byte is 0 and one path
// a line otherwise. Refusals are expected; anything else escaping is a
// finding, and so is a parsed result that breaks what the parser promises or
// a list that does not give back the paths it was made of.

#include <cstdint>
#include <string>
#include <vector>

#include "cli/BatchArguments.h"
#include "cli/BatchPlan.h"

namespace {

using namespace kelvaro::cli;

void CheckArguments(const std::vector<std::string>& args) {
  BatchArguments parsed;
  try {
    parsed = ParseArguments(args);
  } catch (const Refusal&) {
    return;
  }
  if (parsed.help || parsed.version) return;
  if (parsed.jobs > kMaxJobs) __builtin_trap();
  if (CharacterCount(parsed.prefix) > kPrefixMaxLength) __builtin_trap();
  if (parsed.shard.count < 1 || parsed.shard.index < 1 || parsed.shard.index > parsed.shard.count)
    __builtin_trap();
  if (parsed.nullSeparated && parsed.filesFrom.empty()) __builtin_trap();
  if (parsed.paths.empty() && parsed.filesFrom.empty()) __builtin_trap();
}

// The list's entries are its text between separators, empty ones left out,
// each byte kept.
void CheckList(const std::string& text, bool nullSeparated) {
  const char separator = nullSeparated ? '\0' : '\n';
  const std::vector<std::string> paths = SplitPathList(text, nullSeparated);
  std::string joined, expected;
  for (const std::string& p : paths) {
    if (p.empty() || p.find(separator) != std::string::npos) __builtin_trap();
    if (!joined.empty()) joined += separator;
    joined += p;
  }
  std::string run;
  for (std::size_t i = 0; i <= text.size(); ++i) {
    if (i == text.size() || text[i] == separator) {
      if (!run.empty()) {
        if (!expected.empty()) expected += separator;
        expected += run;
      }
      run.clear();
    } else {
      run += text[i];
    }
  }
  if (joined != expected) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const bool nullSeparated = data[0] == 0;
  const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
  std::vector<std::string> args;
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = text.find('\0', start);
    args.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  CheckArguments(args);
  CheckList(text, nullSeparated);
  return 0;
}
