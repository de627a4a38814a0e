/*
 * Turns field text into a 32-bit integer in one pass: blanks, sign and base prefix are consumed in
 * that order, then the digits are summed. The throwing form only wraps the optional one.
 */
#include "NumberConversion.h"

#include "Error.h"

namespace kelvaro {

namespace {

int DigitValue(char c, bool hex) {
  if (c >= '0' && c <= '9') return c - '0';
  if (hex && c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (hex && c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::optional<std::int32_t> TryStrToInt(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  bool hex = false;
  if (i < text.size() && (text[i] == '$' || text[i] == 'x' || text[i] == 'X')) {
    hex = true;
    ++i;
  } else if (i + 1 < text.size() && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
    hex = true;
    i += 2;
  }
  // Catches empty text, a lone sign and a bare prefix; without it "-" or "$" would give 0.
  if (i == text.size()) return std::nullopt;
  // Accumulate the magnitude in 64 bits; stop as soon as it leaves the range.
  const std::int64_t limit = negative ? 2147483648LL : 2147483647LL;
  std::int64_t value = 0;
  for (; i < text.size(); ++i) {
    const int d = DigitValue(text[i], hex);
    if (d < 0) return std::nullopt;
    value = value * (hex ? 16 : 10) + d;
    // Testing after each digit keeps value small enough that the next multiplication by 16 can't
    // overflow 64 bits. "$FFFFFFFF" is refused, while "-$80000000" gives -2147483648.
    if (value > limit) return std::nullopt;
  }
  return static_cast<std::int32_t>(negative ? -value : value);
}

std::int32_t StrToInt(std::string_view text) {
  if (std::optional<std::int32_t> v = TryStrToInt(text)) return *v;
  throw Error("'" + std::string(text) + "' is not a valid integer value");
}

}  // namespace kelvaro
