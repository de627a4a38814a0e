#pragma once

// Built-in settings of the program.
namespace kelvaro::settings {

inline constexpr const char* kApplicationTitle = "Kelvaro V2.0";
inline constexpr const char* kWindowCaption = "Kelvaro V2.2";
inline constexpr const char* kHomePage = "https://kelvaro.example.org/";
inline constexpr const char* kMailAddress = "kelvaro@example.org";

}  // namespace kelvaro::settings
