#pragma once

#include <string>

namespace kelvaro {

// The log pane: one line per picture, cleared by each command.
class Log {
 public:
  virtual ~Log() = default;
  virtual void clear() = 0;
  virtual void append(const std::string& line) = 0;
};

// Modal messages to the user (pre-check refusals and the like).
class Messages {
 public:
  virtual ~Messages() = default;
  // Shows the text and returns when the user has closed the box.
  virtual void show(const std::string& text) = 0;
};

// The batch progress bar.
class Progress {
 public:
  virtual ~Progress() = default;
  virtual void start(int maximum) = 0;  // shown, range 0..maximum, position 0
  virtual void advance() = 0;           // one step, and made visible at once
  virtual void finish() = 0;            // hidden
};

}  // namespace kelvaro
