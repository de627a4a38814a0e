/*
 * Runs a table of typed texts through ReadField and checks the number, the refusal text and the
 * number flag that come back, for a rate (1 to 100) and for pixels (1 to 1000).
 */
#include "engine/FieldLimits.h"

#include <gtest/gtest.h>

namespace kelvaro {
namespace {

TEST(FieldLimits, BoundariesAndTexts) {
  struct Case {
    const char* text;
    FieldKind kind;
    int value;
    const char* refusal;
    bool isNumber;
  };
  // A leading $ marks hexadecimal, so $32 gives 3 * 16 + 2 = 50. 2147483648 is one past the 32-bit
  // maximum and counts as no number.
  const Case cases[] = {
      {"1", FieldKind::Rate, 1, "", true},
      {"100", FieldKind::Rate, 100, "", true},
      {"101", FieldKind::Rate, 0, "本程序只提供缩小图片功能！", true},
      {"0", FieldKind::Rate, 0, "最小尺寸为1！", true},
      {"$32", FieldKind::Rate, 50, "", true},
      {"  7", FieldKind::Rate, 7, "", true},
      {"7 ", FieldKind::Rate, 0, "请输入数字！", false},
      {"", FieldKind::Pixels, 0, "请输入数字！", false},
      {"1000", FieldKind::Pixels, 1000, "", true},
      {"1001", FieldKind::Pixels, 0, "最大尺寸为1000！", true},
      {"101", FieldKind::Pixels, 101, "", true},
      {"-2147483648", FieldKind::Pixels, 0, "最小尺寸为1！", true},
      {"2147483648", FieldKind::Pixels, 0, "请输入数字！", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const FieldReading r = ReadField(c.text, c.kind);
    EXPECT_EQ(r.refusal, c.refusal);
    EXPECT_EQ(r.value, c.value);
    EXPECT_EQ(r.isNumber, c.isNumber);
    EXPECT_EQ(r.accepted(), *c.refusal == '\0');
  }
}

}  // namespace
}  // namespace kelvaro
