#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace kelvaro {

// The window's number fields: a rate in percent, or a number of pixels.
enum class FieldKind { Rate, Pixels };

inline constexpr std::int32_t kRateLimit = 100;
inline constexpr std::int32_t kPixelLimit = 1000;

// What the number-field check makes of a field text: the value when it is
// accepted, otherwise the message the window shows for it.
struct FieldReading {
  std::int32_t value = 0;
  bool isNumber = false;  // the text was a number, accepted or not
  std::string refusal;    // empty when accepted
  bool accepted() const { return refusal.empty(); }
};

// Reads the text with the window's number conversion and checks it against the
// field's limits (1..100 for a rate, 1..1000 for pixels), giving the window's
// texts: "请输入数字！", "本程序只提供缩小图片功能！", "最大尺寸为1000！", "最小尺寸为1！".
FieldReading ReadField(std::string_view text, FieldKind kind);

}  // namespace kelvaro
