/*
 * Tests the split arithmetic, a real splitter, a link label, the glyph icons and the log pane by
 * what a user would see or cause. A slot ending in _data fills a table, and the slot of the same
 * name runs once for each row, reading it with QFETCH. Mouse events are sent straight to the
 * widget under test, so their results can be compared on the next line; only window clean-up and
 * the end of the rubber band are waited for.
 */
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPointer>
#include <QRubberBand>
#include <QTest>

#include "platform/widgets/Glyphs.h"
#include "platform/widgets/LinkLabel.h"
#include "platform/widgets/LogAndProgress.h"
#include "platform/widgets/Splitter.h"
#include "tests/widgets/Recorders.h"

Q_DECLARE_METATYPE(QList<int>)

class tst_Controls : public QObject {
  Q_OBJECT
 private slots:
  // Runs after each row too. It gives widgets that are deleted later the time to go, and a window
  // left behind fails the row that left it instead of disturbing the next one.
  void cleanup() { QTRY_VERIFY(QApplication::topLevelWidgets().isEmpty()); }

  void splitSize_data();
  void splitSize();
  void splitterDrag_data();
  void splitterDrag();
  void linkLabel_data();
  void linkLabel();
  void glyphsHaveADisabledLook();
  void logLineStaysOneLine_data();
  void logLineStaysOneLine();
};

// The moved pane and the fill pane share one sum, and neither may end between 1 and 30: the moved
// pane drops to 0, while the fill stops the drag.
void tst_Controls::splitSize_data() {
  QTest::addColumn<int>("oldSize");
  QTest::addColumn<int>("delta");
  QTest::addColumn<int>("fill");
  QTest::addColumn<int>("expected");
  QTest::newRow("grow") << 207 << 50 << 300 << 257;
  QTest::newRow("shrink") << 207 << -100 << 300 << 107;
  QTest::newRow("31 stays") << 207 << -176 << 300 << 31;
  // The limit itself collapses: 207 - 176 = 31 stays, but 207 - 177 = 30 becomes 0.
  QTest::newRow("30 collapses") << 207 << -177 << 300 << 0;
  QTest::newRow("below 0 collapses") << 207 << -500 << 300 << 0;
  // 207 + 400 would be 607, but both panes together have 507, and the fill keeps 30 of it, so 477
  // is left.
  QTest::newRow("fill keeps 30") << 207 << 400 << 300 << 477;
  QTest::newRow("reopen from collapsed") << 0 << 120 << 500 << 120;
  QTest::newRow("reopen too little") << 0 << 25 << 500 << 0;
  // Both limits meet here: 10 + 40 = 50, less 30 for the fill, leaves 20, which is itself too
  // small and so collapses to 0.
  QTest::newRow("no room at all") << 10 << 50 << 40 << 0;
}

void tst_Controls::splitSize() {
  QFETCH(int, oldSize);
  QFETCH(int, delta);
  QFETCH(int, fill);
  QFETCH(int, expected);
  QCOMPARE(kelvaro::SplitSize(oldSize, delta, fill, 30), expected);
}

void tst_Controls::splitterDrag_data() {
  QTest::addColumn<int>("handle");
  QTest::addColumn<int>("delta");
  QTest::addColumn<QList<int>>("expected");
  // Panes 200 | 300 (fill) | 150, handles of 4 pixels: 658 wide.
  QTest::newRow("left pane grows") << 1 << 60 << QList<int>{260, 240, 150};
  // 200 - 175 = 25 is under the limit, so the pane goes to 0 and the fill takes all 200: 300 + 200
  // = 500.
  QTest::newRow("left pane collapses") << 1 << -175 << QList<int>{0, 500, 150};
  QTest::newRow("right pane grows") << 2 << -100 << QList<int>{200, 200, 250};
  // For the pane right of the fill a negative delta means growth: 150 + 400 = 550 is cut to 450 -
  // 30 = 420.
  QTest::newRow("right pane stops at the fill's 30") << 2 << -400 << QList<int>{200, 30, 420};
  QTest::newRow("right pane collapses") << 2 << 130 << QList<int>{200, 450, 0};
}

