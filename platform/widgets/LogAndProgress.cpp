#include "platform/widgets/LogAndProgress.h"

#include <QPlainTextEdit>
#include <QProgressBar>

#include "engine/ReadableText.h"
#include "platform/widgets/EngineTexts.h"

namespace kelvaro {

void PlainTextLog::clear() { edit_->clear(); }

void PlainTextLog::append(const std::string& line) {
  // The line holds paths as bytes; bytes that are not UTF-8, and characters
  // that would break the line or reorder it, are shown as escapes. The
  // engine's words come in Chinese: shown in the window's language first, the
  // paths put back as they were, then escaped.
  edit_->appendPlainText(QString::fromStdString(OneLineText(ShownEngineText(line))));
}

void ProgressBarProgress::start(int maximum) {
  bar_->setRange(0, maximum);
  bar_->setValue(0);
  bar_->show();
}

void ProgressBarProgress::advance() {
  // QProgressBar repaints at once at every visible step; here the step is
  // drawn with the window's next paint instead, so that a burst of steps
  // costs one paint.
  bar_->setUpdatesEnabled(false);
  bar_->setValue(bar_->value() + 1);
  bar_->setUpdatesEnabled(true);
  bar_->show();
}

void ProgressBarProgress::finish() { bar_->hide(); }

}  // namespace kelvaro
