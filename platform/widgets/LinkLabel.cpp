#include "platform/widgets/LinkLabel.h"

#include <utility>

#include <QKeyEvent>
#include <QMouseEvent>

#include "platform/widgets/UrlOpener.h"

namespace kelvaro {

LinkLabel::LinkLabel(const QString& text, QUrl target, UrlOpener& opener, QWidget* parent)
    : QLabel(text, parent), target_(std::move(target)), opener_(opener) {
  QFont f(QStringLiteral("Verdana"), 8);
  f.setUnderline(true);
  setFont(f);
  setCursor(Qt::PointingHandCursor);
  setTextFormat(Qt::PlainText);
  // Reachable by Tab and opened with Enter or Space, for keyboard users.
  setFocusPolicy(Qt::TabFocus);
  setAccessibleDescription(target_.toString());
  setTextColor(kLinkColor);
}

QColor LinkLabel::textColor() const { return palette().color(QPalette::WindowText); }

void LinkLabel::setTextColor(const QColor& color) {
  QPalette p = palette();
  p.setColor(QPalette::WindowText, color);
  setPalette(p);
}

void LinkLabel::open() {
  if (opener_.open(target_) && !visited_) {
    visited_ = true;
    setTextColor(kVisitedColor);
  }
}

void LinkLabel::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
    open();
    return;
  }
  QLabel::mouseReleaseEvent(event);
}

void LinkLabel::keyPressEvent(QKeyEvent* event) {
  switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
      open();
      return;
    default:
      QLabel::keyPressEvent(event);
  }
}

}  // namespace kelvaro
