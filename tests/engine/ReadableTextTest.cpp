/*
 * Checks how file names and messages with awkward bytes are made fit to show. The four functions
 * share one base: valid UTF-8 is kept and a stray byte becomes \xNN. EscapedText goes furthest,
 * also escaping controls, characters that reorder text, and the backslash itself. OneLineText
 * leaves backslashes alone, and ShownText leaves line breaks and tabs alone as well. The first two
 * functions are driven by tables, the other two by short direct tests.
 */
#include "engine/ReadableText.h"

#include <gtest/gtest.h>

namespace kelvaro {
namespace {

struct Case {
  // Becomes part of the gtest test name through the lambda at the end of the table, so it must be
  // unique there and hold only letters, digits and underscores.
  const char* name;
  std::string bytes;
  std::string shown;
  // Whether the whole of bytes is valid; true in just those rows where shown equals bytes.
  bool utf8;
};

class ReadableTextCases : public ::testing::TestWithParam<Case> {};

TEST_P(ReadableTextCases, KeepsUtf8AndEscapesEveryOtherByte) {
  const Case& c = GetParam();
  EXPECT_EQ(ReadableText(c.bytes), c.shown);
  EXPECT_EQ(IsUtf8(c.bytes), c.utf8);
}

// A failed sequence costs one byte, and reading resumes at the next. In the GBK row each D5 lacks
// a continuation byte and is escaped alone, then C6 AC passes as a pair. The upper limit is tested
// from both sides: F4 8F BF BF is U+10FFFF and kept, F4 90 80 80 would be U+110000 and is escaped.
INSTANTIATE_TEST_SUITE_P(
    Names, ReadableTextCases,
    ::testing::Values(
        Case{"ascii", "/home/me/a.jpg", "/home/me/a.jpg", true},
        Case{"chinese_utf8", "\xE7\x85\xA7\xE7\x89\x87.jpg", "\xE7\x85\xA7\xE7\x89\x87.jpg", true},
        Case{"four_byte_utf8", "\xF0\x9F\x93\xB7", "\xF0\x9F\x93\xB7", true},
        Case{"latin1", "caf\xE9.jpg", "caf\\xE9.jpg", false},
        // GBK 照片: the second character happens to be a valid sequence.
        Case{"gbk", "\xD5\xD5\xC6\xAC", "\\xD5\\xD5\xC6\xAC", false},
        Case{"cut_at_the_end", "a\xE7\x85", "a\\xE7\\x85", false},
        Case{"lone_continuation", "\x80x", "\\x80x", false},
        Case{"overlong_slash", "\xC0\xAF", "\\xC0\\xAF", false},
        Case{"overlong_three_bytes", "\xE0\x80\xAF", "\\xE0\\x80\\xAF", false},
        Case{"surrogate", "\xED\xA0\x80", "\\xED\\xA0\\x80", false},
        Case{"above_10ffff", "\xF4\x90\x80\x80", "\\xF4\\x90\\x80\\x80", false},
        Case{"last_code_point", "\xF4\x8F\xBF\xBF", "\xF4\x8F\xBF\xBF", true},
        Case{"empty", "", "", true}),
    [](const auto& info) { return std::string(info.param.name); });

struct EscapeCase {
  const char* name;
  std::string bytes;
  std::string shown;
};

class EscapedTextCases : public ::testing::TestWithParam<EscapeCase> {};

TEST_P(EscapedTextCases, ShowsControlsAsEscapesAndLeavesTheRestAlone) {
  const EscapeCase& c = GetParam();
  EXPECT_EQ(EscapedText(c.bytes), c.shown);
}

// Doubling the backslash keeps a name that really contains the four characters \xE9 apart from one
// with the byte E9. Valid characters that are escaped appear byte by byte, so U+202E becomes
// \xE2\x80\xAE. Some literals are split, as in "\x9B" "2J", because a hex escape would otherwise
// swallow the digit that follows.
INSTANTIATE_TEST_SUITE_P(
    Names, EscapedTextCases,
    ::testing::Values(
        EscapeCase{"plain_ascii_as_it_is", "/home/me/a b.jpg", "/home/me/a b.jpg"},
        EscapeCase{"chinese_as_it_is", "\xE7\x85\xA7\xE7\x89\x87.jpg", "\xE7\x85\xA7\xE7\x89\x87.jpg"},
        EscapeCase{"newline", "a\nb", "a\\nb"},
        EscapeCase{"tab_and_carriage_return", "\t\r", "\\t\\r"},
        EscapeCase{"bell_backspace_vertical_tab_form_feed", "\a\b\v\f", "\\a\\b\\v\\f"},
        EscapeCase{"escape_sequence_that_sets_the_title", "\x1B]0;owned\x07", "\\e]0;owned\\a"},
        EscapeCase{"other_c0_and_del", std::string("\x01\x1F\x7F", 3), "\\x01\\x1F\\x7F"},
        EscapeCase{"backslash_doubled", "a\\xE9", "a\\\\xE9"},
        EscapeCase{"latin1_as_readable_text_shows_it", "caf\xE9.jpg", "caf\\xE9.jpg"},
        // U+009B is a one-character CSI on some terminals.
        EscapeCase{"c1_control_csi", "\xC2\x9B" "2J", "\\xC2\\x9B" "2J"},
        EscapeCase{"first_character_after_c1_kept", "\xC2\xA0", "\xC2\xA0"},
        // "photo\u202Egpj.exe" shows as photoexe.jpg where it is laid out raw.
        EscapeCase{"right_to_left_override", "photo\xE2\x80\xAEgpj.exe", "photo\\xE2\\x80\\xAEgpj.exe"},
        EscapeCase{"embeddings_overrides_and_pop", "\xE2\x80\xAA\xE2\x80\xAB\xE2\x80\xAC\xE2\x80\xAD",
                   "\\xE2\\x80\\xAA\\xE2\\x80\\xAB\\xE2\\x80\\xAC\\xE2\\x80\\xAD"},
        EscapeCase{"isolates", "\xE2\x81\xA6\xE2\x81\xA7\xE2\x81\xA8\xE2\x81\xA9",
                   "\\xE2\\x81\\xA6\\xE2\\x81\\xA7\\xE2\\x81\\xA8\\xE2\\x81\\xA9"},
        EscapeCase{"line_and_paragraph_separators", "a\xE2\x80\xA8" "b\xE2\x80\xA9",
                   "a\\xE2\\x80\\xA8" "b\\xE2\\x80\\xA9"},
        EscapeCase{"direction_marks", "\xE2\x80\x8E\xE2\x80\x8F\xD8\x9C",
                   "\\xE2\\x80\\x8E\\xE2\\x80\\x8F\\xD8\\x9C"},
        // Their neighbours are ordinary characters: an en dash, the zero-width
        // joiner that emoji need, a word joiner, Arabic letters.
        EscapeCase{"neighbours_kept", "\xE2\x80\x93\xE2\x80\x8D\xE2\x81\xA0\xE2\x81\xA5\xD8\x9B\xD8\xA7",
                   "\xE2\x80\x93\xE2\x80\x8D\xE2\x81\xA0\xE2\x81\xA5\xD8\x9B\xD8\xA7"},
        EscapeCase{"empty", "", ""}),
    [](const auto& info) { return std::string(info.param.name); });

// The window's log: the same characters escaped, a backslash left alone.
TEST(OneLineText, EscapesWhatBreaksOrReordersALineAndKeepsBackslashes) {
  // The newline turns into a backslash and an n while the backslash of C:\a stays single, so this
  // output cannot be reliably turned back into the original text.
  EXPECT_EQ(OneLineText("C:\\a\nb\xE2\x80\xAE" "c\xE2\x80\xA8\xE9"), "C:\\a\\nb\\xE2\\x80\\xAE" "c\\xE2\\x80\\xA8\\xE9");
  EXPECT_EQ(OneLineText("\xE7\x85\xA7 a\\b.jpg"), "\xE7\x85\xA7 a\\b.jpg");
}

// The window's boxes: the same characters escaped, line breaks, tabs and
// backslashes kept as ReadableText keeps them.
TEST(ShownText, EscapesWhatReordersAPathAndKeepsLineBreaks) {
  // U+2028 is escaped although it separates lines; only the plain newline and tab pass through.
  EXPECT_EQ(ShownText("C:\\a\n\tb\xE2\x80\xAE" "c\xE2\x80\xA8\xE2\x81\xA6\xE9"),
            "C:\\a\n\tb\\xE2\\x80\\xAE" "c\\xE2\\x80\\xA8\\xE2\\x81\\xA6\\xE9");
  // Valid multi-byte text must come through unchanged.
  EXPECT_EQ(ShownText("\xE7\x85\xA7 a.jpg"), "\xE7\x85\xA7 a.jpg");
}

}  // namespace
}  // namespace kelvaro
