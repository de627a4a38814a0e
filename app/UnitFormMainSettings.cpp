// The settings area's handlers: the size rules enable their number fields,
// each number field is checked as it changes, the naming rules enable the
// folder button, which chooses the custom folder.
#include <algorithm>

#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

#include "app/UnitFormMain.h"
#include "engine/FieldLimits.h"
#include "platform/shell/FolderPicker.h"
#include "platform/shell/ShownName.h"
#include "platform/widgets/MessageBoxes.h"

std::array<TFormMain::SizeRuleControls, 5> TFormMain::sizeRules() const {
  using kelvaro::SizeRule;
  return {{{rb1, &TFormMain::rb1Click, SizeRule::ByRate, editRate, nullptr, nullptr},
           {rb2, &TFormMain::rb2Click, SizeRule::ByHeight, nullptr, editHH, nullptr},
           {rb3, &TFormMain::rb3Click, SizeRule::ByWidth, nullptr, nullptr, editWW},
           {rb4, &TFormMain::rb4Click, SizeRule::Custom, nullptr, editH, editW},
           {rb5, &TFormMain::rb5Click, SizeRule::FitLongerSide, nullptr, editQH, editQW}}};
}

std::array<TFormMain::NumberField, 7> TFormMain::numberFields() const {
  using kelvaro::FieldKind;
  return {{{editRate, FieldKind::Rate, &TFormMain::editRateChange},
           {editHH, FieldKind::Pixels, &TFormMain::editHHChange},
           {editWW, FieldKind::Pixels, &TFormMain::editWWChange},
           {editH, FieldKind::Pixels, &TFormMain::editHChange},
           {editW, FieldKind::Pixels, &TFormMain::editWChange},
           {editQH, FieldKind::Pixels, &TFormMain::editQHChange},
           {editQW, FieldKind::Pixels, &TFormMain::editQWChange}}};
}

void TFormMain::enableSizeFields(const QRadioButton* rule) {
  const auto rules = sizeRules();
  const auto chosen = std::find_if(rules.begin(), rules.end(),
                                   [rule](const SizeRuleControls& r) { return r.button == rule; });
  for (const NumberField& n : numberFields())
    n.field->setEnabled(chosen != rules.end() &&
                        (n.field == chosen->rate || n.field == chosen->height ||
                         n.field == chosen->width));
}

void TFormMain::rb1Click() { enableSizeFields(rb1); }
void TFormMain::rb2Click() { enableSizeFields(rb2); }
void TFormMain::rb3Click() { enableSizeFields(rb3); }
void TFormMain::rb4Click() { enableSizeFields(rb4); }
void TFormMain::rb5Click() { enableSizeFields(rb5); }

void TFormMain::checkSizeField(const QLineEdit* changed) {
  static const QString kReset = QStringLiteral("100");
  const auto fields = numberFields();
  const auto n = std::find_if(fields.begin(), fields.end(),
                              [changed](const NumberField& f) { return f.field == changed; });
  if (n == fields.end()) return;
  const kelvaro::FieldReading reading = kelvaro::ReadField(n->field->text().toStdString(), n->kind);
  if (reading.accepted()) return;
  // A text that is no number is already replaced when its box shows; a number
  // out of range is still in the field beside the box.
  if (!reading.isNumber) {
    n->field->setText(kReset);
    messages().show(reading.refusal);
    return;
  }
  messages().show(reading.refusal);
  n->field->setText(kReset);
}

void TFormMain::editRateChange() { checkSizeField(editRate); }
void TFormMain::editHHChange() { checkSizeField(editHH); }
void TFormMain::editWWChange() { checkSizeField(editWW); }
void TFormMain::editHChange() { checkSizeField(editH); }
void TFormMain::editWChange() { checkSizeField(editW); }
void TFormMain::editQHChange() { checkSizeField(editQH); }
void TFormMain::editQWChange() { checkSizeField(editQW); }

void TFormMain::rbname1Click() {
  if (rbname1->isChecked()) BtnSF->setEnabled(false);
}

void TFormMain::rbname2Click() { BtnSF->setEnabled(rbname2->isChecked()); }

QByteArray TFormMain::customFolder() const {
  // Text put into the field some other way than by the picker is taken as typed.
  const QString text = ePath->text();
  return text == kelvaro::ShownName(customFolder_) ? customFolder_ : text.toUtf8();
}

void TFormMain::BtnSFClick() {
  try {
    if (const auto chosen = folderPicker_->chooseNative(this, customFolder())) {
      // The field shows the folder; the bytes behind it are what paths are built from.
      customFolder_ = *chosen;
      ePath->setText(kelvaro::ShownName(*chosen));
    }
  } catch (...) {
    reportError(std::current_exception());
  }
}
