#pragma once

#include <string>
#include <string_view>

namespace kelvaro {

// File names are bytes: a name made on another system may hold Latin-1 or GBK
// bytes that are not UTF-8. For showing such a name (or a log line or error
// text holding one) the valid UTF-8 stays as it is and every byte outside a
// valid sequence is shown as \xHH, so the text is readable and two names that
// differ only in such bytes look different. Only for display: paths are always
// built from the bytes themselves.
std::string ReadableText(std::string_view bytes);

// For a line printed where a name must neither reach the terminal raw nor
// forge another line: as ReadableText, and a control character (C0, DEL and
// the C1 range) is shown as a C escape (\n, \t, \e ... or \xHH, one per
// byte), a backslash as \\. Every byte is recoverable from the result; a
// text with none of these characters is returned as it is.
std::string EscapedText(std::string_view bytes);

// Whether the bytes are well-formed UTF-8 (no overlong forms, no surrogates,
// nothing above U+10FFFF).
bool IsUtf8(std::string_view bytes);

}  // namespace kelvaro
