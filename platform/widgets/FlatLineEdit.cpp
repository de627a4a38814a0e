/*
 * Replaces the style's frame with a thin rectangle painted over the finished line edit.
 */
#include "platform/widgets/FlatLineEdit.h"

#include <QPainter>

namespace kelvaro {

FlatLineEdit::FlatLineEdit(QWidget* parent) : FlatLineEdit(QString(), parent) {}

FlatLineEdit::FlatLineEdit(const QString& text, QWidget* parent) : QLineEdit(text, parent) {
  setFrame(false);
  setTextMargins(2, 1, 2, 1);
}

void FlatLineEdit::paintEvent(QPaintEvent* event) {
  QLineEdit::paintEvent(event);
  QPainter painter(this);
  painter.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::Mid));
  // An outline covers one pixel more than its rectangle's size, so the right and bottom edges are
  // pulled inside.
  painter.drawRect(rect().adjusted(0, 0, -1, -1));
}

}  // namespace kelvaro
