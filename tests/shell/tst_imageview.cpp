/*
 * Checks how a preview is planned, placed and painted. The plan tests call PlanPreview and
 * PreviewOffset with plain numbers; the others give an ImageView a finished raster or a picture
 * that is still to be drawn, then read back pixels from a grab of the widget. FakePicture counts
 * its draws and can fail on request, which shows when decoding happens and how often. Exceptions
 * that escape an event handler collect in the application object's reports, emptied before each
 * test, so the program has to start with that object.
 */
#include <memory>

#include <QApplication>
#include <QtTest>

#include "engine/Error.h"
#include "platform/shell/ImageView.h"
#include "platform/shell/Preview.h"

using kelvaro::ImageView;
using kelvaro::PlanPreview;
using kelvaro::PreviewPlan;
using Show = PreviewPlan::Show;

namespace {

// Like the program's application object: what an event handler lets through
// is reported (here: recorded) instead of crossing the event loop.
class RecordingApplication : public QApplication {
 public:
  using QApplication::QApplication;
  // Virtual dispatch brings events through here, so an exception thrown in a paint handler ends up
  // in reports. The event then counts as not handled.
  bool notify(QObject* receiver, QEvent* event) override {
    try {
      return QApplication::notify(receiver, event);
    } catch (const std::exception& e) {
      reports << QString::fromStdString(e.what());
      return false;
    }
  }
  QStringList reports;
};

// The cast holds only because main() creates a RecordingApplication.
RecordingApplication* App() { return static_cast<RecordingApplication*>(qApp); }

// A picture of one colour (blue, green, red) that counts its draws.
class FakePicture : public kelvaro::SourcePicture {
 public:
  // With an error text, draw() throws instead of painting. Only the pointer is kept, so the text
  // must outlive the picture; a string literal does.
  FakePicture(int w, int h, QColor colour, const char* error = nullptr)
      : w_(w), h_(h), colour_(colour), error_(error) {}
  int width() const override { return w_; }
  int height() const override { return h_; }
  bool grey() const override { return false; }
  void draw(kelvaro::Raster& target) override {
    // Counted before the throw, so a failed draw counts too.
    ++draws;
    if (error_) throw kelvaro::Error(error_);
    // Fills the size of the target, not the picture's own, so a raster of another size is filled
    // completely as well.
    for (int y = 0; y < target.height(); ++y)
      for (int x = 0; x < target.width(); ++x) {
        // Three bytes to a pixel, blue first.
        std::uint8_t* p = target.row(y) + 3 * x;
        p[0] = static_cast<std::uint8_t>(colour_.blue());
        p[1] = static_cast<std::uint8_t>(colour_.green());
        p[2] = static_cast<std::uint8_t>(colour_.red());
      }
  }
  int draws = 0;

 private:
  int w_, h_;
  QColor colour_;
  const char* error_;
};

kelvaro::Raster SolidRaster(int w, int h, QColor colour) {
  kelvaro::Raster r(w, h);
  FakePicture(w, h, colour).draw(r);
  return r;
}

}  // namespace

class tst_ImageView : public QObject {
  Q_OBJECT
 private slots:
  void init() { App()->reports.clear(); }
  void plan_data();
  void plan();
  void rasterColoursAndPlace();
  void overhangIsClippedNeverScaled();
  void pictureDecodedAtFirstPaintOnly();
  void drawErrorReportedOnce();
};

