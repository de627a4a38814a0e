#pragma once

#include "engine/Log.h"

class QPlainTextEdit;
class QProgressBar;

namespace kelvaro {

// The log pane. Used on the window thread; a run on another thread reports
// through WindowRun, and the window's event loop draws each line as it comes.
class PlainTextLog : public Log {
 public:
  explicit PlainTextLog(QPlainTextEdit* edit) : edit_(edit) {}
  void clear() override;
  void append(const std::string& line) override;

 private:
  QPlainTextEdit* edit_;
};

// The batch progress bar, hidden outside a run.
class ProgressBarProgress : public Progress {
 public:
  explicit ProgressBarProgress(QProgressBar* bar) : bar_(bar) {}
  void start(int maximum) override;
  void advance() override;
  void finish() override;

 private:
  QProgressBar* bar_;
};

}  // namespace kelvaro