// A drag moves only a line; the panes change on release.
void tst_Controls::splitterDrag() {
  QFETCH(int, handle);
  QFETCH(int, delta);
  QFETCH(QList<int>, expected);
  kelvaro::Splitter splitter(Qt::Horizontal);
  splitter.setHandleWidth(4);
  splitter.addPane(new QWidget);
  splitter.addPane(new QWidget, true);
  splitter.addPane(new QWidget);
  // Less two handles of 4, 658 leaves 650, exactly 200 + 300 + 150. With any other width the
  // splitter would have to adjust the sizes asked for, and the expected rows would no longer fit.
  splitter.resize(658, 100);
  splitter.setSizes({200, 300, 150});
  splitter.show();
  QVERIFY(QTest::qWaitForWindowExposed(&splitter));
  const QList<int> before = splitter.sizes();
  QCOMPARE(before, (QList<int>{200, 300, 150}));

  QSplitterHandle* h = splitter.handle(handle);
  // The middle of the handle, which is 4 wide and 100 high. Later positions are start plus delta,
  // so the distance dragged is delta itself.
  const QPoint start(2, 50);
  // The button argument is the one that changed and buttons are those held afterwards. A move
  // therefore has no button but the left one held, and the release has them the other way round.
  auto send = [h](QEvent::Type type, QPoint pos, Qt::MouseButton button, Qt::MouseButtons buttons) {
    QMouseEvent e(type, pos, h->mapToGlobal(pos), button, buttons, Qt::NoModifier);
    QApplication::sendEvent(h, &e);
  };
  send(QEvent::MouseButtonPress, start, Qt::LeftButton, Qt::LeftButton);
  send(QEvent::MouseMove, start + QPoint(delta, 0), Qt::NoButton, Qt::LeftButton);
  QCOMPARE(splitter.sizes(), before);
  // A QPointer, because the splitter may delete the band after the release; it then turns null,
  // which the last check accepts as well as a hidden band.
  QPointer<QRubberBand> band = splitter.findChild<QRubberBand*>();
  QVERIFY(band && band->isVisible());
  send(QEvent::MouseButtonRelease, start + QPoint(delta, 0), Qt::LeftButton, Qt::NoButton);
  QCOMPARE(splitter.sizes(), expected);
  QTRY_VERIFY(!band || !band->isVisible());
}

void tst_Controls::linkLabel_data() {
  QTest::addColumn<bool>("accepted");
  QTest::addColumn<QColor>("after");
  QTest::newRow("accepted: visited colour") << true << QColor(130, 95, 70);
  QTest::newRow("refused: first colour") << false << QColor(60, 60, 120);
}

void tst_Controls::linkLabel() {
  QFETCH(bool, accepted);
  QFETCH(QColor, after);
  RecordingOpener opener;
  opener.accept = accepted;
  // The label is handed the opener declared before it, so the opener is destroyed after the label.
  kelvaro::LinkLabel label(QStringLiteral("kelvaro@example.org"),
                           QUrl(QStringLiteral("mailto:kelvaro@example.org")), opener);
  label.resize(150, 16);
  QCOMPARE(label.textColor(), QColor(60, 60, 120));
  QCOMPARE(label.font().family(), QStringLiteral("Verdana"));
  QCOMPARE(label.font().pointSize(), 8);
  QVERIFY(label.font().underline());
  QCOMPARE(label.cursor().shape(), Qt::PointingHandCursor);

  // A refusal changes nothing on screen; it is written to the window's log.
  if (!accepted)
    QTest::ignoreMessage(QtWarningMsg, "The desktop did not open \"mailto:kelvaro@example.org\"");
  QTest::mouseClick(&label, Qt::LeftButton, {}, QPoint(10, 8));
  // Comparing the whole list also proves that one click asks for the address once, whether or not
  // the opener accepts.
  QCOMPARE(opener.urls, std::vector<QUrl>{QUrl(QStringLiteral("mailto:kelvaro@example.org"))});
  QCOMPARE(label.textColor(), after);
  QCOMPARE(label.visited(), accepted);
}

