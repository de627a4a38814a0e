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

std::string EscapedText(std::string_view bytes) {
  std::string text;
  text.reserve(bytes.size());
  for (std::size_t i = 0; i < bytes.size();) {
    const auto c = static_cast<unsigned char>(bytes[i]);
    const std::size_t n = SequenceAt(bytes, i);
    // U+0080..U+009F: C1 controls, which some terminals act on (CSI is U+009B).
    const bool c1 = n == 2 && c == 0xC2 && static_cast<unsigned char>(bytes[i + 1]) < 0xA0;
    if (n == 0 || c1) {
      // Each byte as \xHH, as ReadableText shows a byte outside UTF-8.
      const std::size_t end = i + std::max<std::size_t>(n, 1);
      for (; i < end; ++i) AppendHex(text, static_cast<unsigned char>(bytes[i]));
      continue;
    }
    if (n > 1) text.append(bytes.substr(i, n));
    else if (c == '\\') text += "\\\\";
    else if (c >= 0x20 && c != 0x7F) text += static_cast<char>(c);
    else if (const char* named = NamedEscape(c)) text += named;
    else AppendHex(text, c);
    i += n;
  }
  return text;
}

bool IsUtf8(std::string_view bytes) {
  for (std::size_t i = 0; i < bytes.size();) {
    const std::size_t n = SequenceAt(bytes, i);
    if (n == 0) return false;
    i += n;
  }
  return true;
}

}  // namespace kelvaro
