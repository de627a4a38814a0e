/*
 * Carries log and progress reports into Qt widgets, repainting at once rather than at the next
 * paint event.
 */
#include "platform/widgets/WidgetAdapters.h"

#include <QPlainTextEdit>
#include <QProgressBar>

namespace kelvaro {

void PlainTextLog::clear() { edit_->clear(); }

void PlainTextLog::append(const std::string& line) {
  edit_->appendPlainText(QString::fromStdString(line));
  edit_->repaint();
}

void ProgressBarProgress::start(int maximum) {
  bar_->setRange(0, maximum);
  // A new range keeps an old value that still fits.
  bar_->setValue(0);
  bar_->show();
  bar_->repaint();
}

void ProgressBarProgress::advance() {
  bar_->setValue(bar_->value() + 1);
  bar_->show();
  bar_->repaint();
}

void ProgressBarProgress::finish() { bar_->hide(); }

}  // namespace kelvaro
