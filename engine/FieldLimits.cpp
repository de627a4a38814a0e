/*
 * Turns a field's text into either a value within the field's limits or the one message that
 * refuses it.
 */
#include "FieldLimits.h"

#include <optional>

#include "NumberConversion.h"

namespace kelvaro {

FieldReading ReadField(std::string_view text, FieldKind kind) {
  FieldReading reading;
  const std::optional<std::int32_t> v = TryStrToInt(text);
  if (!v) {
    reading.refusal = "请输入数字！";
    return reading;
  }
  // Set before the range checks, so a rate of 101 is refused with isNumber true and value still 0.
  reading.isNumber = true;
  const std::int32_t upper = kind == FieldKind::Rate ? kRateLimit : kPixelLimit;
  if (*v > upper) {
    reading.refusal = kind == FieldKind::Rate ? "本程序只提供缩小图片功能！" : "最大尺寸为1000！";
  } else if (*v <= 0) {
    reading.refusal = "最小尺寸为1！";
  } else {
    reading.value = *v;
  }
  return reading;
}

}  // namespace kelvaro
