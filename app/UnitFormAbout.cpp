#include "app/UnitFormAbout.h"

#include <algorithm>
#include <cmath>

#include <QFontMetrics>
#include <QLabel>
#include <QTextBlockFormat>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>
#include <QPushButton>

#include "app/ProgramIcon.h"
#include "app/ProgramInfo.h"
#include "platform/widgets/LinkLabel.h"

namespace {

constexpr int kWidth = 319;
constexpr int kHeight = 261;

constexpr const char* kDescription =
    "说明:\n"
    "    制作图片缩略图的工具.\n"
    "    支持5种缩略图制作方式.\n"
    "    可以批量自动生成.\n"
    "    仅支持JPG/JPEG图像。";

QLabel* CentredLabel(const QString& text, QWidget* parent, int y, int height) {
  auto* label = new QLabel(text, parent);
  label->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
  label->setGeometry(0, y, kWidth, height);
  return label;
}

}  // namespace

TFormAbout::TFormAbout(kelvaro::UrlOpener& opener, QWidget* owner)
    : QDialog(owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                         Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint) {
  setObjectName(QStringLiteral("FormAbout"));
  setWindowTitle(QStringLiteral("关于"));
  setWindowIcon(kelvaro::ProgramIcon());
  setFont(QFont(QStringLiteral("Arial"), 9));
  setFixedSize(kWidth, kHeight);
  setModal(true);

  Image1 = new QLabel(this);
  Image1->setObjectName(QStringLiteral("Image1"));
  Image1->setPixmap(kelvaro::ProgramPixmap(32));
  Image1->setGeometry((kWidth - 32 + 1) / 2, 10, 32, 32);
  Image1->setAccessibleName(QStringLiteral("Kelvaro"));

  // The designed places, top to bottom; a larger font (the desktop's font
  // settings) makes a line taller and moves what follows it down.
  // (Measured with the Latin font: the taller Chinese fallback font already
  // fits the designed lines.)
  auto tall = [](const QWidget* w, int designed) {
    return std::max(designed, w->fontMetrics().height() + 2);
  };
  int y = 46;
  LabName = CentredLabel(QStringLiteral("Kelvaro"), this, y, 18);
  LabName->setObjectName(QStringLiteral("LabName"));
  QFont nameFont(QStringLiteral("Arial"), 10);
  nameFont.setBold(true);
  LabName->setFont(nameFont);
  LabName->setFixedHeight(tall(LabName, 18));
  y += LabName->height();
  LabVersion = CentredLabel(QStringLiteral("(Ver 2.2)"), this, y, 16);
  LabVersion->setObjectName(QStringLiteral("LabVersion"));
  LabVersion->setFixedHeight(tall(LabVersion, 16));
  y += LabVersion->height() + 8;

  const QString home = QString::fromUtf8(kelvaro::program::kHomePage);
  const QString mail = QString::fromUtf8(kelvaro::program::kMailAddress);
  LabHomePage = new QLabel(QStringLiteral("主页:"), this);
  LabHomePage->setObjectName(QStringLiteral("LabHomePage"));
  URLHomePage = new kelvaro::LinkLabel(home, QUrl(home), opener, this);
  URLHomePage->setObjectName(QStringLiteral("URLHomePage"));
  URLHomePage->setAccessibleName(QStringLiteral("主页:"));
  LabMail = new QLabel(QStringLiteral("邮箱:"), this);
  LabMail->setObjectName(QStringLiteral("LabMail"));
  URLMail = new kelvaro::LinkLabel(mail, QUrl(QStringLiteral("mailto:") + mail), opener, this);
  URLMail->setObjectName(QStringLiteral("URLMail"));
  URLMail->setAccessibleName(QStringLiteral("邮箱:"));
  const int linkX = std::max({72, 30 + LabHomePage->sizeHint().width() + 2,
                              30 + LabMail->sizeHint().width() + 2});
  for (auto [label, link] : {std::pair<QLabel*, QLabel*>{LabHomePage, URLHomePage}, {LabMail, URLMail}}) {
    const int h = std::max(tall(label, 16), tall(link, 16));
    label->setGeometry(30, y, linkX - 2 - 30, h);
    link->setGeometry(linkX, y, kWidth - linkX - 15, h);
    y += h + 4;
  }
  y += 2;

  Memo1 = new QTextEdit(this);
  Memo1->setObjectName(QStringLiteral("Memo1"));
  Memo1->setReadOnly(true);
  Memo1->setAcceptRichText(false);
  Memo1->setPlainText(QString::fromUtf8(kDescription));
  // Lines as close as the Latin font's own: the CJK fallback font's taller
  // line spacing would not let the five lines fit.
  Memo1->document()->setDocumentMargin(3);
  QTextCursor all(Memo1->document());
  all.select(QTextCursor::Document);
  // A larger font (the desktop's font settings) gets taller lines, in the
  // same proportion to the Latin font; the description and the window then
  // grow so that every line still shows.
  const int lineHeight = std::max(15, QFontMetrics(Memo1->font()).lineSpacing() + 1);
  QTextBlockFormat lines;
  lines.setLineHeight(lineHeight, QTextBlockFormat::FixedHeight);
  all.mergeBlockFormat(lines);
  Memo1->setFrameStyle(QFrame::Box | QFrame::Plain);  // flat: one thin line
  Memo1->setGeometry(15, y, 289, 89);
  Memo1->document()->setTextWidth(Memo1->viewport()->width());
  const int frames = Memo1->height() - Memo1->viewport()->height();
  Memo1->setFixedHeight(
      std::max(89, static_cast<int>(std::ceil(Memo1->document()->size().height())) + frames));
  Memo1->setAccessibleName(QStringLiteral("说明"));
  y += Memo1->height() + 7;

  Button1 = new QPushButton(QStringLiteral("关闭"), this);
  Button1->setObjectName(QStringLiteral("Button1"));
  Button1->setGeometry(kWidth - 15 - 75, y, 75, std::max(25, Button1->fontMetrics().height() + 10));
  setFixedSize(kWidth, std::max(kHeight, y + Button1->height() + 10));
  Button1->setDefault(true);
  connect(Button1, &QPushButton::clicked, this, &TFormAbout::Button1Click);

  setTabOrder(URLHomePage, URLMail);
  setTabOrder(URLMail, Memo1);
  setTabOrder(Memo1, Button1);
  // The window opens with the focus on the button that closes it, so that
  // Enter closes it (the links open on Enter too).
  Button1->setFocus();
}

TFormAbout::~TFormAbout() = default;

void TFormAbout::Button1Click() { close(); }
