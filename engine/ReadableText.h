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
// forge another line or reorder one: as ReadableText, and a control character
// (C0, DEL and the C1 range) is shown as a C escape (\n, \t, \e ... or \xHH,
// one per byte), a backslash as \\. So are, as \xHH one per byte, the line
// and paragraph separators (U+2028, U+2029), the bidirectional embeddings,
// overrides and isolates (U+202A..U+202E, U+2066..U+2069) and the invisible
// direction marks (U+200E, U+200F, U+061C). Every byte is recoverable from the
// result; a text with none of these characters is returned as it is.
std::string EscapedText(std::string_view bytes);

// As EscapedText with the backslash kept as it is, for the window's log: a
// line of names without any of those characters shows exactly as its bytes.
std::string OneLineText(std::string_view bytes);

// As ReadableText, and the characters that EscapedText shows as \xHH for
// what they do to a line's layout (the separators, the bidirectional
// controls, the direction marks, the C1 controls) as \xHH too: for the
// window's boxes, whose texts keep their line breaks and backslashes.
std::string ShownText(std::string_view bytes);

// Whether the bytes are well-formed UTF-8 (no overlong forms, no surrogates,
// nothing above U+10FFFF).
bool IsUtf8(std::string_view bytes);

}  // namespace kelvaro