void tst_ImageView::plan_data() {
  QTest::addColumn<QSize>("picture");
  QTest::addColumn<QSize>("area");
  QTest::addColumn<int>("show");
  QTest::addColumn<int>("factor");
  QTest::addColumn<QSize>("shown");
  QTest::addColumn<QPoint>("offset");
  // The enum travels as an int, which QtTest can store, compare and print as it is.
  auto row = [](const char* name, QSize pic, QSize area, Show show, int d, QSize shown, QPoint off) {
    QTest::newRow(name) << pic << area << static_cast<int>(show) << d << shown << off;
  };
  row("120x90 fits in 179x168", {120, 90}, {179, 168}, Show::Picture, 1, {120, 90}, {29, 39});
  // The longer side decides, rounded down: 1600 / 179 gives 8, hence 200x150. The offsets are half
  // the space left over: (179 - 200) / 2 is cut to -10, and (168 - 150) / 2 is 9.
  row("1600x1200 in 179x168", {1600, 1200}, {179, 168}, Show::Reduced, 8, {200, 150}, {-10, 9});
  // Here the height is longer: 1600 / 168 gives 9, and 1200 / 9 and 1600 / 9 are cut to 133 and
  // 177.
  row("1200x1600 in 179x168", {1200, 1600}, {179, 168}, Show::Reduced, 9, {133, 177}, {23, -4});
  row("300x200 in 179x236", {300, 200}, {179, 236}, Show::Reduced, 1, {300, 200}, {-60, 18});
  // The width decides although the height overhangs more: 400 / 179 gives 2, while 390 / 100 would
  // give 3.
  row("400x390 in 179x100", {400, 390}, {179, 100}, Show::Reduced, 2, {200, 195}, {-10, -47});
  row("square: the width decides", {500, 500}, {100, 250}, Show::Reduced, 5, {100, 100}, {0, 75});
  row("exactly the area", {179, 168}, {179, 168}, Show::Picture, 1, {179, 168}, {0, 0});
  // Too large to fit, yet 169 / 168 gives 1, so it is not made smaller. The offset (168 - 169) / 2
  // is cut towards zero, to 0 and not -1.
  row("one pixel too high", {100, 169}, {179, 168}, Show::Reduced, 1, {100, 169}, {39, 0});
  row("zero bytes: 0x0 fits", {0, 0}, {179, 168}, Show::Picture, 1, {0, 0}, {89, 84});
  // The deciding width is not zero here, but an area without height still shows nothing.
  row("no height", {640, 480}, {179, 0}, Show::Nothing, 1, {0, 0}, {89, 0});
  row("no width", {480, 640}, {0, 168}, Show::Nothing, 1, {0, 0}, {0, 84});
  row("no area, 0x0 still fits", {0, 0}, {0, 0}, Show::Picture, 1, {0, 0}, {0, 0});
}

void tst_ImageView::plan() {
  QFETCH(QSize, picture);
  QFETCH(QSize, area);
  QFETCH(int, show);
  QFETCH(int, factor);
  QFETCH(QSize, shown);
  QFETCH(QPoint, offset);
  const PreviewPlan p = PlanPreview(picture.width(), picture.height(), area.width(), area.height());
  QCOMPARE(static_cast<int>(p.show), show);
  QCOMPARE(p.factor, factor);
  QCOMPARE(QSize(p.width, p.height), shown);
  QCOMPARE(QPoint(kelvaro::PreviewOffset(area.width(), p.width),
                  kelvaro::PreviewOffset(area.height(), p.height)),
           offset);
}

void tst_ImageView::rasterColoursAndPlace() {
  ImageView view;
  view.resize(100, 80);
  view.setArea({100, 80});
  // Three different channel values, so that an exchange of red and blue would show.
  view.setRaster(SolidRaster(30, 21, QColor(200, 100, 50)));  // red 200, green 100, blue 50
  QCOMPARE(view.offset(), QPoint(35, 29));
  const QImage shot = view.grab().toImage();
  QCOMPARE(QColor(shot.pixel(35, 29)), QColor(200, 100, 50));
  // The last pixel of the raster: 35 + 30 - 1 = 64 and 29 + 21 - 1 = 49.
  QCOMPARE(QColor(shot.pixel(64, 49)), QColor(200, 100, 50));
  QVERIFY(QColor(shot.pixel(34, 29)) != QColor(200, 100, 50));
  QVERIFY(QColor(shot.pixel(65, 50)) != QColor(200, 100, 50));
  // Resizing afterwards does not recentre.
  view.resize(300, 300);
  // Centring in the new widget size would have given 135, 139.
  QCOMPARE(view.offset(), QPoint(35, 29));
}

