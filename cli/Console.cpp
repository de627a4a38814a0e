#include "cli/Console.h"

namespace kelvaro::cli {

void TerminalProgress::start(int maximum) {
  maximum_ = maximum;
  done_ = 0;
  show();
}

void TerminalProgress::advance() {
  ++done_;
  show();
}

void TerminalProgress::finish() { hide(); }

void TerminalProgress::hide() {
  if (!shown_) return;
  std::fputs("\r\033[K", stderr);
  std::fflush(stderr);
  shown_ = false;
}

void TerminalProgress::show() {
  if (!enabled_) return;
  const int percent = maximum_ > 0 ? done_ * 100 / maximum_ : 100;
  std::fprintf(stderr, "\r\033[Kkelvaro-batch: %d/%d (%d%%)", done_, maximum_, percent);
  std::fflush(stderr);
  shown_ = true;
}

void StdoutLog::append(const std::string& line) {
  progress_.hide();
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
  progress_.show();
}

}  // namespace kelvaro::cli
