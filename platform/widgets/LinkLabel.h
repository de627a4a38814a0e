#pragma once

#include <QColor>
#include <QLabel>
#include <QUrl>

namespace kelvaro {

class UrlOpener;

// A label that opens its target when clicked: underlined Verdana 8 point,
// hand cursor, and the visited colour once the desktop accepted a request.
// Where those colours would not read on the window's background (a dark
// theme), the palette's link colours stand in. Assistive technology meets it
// as a link whose description and value are its target.
class LinkLabel : public QLabel {
  Q_OBJECT
 public:
  static inline const QColor kLinkColor{60, 60, 120};
  static inline const QColor kVisitedColor{130, 95, 70};

  LinkLabel(const QString& text, QUrl target, UrlOpener& opener, QWidget* parent = nullptr);
  // Without a link yet, as a window's form makes it: setLink() gives it one.
  explicit LinkLabel(QWidget* parent = nullptr);

  // What the label shows and opens, and who opens it (not owned).
  void setLink(const QString& text, QUrl target, UrlOpener& opener);

  QUrl target() const { return target_; }
  bool visited() const { return visited_; }
  QColor textColor() const;

  // What a click does: asks the desktop to open the target.
  void open();

 protected:
  void mouseReleaseEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  void showColour();

  QUrl target_;
  UrlOpener* opener_ = nullptr;
  bool visited_ = false;
  bool settingColour_ = false;
};

}  // namespace kelvaro
