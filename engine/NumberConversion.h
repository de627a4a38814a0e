#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace kelvaro {

// Reads a field text as a signed 32-bit integer: optional leading blanks, an
// optional sign, then decimal digits or a hexadecimal number after "$", "x",
// "X", "0x" or "0X". Anything else (empty text, trailing blanks, other
// characters, a value outside the 32-bit range) gives nothing.
std::optional<std::int32_t> TryStrToInt(std::string_view text);

// As TryStrToInt, but a failure throws Error("'<text>' is not a valid integer value").
std::int32_t StrToInt(std::string_view text);

}  // namespace kelvaro
