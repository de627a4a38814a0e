/*
 * Checks which texts read as a 32-bit integer and which are refused. A table drives TryStrToInt,
 * with nullopt standing for a refusal, and a separate test shows StrToInt throwing an Error that
 * quotes the refused text.
 */
#include "engine/NumberConversion.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "engine/Error.h"

namespace kelvaro {
namespace {

struct Case {
  const char* text;
  std::optional<std::int32_t> value;
};

class NumberConversion : public ::testing::TestWithParam<Case> {};

TEST_P(NumberConversion, ReadsOrRefuses) {
  const Case& c = GetParam();
  EXPECT_EQ(TryStrToInt(c.text), c.value) << '"' << c.text << '"';
}

// A sign goes before the hex prefix, so "-$10" is -16. Range is judged with the sign applied:
// 2147483648 is refused but -2147483648 is INT32_MIN, and $FFFFFFFF is refused, not wrapped to -1.
// Leading spaces pass; a leading tab or trailing space does not.
INSTANTIATE_TEST_SUITE_P(
    Table, NumberConversion,
    ::testing::Values(
        Case{"50", 50}, Case{"0", 0}, Case{"007", 7}, Case{"  7", 7}, Case{"+12", 12},
        Case{"-5", -5}, Case{" -5", -5}, Case{"$32", 50}, Case{"x1F", 31}, Case{"X1f", 31},
        Case{"0x10", 16}, Case{"0X10", 16}, Case{"-$10", -16}, Case{"+0x7FFFFFFF", 2147483647},
        Case{"2147483647", 2147483647}, Case{"-2147483648", INT32_MIN},
        Case{"-0x80000000", INT32_MIN}, Case{"$FFFFFFFF", std::nullopt},
        Case{"2147483648", std::nullopt}, Case{"-2147483649", std::nullopt},
        Case{"99999999999999999999", std::nullopt}, Case{"", std::nullopt},
        Case{"   ", std::nullopt}, Case{"50 ", std::nullopt}, Case{"5 0", std::nullopt},
        Case{"+", std::nullopt}, Case{"-", std::nullopt}, Case{"$", std::nullopt},
        Case{"0x", std::nullopt}, Case{"x", std::nullopt}, Case{"+-5", std::nullopt},
        Case{"- 5", std::nullopt}, Case{"1.5", std::nullopt}, Case{"1e3", std::nullopt},
        Case{"$1G", std::nullopt}, Case{"12a", std::nullopt}, Case{"\t7", std::nullopt},
        Case{"０", std::nullopt}, Case{"0$1", std::nullopt}, Case{"00x1", std::nullopt}));

TEST(NumberConversion, StrToIntThrowsWithTheText) {
  EXPECT_EQ(StrToInt(" $32"), 50);
  try {
    StrToInt("abc");
    // Without this, a StrToInt that returned normally would pass unnoticed.
    FAIL() << "no error";
  } catch (const Error& e) {
    EXPECT_STREQ(e.what(), "'abc' is not a valid integer value");
  }
}

}  // namespace
}  // namespace kelvaro
