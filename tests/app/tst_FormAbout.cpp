/*
 * Checks the About window's look, its two links and its close button. The window is given a
 * RecordingOpener, so a clicked link ends up in a list that the test reads and no browser or mail
 * program starts. The link test runs once for each row of its data function, which pairs a link
 * with the desktop's answer. Windows live on the stack of each test, and cleanup() then waits
 * until no top-level window is left, so one test cannot leak a window into the next.
 */
#include <QLabel>
#include <QScrollBar>
#include <QTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>

#include "app/UnitFormAbout.h"
#include "platform/widgets/LinkLabel.h"
#include "tests/widgets/Recorders.h"

class tst_FormAbout : public QObject {
  Q_OBJECT
 private slots:
  // QTest calls this after each test function and each data row, also after a failed one.
  void cleanup() { QTRY_VERIFY(QApplication::topLevelWidgets().isEmpty()); }
  void contents();
  void links_data();
  void links();
  void closeButtonCloses();
};

void tst_FormAbout::contents() {
  RecordingOpener opener;
  QWidget owner;
  TFormAbout about(opener, &owner);
  about.show();
  QVERIFY(QTest::qWaitForWindowExposed(&about));
  QCOMPARE(about.windowTitle(), QStringLiteral("关于"));
  QCOMPARE(about.size(), QSize(319, 261));
  // Equal minimum and maximum sizes are what make the window fixed.
  QCOMPARE(about.minimumSize(), QSize(319, 261));
  QCOMPARE(about.maximumSize(), QSize(319, 261));
  QVERIFY(about.isModal());
  const Qt::WindowFlags flags = about.windowFlags();
  QVERIFY(flags & Qt::WindowCloseButtonHint);
  // The mask test passes only when none of the three buttons is asked for.
  QVERIFY(!(flags & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint |
                     Qt::WindowContextHelpButtonHint)));
  QVERIFY(!about.windowIcon().isNull());
  QCOMPARE(about.font().family(), QStringLiteral("Arial"));
  QCOMPARE(about.font().pointSize(), 9);

  QCOMPARE(about.Image1->pixmap().size(), QSize(32, 32));
  // QRect::center() rounds down: an image 32 wide starting at 144 ends at 175, and (144 + 175) / 2
  // is 159, the same as 319 / 2.
  QCOMPARE(about.Image1->geometry().center().x(), 319 / 2);
  QCOMPARE(about.LabName->text(), QStringLiteral("Kelvaro"));
  QVERIFY(about.LabName->font().bold());
  QCOMPARE(about.LabName->font().pointSize(), 10);
  QCOMPARE(about.LabVersion->text(), QStringLiteral("(Ver 2.2)"));
  QCOMPARE(about.LabHomePage->text(), QStringLiteral("主页:"));
  QCOMPARE(about.LabMail->text(), QStringLiteral("邮箱:"));
  QCOMPARE(about.URLHomePage->text(), QStringLiteral("https://kelvaro.example.org/"));
  QCOMPARE(about.URLMail->text(), QStringLiteral("kelvaro@example.org"));
  QCOMPARE(about.URLMail->target(), QUrl(QStringLiteral("mailto:kelvaro@example.org")));
  for (kelvaro::LinkLabel* link : {about.URLHomePage, about.URLMail})
    QCOMPARE(link->textColor(), QColor(60, 60, 120));

  QCOMPARE(about.Memo1->toPlainText(), QStringLiteral("说明:\n"
                                                      "    制作图片缩略图的工具.\n"
                                                      "    支持5种缩略图制作方式.\n"
                                                      "    可以批量自动生成.\n"
                                                      "    仅支持JPG/JPEG图像。"));
  QVERIFY(about.Memo1->isReadOnly());
  // All five lines fit.
  QVERIFY(!about.Memo1->verticalScrollBar()->isVisible());
  QCOMPARE(about.Memo1->size(), QSize(289, 89));
  QCOMPARE(about.Button1->text(), QStringLiteral("关闭"));
  QCOMPARE(about.Button1->size(), QSize(75, 25));
  const QRect b = about.Button1->geometry();
  // Bottom right corner: the button's last column lies beyond 289 and its last row beyond 231.
  QVERIFY(b.right() > 319 - 30 && b.bottom() > 261 - 30);
  // Nothing spills over the window's edge or over the description.
  for (QWidget* w : about.findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
    QVERIFY2(about.rect().contains(w->geometry()), qPrintable(w->objectName()));
    if (w != about.Memo1)
      QVERIFY2(!w->geometry().intersects(about.Memo1->geometry()), qPrintable(w->objectName()));
  }
}

void tst_FormAbout::links_data() {
  QTest::addColumn<bool>("home");
  QTest::addColumn<bool>("accepted");
  QTest::addColumn<QUrl>("target");
  QTest::addColumn<QColor>("after");
  const QUrl homeUrl(QStringLiteral("https://kelvaro.example.org/"));
  const QUrl mailUrl(QStringLiteral("mailto:kelvaro@example.org"));
  // A link takes the visited colour only when the opener accepted the address; refused, it keeps
  // the first colour.
  QTest::newRow("home page opened") << true << true << homeUrl << QColor(130, 95, 70);
  QTest::newRow("home page refused") << true << false << homeUrl << QColor(60, 60, 120);
  QTest::newRow("mail opened") << false << true << mailUrl << QColor(130, 95, 70);
  QTest::newRow("mail refused") << false << false << mailUrl << QColor(60, 60, 120);
}

void tst_FormAbout::links() {
  QFETCH(bool, home);
  QFETCH(bool, accepted);
  QFETCH(QUrl, target);
  QFETCH(QColor, after);
  RecordingOpener opener;
  opener.accept = accepted;
  {
    TFormAbout about(opener, nullptr);
    about.show();
    kelvaro::LinkLabel* link = home ? about.URLHomePage : about.URLMail;
    kelvaro::LinkLabel* other = home ? about.URLMail : about.URLHomePage;
    QTest::mouseClick(link, Qt::LeftButton, {}, QPoint(5, 5));
    // The whole list is compared, so a second opening or the other link's address fails as well.
    QCOMPARE(opener.urls, std::vector<QUrl>{target});
    QCOMPARE(link->textColor(), after);
    QCOMPARE(other->textColor(), QColor(60, 60, 120));
  }
  // A new window starts with the first colour again.
  TFormAbout again(opener, nullptr);
  // The visited colour belongs to one window: the first is destroyed at the end of its block, and
  // this one has had no click.
  QCOMPARE(again.URLHomePage->textColor(), QColor(60, 60, 120));
  QCOMPARE(again.URLMail->textColor(), QColor(60, 60, 120));
}

void tst_FormAbout::closeButtonCloses() {
  RecordingOpener opener;
  TFormAbout about(opener, nullptr);
  about.show();
  QVERIFY(QTest::qWaitForWindowExposed(&about));
  QTest::mouseClick(about.Button1, Qt::LeftButton);
  // No wait is needed, as close() hides the window before the click returns.
  QVERIFY(!about.isVisible());
}

// Supplies main() with a QApplication. The moc file is included below because the Q_OBJECT class
// is defined in this source file.
QTEST_MAIN(tst_FormAbout)
#include "tst_FormAbout.moc"
