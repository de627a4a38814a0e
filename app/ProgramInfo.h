#pragma once

// The program's built-in facts: its titles, home page and mail address.
namespace kelvaro::program {

inline constexpr const char* kApplicationTitle = "Kelvaro V2.0";
inline constexpr const char* kWindowCaption = "Kelvaro V2.2";
inline constexpr const char* kHomePage = "https://kelvaro.example.org/";
inline constexpr const char* kMailAddress = "kelvaro@example.org";

}  // namespace kelvaro::program
