#include "app/UnitFormAbout.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include <QFontMetrics>
#include <QTextBlockFormat>
#include <QTextCursor>
#include <QTextDocument>

#include "app/ProgramIcon.h"
#include "app/ProgramInfo.h"
#include "platform/widgets/LinkLabel.h"

namespace {

constexpr int kWidth = 319;
constexpr int kHeight = 261;

}  // namespace

TFormAbout::TFormAbout(kelvaro::UrlOpener& opener, QWidget* owner)
    : QDialog(owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                         Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint) {
  setupUi(this);
  setWindowIcon(kelvaro::ProgramIcon());
  Image1->setPixmap(kelvaro::ProgramPixmap(32));
  const QString home = QString::fromUtf8(kelvaro::program::kHomePage);
  const QString mail = QString::fromUtf8(kelvaro::program::kMailAddress);
  URLHomePage->setLink(home, QUrl(home), opener);
  URLMail->setLink(mail, QUrl(QStringLiteral("mailto:") + mail), opener);

  // The designed line heights; a larger font (the desktop's font settings)
  // makes a line taller and moves what follows it down. (Measured with the
  // Latin font: the taller Chinese fallback font already fits the designed
  // lines.)
  const std::pair<QWidget*, int> lines[] = {{LabName, 18},     {LabVersion, 16}, {LabHomePage, 16},
                                            {URLHomePage, 16}, {LabMail, 16},    {URLMail, 16}};
  for (const auto& [line, designed] : lines)
    line->setFixedHeight(std::max(designed, line->fontMetrics().height() + 2));

  // Lines as close as the Latin font's own: the CJK fallback font's taller
  // line spacing would not let the five lines fit.
  Memo1->document()->setDocumentMargin(3);
  QTextCursor all(Memo1->document());
  all.select(QTextCursor::Document);
  // A larger font gets taller lines, in the same proportion to the Latin
  // font; the description and the window then grow so that every line
  // still shows.
  const int lineHeight = std::max(15, QFontMetrics(Memo1->font()).lineSpacing() + 1);
  QTextBlockFormat format;
  format.setLineHeight(lineHeight, QTextBlockFormat::FixedHeight);
  all.mergeBlockFormat(format);
  Memo1->resize(289, 89);
  Memo1->document()->setTextWidth(Memo1->viewport()->width());
  const int frames = Memo1->height() - Memo1->viewport()->height();
  Memo1->setFixedHeight(
      std::max(89, static_cast<int>(std::ceil(Memo1->document()->size().height())) + frames));
  Button1->setFixedHeight(std::max(25, Button1->fontMetrics().height() + 10));
  connect(Button1, &QPushButton::clicked, this, &TFormAbout::Button1Click);

  setFixedSize(kWidth, std::max(kHeight, layout()->minimumSize().height()));
  // The window opens with the focus on the button that closes it, so that
  // Enter closes it (the links open on Enter too).
  Button1->setFocus();
}

TFormAbout::~TFormAbout() = default;

void TFormAbout::Button1Click() { close(); }
