#pragma once

// The program's built-in facts: its titles, names, home page and mail address.
namespace kelvaro::program {

// The application's and its organisation's names: the window's class, and
// where its settings are kept ($XDG_CONFIG_HOME/kelvaro/kelvaro.conf).
inline constexpr const char* kProgramName = "kelvaro";

inline constexpr const char* kApplicationTitle = "Kelvaro V2.0";
inline constexpr const char* kWindowCaption = "Kelvaro V2.2";
inline constexpr const char* kHomePage = "https://kelvaro.example.org/";
inline constexpr const char* kMailAddress = "kelvaro@example.org";

}  // namespace kelvaro::program