void tst_Controls::glyphsHaveADisabledLook() {
  for (auto glyph : {kelvaro::Glyph::About, kelvaro::Glyph::HomePage, kelvaro::Glyph::Settings,
                     kelvaro::Glyph::Folder, kelvaro::Glyph::Picture, kelvaro::Glyph::Pictures}) {
    const QIcon icon = kelvaro::GlyphIcon(glyph);
    const QImage normal = icon.pixmap(16, 16, QIcon::Normal).toImage();
    const QImage disabled = icon.pixmap(16, 16, QIcon::Disabled).toImage();
    QCOMPARE(normal.size(), QSize(16, 16));
    QVERIFY(normal != disabled);
    // Something is drawn, and the disabled look has no colour.
    int drawn = 0;
    for (int y = 0; y < 16; ++y)
      for (int x = 0; x < 16; ++x) {
        const QColor c = disabled.pixelColor(x, y);
        // A fully transparent pixel shows no colour, so its red, green and blue values do not
        // count.
        if (c.alpha() == 0) continue;
        ++drawn;
        QVERIFY(c.red() == c.green() && c.green() == c.blue());
      }
    // Without this an empty image would pass, since the loop would find no pixel to object to.
    QVERIFY(drawn > 20);
  }
}

// The log pane shows a line of paths as one line in its order: what would
// break it or lay it out right to left is shown as escapes.
void tst_Controls::logLineStaysOneLine_data() {
  QTest::addColumn<QByteArray>("line");
  QTest::addColumn<QString>("shown");
  QTest::newRow("right-to-left override") << QByteArray("/p/photo\xE2\x80\xAEgpj.jpg")
                                          << QString("/p/photo\\xE2\\x80\\xAEgpj.jpg");
  // The literal is split because a hex escape takes in every hex digit that follows: "\xA6b" would
  // be read as one escape. A g, as in the row above, ends it by itself.
  QTest::newRow("isolate") << QByteArray("/p/a\xE2\x81\xA6" "b.jpg") << QString("/p/a\\xE2\\x81\\xA6b.jpg");
  QTest::newRow("line separator") << QByteArray("/p/a\xE2\x80\xA8" "b.jpg") << QString("/p/a\\xE2\\x80\\xA8b.jpg");
  QTest::newRow("paragraph separator") << QByteArray("/p/a\xE2\x80\xA9" "b.jpg")
                                       << QString("/p/a\\xE2\\x80\\xA9b.jpg");
  QTest::newRow("newline") << QByteArray("/p/a\nb.jpg") << QString("/p/a\\nb.jpg");
  // Only what harms the line is escaped: the three bytes of the CJK character are decoded as
  // UTF-8, and the backslash is not doubled.
  QTest::newRow("backslash and CJK kept") << QByteArray("/p/\xE7\x85\xA7\\1.jpg")
                                          << QString::fromUtf8("/p/\xE7\x85\xA7\\1.jpg");
}

void tst_Controls::logLineStaysOneLine() {
  QFETCH(QByteArray, line);
  QFETCH(QString, shown);
  QPlainTextEdit edit;
  kelvaro::PlainTextLog log(&edit);
  log.append(line.toStdString());
  QCOMPARE(edit.toPlainText(), shown);
  // An empty document already has one block, so the first line has to fill that block and add none
  // after it.
  QCOMPARE(edit.document()->blockCount(), 1);
}

QTEST_MAIN(tst_Controls)
#include "tst_Controls.moc"
