#pragma once

#include <QDialog>

class QLabel;
class QTextEdit;
class QPushButton;

namespace kelvaro {
class LinkLabel;
class UrlOpener;
}  // namespace kelvaro

// The About window: made for one showing, modal, then destroyed.
class TFormAbout : public QDialog {
  Q_OBJECT
 public:
  TFormAbout(kelvaro::UrlOpener& opener, QWidget* owner);
  ~TFormAbout() override;

  QLabel* Image1 = nullptr;
  QLabel* LabName = nullptr;
  QLabel* LabVersion = nullptr;
  QLabel* LabHomePage = nullptr;
  kelvaro::LinkLabel* URLHomePage = nullptr;
  QLabel* LabMail = nullptr;
  kelvaro::LinkLabel* URLMail = nullptr;
  QTextEdit* Memo1 = nullptr;
  QPushButton* Button1 = nullptr;

 public slots:
  void Button1Click();
};
