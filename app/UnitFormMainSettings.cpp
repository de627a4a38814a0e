// The settings area's handlers: the size rules enable their number fields,
// each number field is checked as it changes, the naming rules enable the
// folder button, which chooses the custom folder.
#include <algorithm>

#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

#include "app/UnitFormMain.h"
#include "engine/FieldLimits.h"
#include "engine/ReadableText.h"
#include "platform/shell/FolderPicker.h"
#include "platform/widgets/MessageBoxes.h"

void TFormMain::enableSizeFields(std::initializer_list<QLineEdit*> enabled) {
  for (QLineEdit* field : {editRate, editHH, editWW, editH, editW, editQH, editQW})
    field->setEnabled(std::find(enabled.begin(), enabled.end(), field) != enabled.end());
}

void TFormMain::rb1Click() { enableSizeFields({editRate}); }
void TFormMain::rb2Click() { enableSizeFields({editHH}); }
void TFormMain::rb3Click() { enableSizeFields({editWW}); }
void TFormMain::rb4Click() { enableSizeFields({editH, editW}); }
void TFormMain::rb5Click() { enableSizeFields({editQH, editQW}); }

void TFormMain::checkSizeField(QLineEdit* field, kelvaro::FieldKind kind) {
  static const QString kReset = QStringLiteral("100");
  const kelvaro::FieldReading reading = kelvaro::ReadField(field->text().toStdString(), kind);
  if (reading.accepted()) return;
  // A text that is no number is already replaced when its box shows; a number
  // out of range is still in the field beside the box.
  if (!reading.isNumber) {
    field->setText(kReset);
    messages().show(reading.refusal);
    return;
  }
  messages().show(reading.refusal);
  field->setText(kReset);
}

void TFormMain::editRateChange() { checkSizeField(editRate, kelvaro::FieldKind::Rate); }
void TFormMain::editHHChange() { checkSizeField(editHH, kelvaro::FieldKind::Pixels); }
void TFormMain::editWWChange() { checkSizeField(editWW, kelvaro::FieldKind::Pixels); }
void TFormMain::editHChange() { checkSizeField(editH, kelvaro::FieldKind::Pixels); }
void TFormMain::editWChange() { checkSizeField(editW, kelvaro::FieldKind::Pixels); }
void TFormMain::editQHChange() { checkSizeField(editQH, kelvaro::FieldKind::Pixels); }
void TFormMain::editQWChange() { checkSizeField(editQW, kelvaro::FieldKind::Pixels); }

void TFormMain::rbname1Click() {
  if (rbname1->isChecked()) BtnSF->setEnabled(false);
}

void TFormMain::rbname2Click() { BtnSF->setEnabled(rbname2->isChecked()); }

QString TFormMain::shownText(const QByteArray& bytes) {
  return QString::fromStdString(
      kelvaro::ReadableText(std::string_view(bytes.constData(), bytes.size())));
}

QByteArray TFormMain::customFolder() const {
  // Text put into the field some other way than by the picker is taken as typed.
  const QString text = ePath->text();
  return text == shownText(customFolder_) ? customFolder_ : text.toUtf8();
}

void TFormMain::BtnSFClick() {
  try {
    if (const auto chosen = folderPicker_->chooseNative(this, customFolder())) {
      // The field shows the folder; the bytes behind it are what paths are built from.
      customFolder_ = *chosen;
      ePath->setText(shownText(*chosen));
    }
  } catch (...) {
    reportError(std::current_exception());
  }
}
