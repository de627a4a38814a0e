/*
 * Pins down two text helpers with fixed inputs: one takes the message out of an exception pointer,
 * the other ends a text with a full stop or leaves it alone, depending on its last character.
 */
#include "engine/Error.h"

#include <new>
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

namespace kelvaro {
namespace {

// The general error report and kelvaro-batch word an error's text alike.
TEST(ReportText, AddsAFullStopAfterCharactersAbove46) {
  struct Case {
    const char* what;
    std::string text;
    std::string worded;
  };
  // In UTF-8 "错误" ends in byte 0xAF, which is negative as a signed char, so the CJK rows hold only
  // if bytes above 127 count as above 46.
  const Case cases[] = {
      {"empty stays empty", "", ""},
      {"letter gets a dot", "JPEG error #42", "JPEG error #42."},
      {"digit gets a dot", "code 9", "code 9."},
      {"full stop (46) kept", "Done.", "Done."},
      {"minus (45) kept", "a-", "a-"},
      {"comma (44) kept", "a,", "a,"},
      {"bracket (41) kept", "ends with a bracket)", "ends with a bracket)"},
      {"quote (34) kept", "file \"a\"", "file \"a\""},
      {"bang (33) kept", "stop!", "stop!"},
      {"blank kept", "a ", "a "},
      {"newline kept", "a\n", "a\n"},
      {"slash (47) gets a dot", "C:/", "C:/."},
      {"colon (58) gets a dot", "a:", "a:."},
      {"CJK gets a dot", "错误", "错误."},
      {"CJK full stop gets a dot", "错误。", "错误。."},
      {"a sentence gets a dot", "Stream write error", "Stream write error."},
  };
  for (const Case& c : cases) EXPECT_EQ(ReportText(c.text), c.worded) << c.what;
}

// The window's error report and kelvaro-batch take an error's text alike.
TEST(ExceptionText, MessageOfTheErrorOrAFixedText) {
  EXPECT_EQ(ExceptionText(std::make_exception_ptr(Error("JPEG error #42"))), "JPEG error #42");
  EXPECT_EQ(ExceptionText(std::make_exception_ptr(std::runtime_error("oops"))), "oops");
  // bad_alloc is a std::exception too, but its what() text varies by standard library, so it needs
  // a fixed wording.
  EXPECT_EQ(ExceptionText(std::make_exception_ptr(std::bad_alloc())), "Out of memory");
  EXPECT_EQ(ExceptionText(std::make_exception_ptr(42)), "Unknown error");
  // Rethrowing a null exception_ptr is undefined, so null needs an answer without a rethrow.
  EXPECT_EQ(ExceptionText(nullptr), "Unknown error");
}

}  // namespace
}  // namespace kelvaro
