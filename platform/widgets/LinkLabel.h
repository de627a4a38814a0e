#pragma once

#include <QColor>
#include <QLabel>
#include <QUrl>

namespace kelvaro {

class UrlOpener;

// A label that opens its target when clicked: underlined Verdana 8 point,
// hand cursor, and the visited colour once the desktop accepted a request.
class LinkLabel : public QLabel {
  Q_OBJECT
 public:
  static inline const QColor kLinkColor{60, 60, 120};
  static inline const QColor kVisitedColor{130, 95, 70};

  LinkLabel(const QString& text, QUrl target, UrlOpener& opener, QWidget* parent = nullptr);

  QUrl target() const { return target_; }
  bool visited() const { return visited_; }
  QColor textColor() const;

  // What a click does: asks the desktop to open the target.
  void open();

 protected:
  void mouseReleaseEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void setTextColor(const QColor& color);

  QUrl target_;
  UrlOpener& opener_;
  bool visited_ = false;
};

}  // namespace kelvaro
