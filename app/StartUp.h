#pragma once

#include <QByteArray>

#include <optional>

// What the window program does with its command line before and after Qt
// has taken its own options out of it.
namespace kelvaro::program {

// --help and --version (before any "--") are answered on standard output
// without a display; the exit status, or nothing when the window is to open.
std::optional<int> AnswerWithoutWindow(int argc, char** argv);

// Whether a display can be looked for: a platform is named (QT_QPA_PLATFORM
// or -platform), or DISPLAY or WAYLAND_DISPLAY is set. Without one, one line
// says so on standard error.
bool DisplayNamed(int argc, char** argv);

// While it lives, Qt's messages are held back; should Qt fail to reach the
// display (a fatal message), one line says so and the program ends with
// status 1. Once released, the held messages go out as usual.
class DisplayGuard {
 public:
  DisplayGuard();
  ~DisplayGuard();
  DisplayGuard(const DisplayGuard&) = delete;
  DisplayGuard& operator=(const DisplayGuard&) = delete;
};

// After Qt has taken its options: the path to open (the first argument that
// is not an option; after "--" any), or a misuse (an unknown option), which
// is reported on standard error with exit status 2.
struct WindowArguments {
  std::optional<QByteArray> path;
  std::optional<int> misuseStatus;
};
WindowArguments ReadWindowArguments(int argc, char** argv);

}  // namespace kelvaro::program
