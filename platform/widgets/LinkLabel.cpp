/*
 * Makes a plain-text label behave as a link for mouse, keyboard and assistive technology. All
 * three ways in end in open(), which hands the target to the opener and marks the link visited
 * only if that succeeds. The colour is chosen again by showColour() after the first successful
 * opening and on each palette change from outside. A label made without a link does nothing when
 * activated until setLink() has supplied an opener.
 */
#include "platform/widgets/LinkLabel.h"

#include <utility>

#include <QAccessible>
#include <QAccessibleWidget>
#include <QKeyEvent>
#include <QMouseEvent>

#include "platform/widgets/Contrast.h"
#include "platform/widgets/UrlOpener.h"
#include "platform/widgets/WindowLog.h"

namespace kelvaro {

namespace {

// Presents the label as a link, with the press action leading to the same open() as a click.
class LinkLabelAccessible : public QAccessibleWidget {
 public:
  explicit LinkLabelAccessible(LinkLabel* label) : QAccessibleWidget(label, QAccessible::Link) {}

  QString text(QAccessible::Text t) const override {
    const auto* label = static_cast<const LinkLabel*>(widget());
    switch (t) {
      case QAccessible::Name:
        // An accessible name set on the label wins over its visible text.
        return label->accessibleName().isEmpty() ? label->text() : label->accessibleName();
      case QAccessible::Description:
        return label->accessibleDescription();
      case QAccessible::Value:
        return label->target().toString();
      default:
        return QAccessibleWidget::text(t);
    }
  }
  QStringList actionNames() const override {
    return QStringList{pressAction()} + QAccessibleWidget::actionNames();
  }
  void doAction(const QString& action) override {
    if (action == pressAction())
      static_cast<LinkLabel*>(widget())->open();
    else
      QAccessibleWidget::doAction(action);
  }
};

QAccessibleInterface* LinkLabelFactory(const QString& className, QObject* object) {
  if (className == QLatin1String(LinkLabel::staticMetaObject.className()) && object &&
      object->isWidgetType())
    return new LinkLabelAccessible(static_cast<LinkLabel*>(object));
  // Null leaves the object to the other factories.
  return nullptr;
}

}  // namespace

LinkLabel::LinkLabel(const QString& text, QUrl target, UrlOpener& opener, QWidget* parent)
    : LinkLabel(parent) {
  setLink(text, std::move(target), opener);
}

LinkLabel::LinkLabel(QWidget* parent) : QLabel(parent) {
  QFont f(QStringLiteral("Verdana"), 8);
  f.setUnderline(true);
  setFont(f);
  setCursor(Qt::PointingHandCursor);
  setTextFormat(Qt::PlainText);
  // Reachable by Tab and opened with Enter or Space, for keyboard users.
  setFocusPolicy(Qt::TabFocus);
  // The static's initialiser runs once, so the factory is installed a single time however many
  // labels are made.
  static const bool factoryInstalled = [] {
    QAccessible::installFactory(LinkLabelFactory);
    return true;
  }();
  (void)factoryInstalled;
  // An interface made while the QLabel part was being built is a plain
  // label's: drop it, so that the link's own is made when next asked for.
  if (QAccessibleInterface* made = QAccessible::queryAccessibleInterface(this);
      made && made->role() != QAccessible::Link)
    QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(made));
  showColour();
}

void LinkLabel::setLink(const QString& text, QUrl target, UrlOpener& opener) {
  setText(text);
  target_ = std::move(target);
  opener_ = &opener;
  setAccessibleDescription(target_.toString());
}

QColor LinkLabel::textColor() const { return palette().color(QPalette::WindowText); }

void LinkLabel::showColour() {
  // The label's own colours where they read on the window; in a dark theme
  // the theme's link colours, or its text colour.
  const QPalette& p = palette();
  // The last candidate comes from the parent because this label's own WindowText may already hold
  // the colour an earlier call put there.
  const QColor colour = FirstReadable(
      {visited_ ? kVisitedColor : kLinkColor, p.color(visited_ ? QPalette::LinkVisited : QPalette::Link),
       parentWidget() ? parentWidget()->palette().color(QPalette::WindowText) : p.color(QPalette::WindowText)},
      p.color(QPalette::Window));
  if (colour == textColor()) return;
  QPalette changed = p;
  changed.setColor(QPalette::WindowText, colour);
  // setPalette() sends PaletteChange back to changeEvent() before it returns; the flag keeps that
  // from calling this method again.
  settingColour_ = true;
  setPalette(changed);
  settingColour_ = false;
}

void LinkLabel::changeEvent(QEvent* event) {
  QLabel::changeEvent(event);
  // A new theme: the colour is chosen against its background again.
  if (event->type() == QEvent::PaletteChange && !settingColour_) showColour();
}

void LinkLabel::open() {
  if (!opener_) return;
  if (!opener_->open(target_)) {
    qCWarning(lcWindow) << "The desktop did not open" << target_.toString();
    return;
  }
  // Later openings leave the colour alone, as it already shows the visited state.
  if (!visited_) {
    visited_ = true;
    showColour();
  }
}

void LinkLabel::mouseReleaseEvent(QMouseEvent* event) {
  // Letting go outside the label does not open the link, so a press can still be called off by
  // dragging away.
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
