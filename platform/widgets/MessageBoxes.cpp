#include "platform/widgets/MessageBoxes.h"

#include "platform/widgets/WindowLog.h"

#include <utility>

#include <QMessageBox>
#include <QPushButton>

#include "engine/Error.h"
#include "engine/ReadableText.h"
#include "platform/widgets/EngineTexts.h"

namespace kelvaro {

namespace {

void ShowBox(const QString& caption, QMessageBox::Icon icon, const std::string& text) {
  // No parent: the box is centred on the screen, and application modality
  // disables every other window while it is open.
  // An error text may hold a path as bytes; bytes that are not UTF-8, and
  // characters that would reorder or break the path, are shown as \xHH.
  QMessageBox box(icon, caption, QString::fromStdString(ShownText(text)), QMessageBox::NoButton);
  box.setWindowModality(Qt::ApplicationModal);
  box.setTextFormat(Qt::PlainText);
  QPushButton* ok = box.addButton(QStringLiteral("OK"), QMessageBox::AcceptRole);
  box.setDefaultButton(ok);
  box.setEscapeButton(ok);
  box.exec();
}

}  // namespace

QtMessages::QtMessages(QString caption) : caption_(std::move(caption)) {}

void QtMessages::show(const std::string& text) { ShowBox(caption_, QMessageBox::NoIcon, text); }

void QtMessages::showError(const std::string& text) {
  ShowBox(caption_, QMessageBox::Critical, text);
}

void TranslatedMessages::show(const std::string& text) { shown_.show(ShownEngineText(text)); }

void TranslatedMessages::showError(const std::string& text) {
  shown_.showError(ShownEngineText(text));
}

void ReportException(UserMessages& messages, std::exception_ptr error) noexcept {
  try {
    messages.showError(ReportText(ExceptionText(error)));
  } catch (...) {
    // The report itself failed (no memory for a box): the log is all there is.
    qCCritical(lcWindow, "The error report could not be shown");
  }
}

}  // namespace kelvaro
