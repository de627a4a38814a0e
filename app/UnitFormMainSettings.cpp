// The settings area's handlers: the size rules enable their number fields,
// each number field is checked as it changes, the naming rules enable the
// folder button, which chooses the custom folder.
#include <algorithm>

#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

#include "app/UnitFormMain.h"
#include "engine/NumberConversion.h"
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

void TFormMain::checkSizeField(QLineEdit* field, int upperLimit, const char* upperMessage) {
  static const QString kReset = QStringLiteral("100");
  const auto value = kelvaro::TryStrToInt(field->text().toStdString());
  if (!value) {
    field->setText(kReset);
    messages_->show("请输入数字！");
    return;
  }
  if (*value > upperLimit) {
    messages_->show(upperMessage);
    field->setText(kReset);
  }
  if (*value <= 0) {
    messages_->show("最小尺寸为1！");
    field->setText(kReset);
  }
}

void TFormMain::editRateChange() { checkSizeField(editRate, 100, "本程序只提供缩小图片功能！"); }
void TFormMain::editHHChange() { checkSizeField(editHH, 1000, "最大尺寸为1000！"); }
void TFormMain::editWWChange() { checkSizeField(editWW, 1000, "最大尺寸为1000！"); }
void TFormMain::editHChange() { checkSizeField(editH, 1000, "最大尺寸为1000！"); }
void TFormMain::editWChange() { checkSizeField(editW, 1000, "最大尺寸为1000！"); }
void TFormMain::editQHChange() { checkSizeField(editQH, 1000, "最大尺寸为1000！"); }
void TFormMain::editQWChange() { checkSizeField(editQW, 1000, "最大尺寸为1000！"); }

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
