#pragma once

#include <QLineEdit>

namespace kelvaro {

// A flat edit field: one thin line around it instead of a sunken border, in
// the palette's colours, so that it follows the theme (a dark one included).
class FlatLineEdit : public QLineEdit {
  Q_OBJECT
 public:
  explicit FlatLineEdit(QWidget* parent = nullptr);
  explicit FlatLineEdit(const QString& text, QWidget* parent = nullptr);

 protected:
  void paintEvent(QPaintEvent* event) override;
};

}  // namespace kelvaro
