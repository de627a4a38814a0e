#pragma once

#include <QDialog>

#include "engine/ThumbnailStyle.h"
#include "ui_UnitFormSettings.h"

// The settings window: how thumbnails are made beyond their size (the
// orientation, the filter, the colour profile, the quality). Made for one
// showing, modal, then destroyed; style() is the choice when it was
// accepted. Each control is a public field named as its objectName.
class TFormSettings : public QDialog, public Ui::FormSettings {
  Q_OBJECT
 public:
  TFormSettings(const kelvaro::ThumbnailStyle& style, QWidget* owner);
  ~TFormSettings() override;

  // What the controls show now.
  kelvaro::ThumbnailStyle style() const;

  // The choices kept in the user's configuration folder (QSettings with the
  // application's organisation and name); the defaults for what is missing
  // or not understood there.
  static kelvaro::ThumbnailStyle kept();
  static void keep(const kelvaro::ThumbnailStyle& style);
};
