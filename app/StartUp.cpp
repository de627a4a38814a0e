/*
 * Covers the steps around the making of the Qt application: two functions look at the raw
 * arguments first, a guard keeps Qt's messages in memory while it lives, and a last function reads
 * the arguments that are left. The guard and its message handler share two file-level variables,
 * so only one guard may live at a time. In each command-line loop, "--" ends the options.
 */
#include "app/StartUp.h"

#include <QString>
#include <QtGlobal>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "engine/ReadableText.h"

namespace kelvaro::program {

namespace {

const char kUsage[] = R"(Usage: kelvaro [OPTION...] [--] [PATH]
Open the Kelvaro window, which makes thumbnails of JPEG photos.

With PATH the window opens on it: a folder is selected in the folder tree and
its JPEG files are listed; a JPEG file selects its folder and then the file.
Only the first PATH is taken.

  -h, --help     show this help and exit
      --version  show the version and exit

Qt's own options (-platform, -style, ...) are taken as well. The window needs
a display; kelvaro-batch makes the same thumbnails without one.
)";

// A variable that is set but empty counts as unset, so an empty DISPLAY names no display.
bool Set(const char* name) {
  const char* value = std::getenv(name);
  return value && *value;
}

// A message and its context; the context's strings are literals of Qt's,
// there for the program's whole life.
struct HeldMessage {
  QtMsgType type;
  const char* file;
  int line;
  const char* function;
  const char* category;
  QString text;
};

QtMessageHandler previousHandler = nullptr;
std::vector<HeldMessage>* held = nullptr;

// A fatal message ends the program here, because Qt would abort once the handler returned.
// std::_Exit runs no destructors and need not flush streams, hence the explicit flush; messages
// held so far are dropped.
void HoldMessage(QtMsgType type, const QMessageLogContext& context, const QString& text) {
  if (type == QtFatalMsg) {
    std::fputs("kelvaro: the window cannot open: no display could be reached"
               " (kelvaro-batch makes thumbnails without one)\n",
               stderr);
    std::fflush(stderr);
    std::_Exit(1);
  }
  if (held) held->push_back({type, context.file, context.line, context.function, context.category, text});
}

}  // namespace

std::optional<int> AnswerWithoutWindow(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--") == 0) break;
    if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
      std::fputs(kUsage, stdout);
      // The flush shows whether the text got out: a write that fails here, as on a full disk,
      // gives status 1.
      return std::fflush(stdout) == 0 ? 0 : 1;
    }
    if (std::strcmp(argv[i], "--version") == 0) {
      std::puts("kelvaro " KELVARO_VERSION);
      return std::fflush(stdout) == 0 ? 0 : 1;
    }
  }
  return std::nullopt;
}

bool DisplayNamed(int argc, char** argv) {
  if (Set("QT_QPA_PLATFORM") || Set("DISPLAY") || Set("WAYLAND_DISPLAY")) return true;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--") == 0) break;
    if (std::strcmp(argv[i], "-platform") == 0 || std::strcmp(argv[i], "--platform") == 0) return true;
  }
  std::fputs("kelvaro: the window cannot open: no display (neither DISPLAY nor WAYLAND_DISPLAY"
             " is set; kelvaro-batch makes thumbnails without one)\n",
             stderr);
  return false;
}

DisplayGuard::DisplayGuard() {
  held = new std::vector<HeldMessage>;
  previousHandler = qInstallMessageHandler(HoldMessage);
}

DisplayGuard::~DisplayGuard() {
  // The earlier handler goes back in before the replay, so that a message raised meanwhile is not
  // added to the list being walked.
  qInstallMessageHandler(previousHandler);
  std::vector<HeldMessage>* messages = held;
  held = nullptr;
  for (const HeldMessage& m : *messages) {
    const QMessageLogContext context(m.file, m.line, m.function, m.category);
    if (previousHandler) previousHandler(m.type, context, m.text);
    else qt_message_output(m.type, context, m.text);
  }
  delete messages;
}

WindowArguments ReadWindowArguments(int argc, char** argv) {
  WindowArguments result;
  bool optionsEnded = false;
  for (int i = 1; i < argc; ++i) {
    const char* arg = argv[i];
    if (!optionsEnded && std::strcmp(arg, "--") == 0) {
      optionsEnded = true;
      continue;
    }
    // A lone "-" is a path, not an option. An unknown option is misuse even after a path: "a.jpg
    // -x" gives status 2, while "a.jpg -- -x" yields a.jpg and ignores -x.
    if (!optionsEnded && arg[0] == '-' && arg[1] != '\0') {
      std::fprintf(stderr, "kelvaro: unknown option '%s'\nTry 'kelvaro --help' for more information.\n",
                   EscapedText(arg).c_str());
      result.misuseStatus = 2;
      return result;
    }
    // The path stays the bytes it was given; later ones are not taken.
    if (!result.path) result.path = QByteArray(arg);
  }
  return result;
}

}  // namespace kelvaro::program
