/*
 * Draws a one-line progress counter on standard error and keeps it from mixing with the log lines
 * on standard output. start and advance change the counts and redraw through show, while append
 * takes the same counter off the screen, writes its line and puts the counter back.
 */
#include "cli/Console.h"

#include <algorithm>
#include <cmath>

#include "engine/ReadableText.h"

namespace kelvaro::cli {

std::string CounterText(int done, int maximum, double seconds) {
  // Widened before the multiplication, since done * 100 overflows an int above 21474836; a maximum
  // of 0 counts as 100%.
  const int percent = maximum > 0 ? static_cast<int>(static_cast<long long>(done) * 100 / maximum) : 100;
  char text[160];
  int n = std::snprintf(text, sizeof text, "kelvaro-batch: %d/%d (%d%%)", done, maximum, percent);
  if (done > 0 && seconds > 0) {
    const double rate = done / seconds;
    const long long left = std::llround(std::max(maximum - done, 0) / rate);
    n += std::snprintf(text + n, sizeof text - static_cast<std::size_t>(n), " %.1f/s, ", rate);
    // Hours appear only from 3600 seconds on: 3725 gives 1:02:05, while 3599 gives 59:59.
    if (left >= 3600)
      std::snprintf(text + n, sizeof text - static_cast<std::size_t>(n), "%lld:%02lld:%02lld left",
                    left / 3600, left / 60 % 60, left % 60);
    else
      std::snprintf(text + n, sizeof text - static_cast<std::size_t>(n), "%lld:%02lld left",
                    left / 60, left % 60);
  }
  return text;
}

void TerminalProgress::start(int maximum) {
  maximum_ = maximum;
  done_ = 0;
  started_ = std::chrono::steady_clock::now();
  show();
}

void TerminalProgress::advance() {
  ++done_;
  show();
}

void TerminalProgress::finish() { hide(); }

void TerminalProgress::hide() {
  // A counter that was never drawn, as when disabled, must leave no escape codes in the output.
  if (!shown_) return;
  std::fputs("\r\033[K", stderr);
  std::fflush(stderr);
  shown_ = false;
}

void TerminalProgress::show() {
  if (!enabled_) return;
  const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - started_;
  std::fprintf(stderr, "\r\033[K%s", CounterText(done_, maximum_, elapsed.count()).c_str());
  std::fflush(stderr);
  shown_ = true;
}

void StdoutLog::append(const std::string& line) {
  progress_.hide();
  // The names in a line can neither forge another nor reach the terminal raw.
  const std::string shown = EscapedText(line);
  std::fwrite(shown.data(), 1, shown.size(), stdout);
  std::fputc('\n', stdout);
  // Flushed before the counter returns, so that the line is out first on a shared terminal.
  std::fflush(stdout);
  progress_.show();
}

}  // namespace kelvaro::cli
