#pragma once

#include <QDialog>

#include "ui_UnitFormAbout.h"

namespace kelvaro {
class UrlOpener;
}  // namespace kelvaro

// The About window: made for one showing, modal, then destroyed. Its texts
// and places come from the form (UnitFormAbout.ui); each control is a public
// field named as its objectName.
class TFormAbout : public QDialog, public Ui::FormAbout {
  Q_OBJECT
 public:
  TFormAbout(kelvaro::UrlOpener& opener, QWidget* owner);
  ~TFormAbout() override;

 public slots:
  void Button1Click();
};