void tst_ImageView::overhangIsClippedNeverScaled() {
  ImageView view;
  view.resize(179, 168);
  view.setArea({179, 168});
  view.setRaster(SolidRaster(200, 150, Qt::green));
  QCOMPARE(view.offset(), QPoint(-10, 9));
  QCOMPARE(view.image().size(), QSize(200, 150));
  const QImage shot = view.grab().toImage();
  // The leftmost column shown is column 10 of the raster. Its rows run from 9 to 9 + 150 - 1 =
  // 158.
  QCOMPARE(QColor(shot.pixel(0, 9)), QColor(Qt::green));
  QCOMPARE(QColor(shot.pixel(178, 158)), QColor(Qt::green));
  QVERIFY(QColor(shot.pixel(0, 8)) != QColor(Qt::green));
  QVERIFY(QColor(shot.pixel(0, 159)) != QColor(Qt::green));
  view.clear();
  QVERIFY(view.image().isNull());
}

void tst_ImageView::pictureDecodedAtFirstPaintOnly() {
  ImageView view;
  view.resize(100, 100);
  view.setArea({100, 100});
  auto picture = std::make_shared<FakePicture>(40, 20, Qt::blue);
  view.setPicture(picture);
  QCOMPARE(picture->draws, 0);  // not before it is drawn
  QVERIFY(view.hasPendingPicture());
  // Grabbing renders the widget and so sends the paint that draws the picture.
  const QImage shot = view.grab().toImage();
  QCOMPARE(picture->draws, 1);
  QCOMPARE(view.image().size(), QSize(40, 20));  // its own size
  QCOMPARE(QColor(shot.pixel(30, 40)), QColor(Qt::blue));
  view.grab();
  view.repaint();
  QCOMPARE(picture->draws, 1);
  QVERIFY(App()->reports.isEmpty());
}

void tst_ImageView::drawErrorReportedOnce() {
  ImageView view;
  view.resize(100, 100);
  view.setArea({100, 100});
  view.show();
  QVERIFY(QTest::qWaitForWindowExposed(&view));
  QStringList reports;
  bool duringPaint = false;
  // The context object lives in the same thread, so the slot runs inside the emit and can see
  // whether a paint is under way.
  connect(&view, &ImageView::decodeFailed, this, [&](std::exception_ptr error) {
    duringPaint = view.paintingActive();
    try {
      std::rethrow_exception(error);
    } catch (const std::exception& e) {
      reports << QString::fromStdString(e.what());
    }
  });
  // An empty picture counts as fitting, so its draw is still called and can fail.
  auto picture = std::make_shared<FakePicture>(0, 0, Qt::red, "JPEG error #42");
  view.setPicture(picture);
  QTRY_COMPARE(reports, QStringList{"JPEG error #42"});
  QVERIFY(!duringPaint);  // reported after the paint, not from inside it
  view.repaint();
  view.update();
  // update() only asks for a paint; the wait lets the event loop deliver it.
  QTest::qWait(50);
  QCOMPARE(reports.size(), 1);  // dropped: not again at the next paint
  QVERIFY(App()->reports.isEmpty());  // reported by the signal: nothing crossed the event loop
  QCOMPARE(picture->draws, 1);
  QVERIFY(!view.hasPendingPicture());
  QVERIFY(view.image().isNull());
}

// Written out because QTEST_MAIN would create a plain QApplication, for which the cast in App()
// would be wrong.
int main(int argc, char** argv) {
  RecordingApplication app(argc, argv);
  tst_ImageView test;
  return QTest::qExec(&test, argc, argv);
}

#include "tst_imageview.moc"
