#pragma once

#include <chrono>
#include <cstdio>
#include <string>

#include "engine/Log.h"

namespace kelvaro::cli {

// The counter's text after done of maximum pictures in the given seconds:
// "kelvaro-batch: 120/2000 (6%) 41.5/s, 0:45 left"; the rate and the time
// left once a picture is done.
std::string CounterText(int done, int maximum, double seconds);

// A one-line counter (CounterText) on standard error, redrawn in place; it is
// drawn only when standard error is a terminal.
class TerminalProgress : public Progress {
 public:
  explicit TerminalProgress(bool enabled) : enabled_(enabled) {}
  void start(int maximum) override;
  void advance() override;
  void finish() override;
  // Removes the counter from the screen before other output, and puts it back.
  void hide();
  void show();

 private:
  bool enabled_;
  bool shown_ = false;
  int done_ = 0;
  int maximum_ = 0;
  std::chrono::steady_clock::time_point started_;
};

// The log: each line on standard output as soon as it is appended, its names
// escaped (EscapedText).
class StdoutLog : public Log {
 public:
  explicit StdoutLog(TerminalProgress& progress) : progress_(progress) {}
  void clear() override {}
  void append(const std::string& line) override;

 private:
  TerminalProgress& progress_;
};

}  // namespace kelvaro::cli
