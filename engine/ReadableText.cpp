#include "ReadableText.h"

#include <algorithm>
#include <cstddef>

namespace kelvaro {

namespace {

// The length of the well-formed UTF-8 sequence at bytes[i], or 0.
std::size_t SequenceAt(std::string_view bytes, std::size_t i) {
  const auto b = [&](std::size_t k) { return static_cast<unsigned char>(bytes[k]); };
  const unsigned char c = b(i);
  if (c < 0x80) return 1;
  std::size_t n;
  unsigned char lo = 0x80, hi = 0xBF;  // allowed range of the second byte
  if (c >= 0xC2 && c <= 0xDF) {
    n = 2;
  } else if (c >= 0xE0 && c <= 0xEF) {
    n = 3;
    if (c == 0xE0) lo = 0xA0;  // overlong
    if (c == 0xED) hi = 0x9F;  // surrogates
  } else if (c >= 0xF0 && c <= 0xF4) {
    n = 4;
    if (c == 0xF0) lo = 0x90;  // overlong
    if (c == 0xF4) hi = 0x8F;  // above U+10FFFF
  } else {
    return 0;
  }
  if (i + n > bytes.size()) return 0;
  if (b(i + 1) < lo || b(i + 1) > hi) return 0;
  for (std::size_t k = 2; k < n; ++k)
    if (b(i + k) < 0x80 || b(i + k) > 0xBF) return 0;
  return n;
}

constexpr char kHex[] = "0123456789ABCDEF";

void AppendHex(std::string& text, unsigned char c) {
  text += "\\x";
  text += kHex[c >> 4];
  text += kHex[c & 15];
}

// The C escape of a C0 control character or DEL, or nullptr.
const char* NamedEscape(unsigned char c) {
  switch (c) {
    case '\a': return "\\a";
    case '\b': return "\\b";
    case '\t': return "\\t";
    case '\n': return "\\n";
    case '\v': return "\\v";
    case '\f': return "\\f";
    case '\r': return "\\r";
    case 0x1B: return "\\e";
    default: return nullptr;
  }
}

// Whether the well-formed sequence of n bytes at bytes[i] is a character that
// changes how the text around it is laid out rather than being shown: a C1
// control (U+0080..U+009F, which some terminals act on: CSI is U+009B), a
// line or paragraph separator (U+2028, U+2029), a bidirectional embedding,
// override or isolate (U+202A..U+202E, U+2066..U+2069), or an invisible
// direction mark (U+200E, U+200F, U+061C), which makes two names look alike
// and moves the digits and punctuation beside it.
bool IsLayoutControl(std::string_view bytes, std::size_t i, std::size_t n) {
  const auto b = [&](std::size_t k) { return static_cast<unsigned char>(bytes[i + k]); };
  if (n == 2) return (b(0) == 0xC2 && b(1) < 0xA0) || (b(0) == 0xD8 && b(1) == 0x9C);
  if (n != 3 || b(0) != 0xE2) return false;
  if (b(1) == 0x80) return b(2) == 0x8E || b(2) == 0x8F || (b(2) >= 0xA8 && b(2) <= 0xAE);
  return b(1) == 0x81 && b(2) >= 0xA6 && b(2) <= 0xA9;
}

// What Escaped does with a one-byte character: EscapedText's escapes, the
// same with the backslash kept, or the byte kept as it is (ShownText).
enum class Ascii { Escaped, BackslashKept, Kept };

// EscapedText, OneLineText or ShownText, by what is done with ASCII.
std::string Escaped(std::string_view bytes, Ascii ascii) {
  std::string text;
  text.reserve(bytes.size());
  for (std::size_t i = 0; i < bytes.size();) {
    const auto c = static_cast<unsigned char>(bytes[i]);
    const std::size_t n = SequenceAt(bytes, i);
    if (n == 0 || IsLayoutControl(bytes, i, n)) {
      // Each byte as \xHH, as ReadableText shows a byte outside UTF-8.
      const std::size_t end = i + std::max<std::size_t>(n, 1);
      for (; i < end; ++i) AppendHex(text, static_cast<unsigned char>(bytes[i]));
      continue;
    }
    if (n > 1 || ascii == Ascii::Kept) text.append(bytes.substr(i, n));
    else if (c == '\\') text += ascii == Ascii::Escaped ? "\\\\" : "\\";
    else if (c >= 0x20 && c != 0x7F) text += static_cast<char>(c);
    else if (const char* named = NamedEscape(c)) text += named;
    else AppendHex(text, c);
    i += n;
  }
  return text;
}

}  // namespace

std::string ReadableText(std::string_view bytes) {
  std::string text;
  text.reserve(bytes.size());
  for (std::size_t i = 0; i < bytes.size();) {
    if (const std::size_t n = SequenceAt(bytes, i)) {
      text.append(bytes.substr(i, n));
      i += n;
      continue;
    }
    AppendHex(text, static_cast<unsigned char>(bytes[i++]));
  }
  return text;
}

std::string EscapedText(std::string_view bytes) { return Escaped(bytes, Ascii::Escaped); }

std::string OneLineText(std::string_view bytes) { return Escaped(bytes, Ascii::BackslashKept); }

std::string ShownText(std::string_view bytes) { return Escaped(bytes, Ascii::Kept); }

bool IsUtf8(std::string_view bytes) {
  for (std::size_t i = 0; i < bytes.size();) {
    const std::size_t n = SequenceAt(bytes, i);
    if (n == 0) return false;
    i += n;
  }
  return true;
}

}  // namespace kelvaro
