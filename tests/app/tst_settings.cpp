// The settings window and the choices it keeps: what each control gives the
// generation commands, the settings file across a restart, Cancel, and the
// preview turned by the EXIF orientation.
#include <memory>

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QSettings>
#include <QSpinBox>
#include <QStandardPaths>
#include <QTest>
#include <QToolButton>

#include "app/ProgramInfo.h"
#include "app/UnitFormMain.h"
#include "app/UnitFormSettings.h"
#include "platform/shell/FileListBox.h"
#include "platform/shell/ImageView.h"
#include "platform/shell/ShellTreeView.h"
#include "tests/app/WindowTestSupport.h"
#include "tests/shell/ShellTestSupport.h"
#include "tests/widgets/ModalCloser.h"
#include "tests/widgets/Recorders.h"

Q_DECLARE_METATYPE(kelvaro::Filter)
Q_DECLARE_METATYPE(kelvaro::IccMode)

namespace {

// An APP1 "Exif" segment (little-endian TIFF) holding only the orientation tag,
// put right after the SOI of a JPEG file.
void AddOrientation(const QString& path, int orientation) {
  QFile file(path);
  QVERIFY(file.open(QIODevice::ReadWrite));
  QByteArray bytes = file.readAll();
  QByteArray tiff("II*\0\x08\0\0\0", 8);
  tiff += QByteArray("\x01\0", 2);                        // one entry
  tiff += QByteArray("\x12\x01\x03\0\x01\0\0\0", 8);      // 0x0112, SHORT, count 1
  tiff += static_cast<char>(orientation);
  tiff += QByteArray("\0\0\0\0\0\0\0", 7);                // the value's padding, no next IFD
  const QByteArray payload = QByteArray("Exif\0\0", 6) + tiff;
  const int length = static_cast<int>(payload.size()) + 2;
  QByteArray segment("\xFF\xE1", 2);
  segment += static_cast<char>(length >> 8);
  segment += static_cast<char>(length & 0xFF);
  bytes.insert(2, segment + payload);
  QVERIFY(file.resize(0) && file.seek(0) && file.write(bytes) == bytes.size());
}

// A JPEG file whose left half is red and right half blue.
void MakeHalves(const QString& path, int w, int h) {
  kelvaro::Raster raster(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      std::uint8_t* p = raster.row(y) + 3 * x;
      const bool left = x < w / 2;
      p[0] = left ? 0 : 255;
      p[1] = 0;
      p[2] = left ? 255 : 0;
    }
  const std::vector<std::uint8_t> bytes = kelvaro::JpegPictureIo().encode(raster);
  MakeFile(path, QByteArray(reinterpret_cast<const char*>(bytes.data()),
                            static_cast<qsizetype>(bytes.size())));
}

bool Reddish(const QColor& c) { return c.red() > 180 && c.blue() < 80; }
bool Bluish(const QColor& c) { return c.blue() > 180 && c.red() < 80; }

}  // namespace

class tst_Settings : public QObject {
  Q_OBJECT
 private slots:
  void initTestCase();
  void init();
  void cleanup();

  void defaults();
  void choiceReachesTheCommands_data();
  void choiceReachesTheCommands();
  void cancelKeepsTheChoices();
  void unreadableFileGivesTheDefaults_data();
  void unreadableFileGivesTheDefaults();
  void thePartsStayWithTheDefaults();
  void choiceWritesTheReferenceChain_data();
  void choiceWritesTheReferenceChain();
  void keyboardOpensIt();
  void previewTurns();

 private:
  // Opens the settings window from the top bar, lets `change` set its
  // controls, then presses the button named.
  void useSettings(const std::function<void(TFormSettings&)>& change, bool ok);
  QString settingsFile() const { return home_->home() + "/.config/kelvaro/kelvaro.conf"; }

  std::unique_ptr<FakeHome> home_;
  QString photos_;
  MessageRecorder messages_;
  ScriptedPicker picker_;
  RecordingOpener opener_;
  std::unique_ptr<TFormMain> form_;
};

void tst_Settings::initTestCase() {
  // The settings' file under the made-up home's configuration folder, named
  // as the program names it.
  home_ = std::make_unique<FakeHome>();
  QCoreApplication::setApplicationName(QString::fromUtf8(kelvaro::program::kProgramName));
  QCoreApplication::setOrganizationName(QString::fromUtf8(kelvaro::program::kProgramName));
  photos_ = home_->home() + QStringLiteral("/照片");
  QVERIFY(QDir().mkpath(photos_));
  MakeHalves(photos_ + "/turned.jpg", 40, 20);
  AddOrientation(photos_ + "/turned.jpg", 6);
  MakeHalves(photos_ + "/large.jpg", 800, 400);
  AddOrientation(photos_ + "/large.jpg", 8);
}

void tst_Settings::init() {
  QFile::remove(settingsFile());
  messages_ = {};
  form_ = std::make_unique<TFormMain>(TestServices(&messages_, &picker_, &opener_));
}

void tst_Settings::cleanup() {
  form_.reset();
  QTRY_VERIFY(QApplication::topLevelWidgets().isEmpty());
}

void tst_Settings::useSettings(const std::function<void(TFormSettings&)>& change, bool ok) {
  ModalCloser closer([&](QWidget* w) {
    auto* settings = qobject_cast<TFormSettings*>(w);
    QVERIFY(settings);
    QCOMPARE(settings->parentWidget(), form_.get());
    change(*settings);
    QTest::mouseClick(ok ? settings->BtnOK : settings->BtnCancel, Qt::LeftButton);
  });
  QTest::mouseClick(form_->BTNSettings, Qt::LeftButton);
  QVERIFY(closer.seen());
  QVERIFY(!closer.timedOut());
  QVERIFY(form_->findChildren<TFormSettings*>().isEmpty());
}

void tst_Settings::defaults() {
  QCOMPARE(form_->BTNSettings->text(), QStringLiteral("设置"));
  QVERIFY(!form_->BTNSettings->icon().isNull());
  QVERIFY(form_->BTNSettings->autoRaise());
  QCOMPARE(form_->takeSettings().style, kelvaro::ThumbnailStyle{});
  useSettings([](TFormSettings& s) {
    QCOMPARE(s.windowTitle(), QStringLiteral("设置"));
    QVERIFY(s.isModal());
    QCOMPARE(s.CheckOrient->text(), QStringLiteral("按EXIF方向旋转"));
    QVERIFY(!s.CheckOrient->isChecked());
    QCOMPARE(s.LabFilter->text(), QStringLiteral("缩小方式"));
    QCOMPARE(s.LabIcc->text(), QStringLiteral("颜色配置文件"));
    QCOMPARE(s.LabQuality->text(), QStringLiteral("质量"));
    const QStringList filters = {QStringLiteral("取样"), QStringLiteral("平均"), QStringLiteral("Lanczos")};
    const QStringList profiles = {QStringLiteral("不保留"), QStringLiteral("保留"), QStringLiteral("转为sRGB")};
    for (int i = 0; i < 3; ++i) {
      QCOMPARE(s.ComboFilter->itemText(i), filters[i]);
      QCOMPARE(s.ComboIcc->itemText(i), profiles[i]);
    }
    QCOMPARE(s.ComboFilter->count(), 3);
    QCOMPARE(s.ComboIcc->count(), 3);
    QCOMPARE(s.ComboFilter->currentIndex(), 0);
    QCOMPARE(s.ComboIcc->currentIndex(), 0);
    QCOMPARE(s.SpinQuality->value(), 90);
    QCOMPARE(s.SpinQuality->minimum(), 1);
    QCOMPARE(s.SpinQuality->maximum(), 100);
    QCOMPARE(s.BtnOK->text(), QStringLiteral("确定"));
    QCOMPARE(s.BtnCancel->text(), QStringLiteral("取消"));
    QVERIFY(s.BtnOK->isDefault());
    // Every control lies inside the window.
    for (QWidget* w : s.findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
      QVERIFY2(s.rect().contains(w->geometry()), qPrintable(w->objectName()));
  }, false);
  // Reading the settings writes nothing.
  QVERIFY(!QFile::exists(settingsFile()));
}

void tst_Settings::choiceReachesTheCommands_data() {
  QTest::addColumn<bool>("orient");
  QTest::addColumn<int>("filterRow");
  QTest::addColumn<int>("iccRow");
  QTest::addColumn<int>("quality");
  QTest::addColumn<kelvaro::ThumbnailStyle>("expected");
  QTest::addColumn<QStringList>("file");  // the words kept in the settings file
  using kelvaro::Filter;
  using kelvaro::IccMode;
  auto style = [](bool o, Filter f, IccMode i, int q) { return kelvaro::ThumbnailStyle{f, q, i, o}; };
  QTest::newRow("turned") << true << 0 << 0 << 90 << style(true, Filter::Sample, IccMode::Drop, 90)
                          << QStringList{"autoOrient=true", "filter=sample", "icc=drop", "quality=90"};
  QTest::newRow("box") << false << 1 << 0 << 90 << style(false, Filter::Box, IccMode::Drop, 90)
                       << QStringList{"filter=box"};
  QTest::newRow("lanczos3") << false << 2 << 0 << 90 << style(false, Filter::Lanczos3, IccMode::Drop, 90)
                            << QStringList{"filter=lanczos3"};
  QTest::newRow("keep the profile") << false << 0 << 1 << 90 << style(false, Filter::Sample, IccMode::Keep, 90)
                                    << QStringList{"icc=keep"};
  QTest::newRow("to sRGB") << false << 0 << 2 << 90 << style(false, Filter::Sample, IccMode::Srgb, 90)
                           << QStringList{"icc=srgb"};
  QTest::newRow("quality 1") << false << 0 << 0 << 1 << style(false, Filter::Sample, IccMode::Drop, 1)
                             << QStringList{"quality=1"};
  QTest::newRow("quality 100, all at once") << true << 2 << 2 << 100
                                            << style(true, Filter::Lanczos3, IccMode::Srgb, 100)
                                            << QStringList{"autoOrient=true", "filter=lanczos3", "icc=srgb",
                                                           "quality=100"};
}

void tst_Settings::choiceReachesTheCommands() {
  QFETCH(bool, orient);
  QFETCH(int, filterRow);
  QFETCH(int, iccRow);
  QFETCH(int, quality);
  QFETCH(kelvaro::ThumbnailStyle, expected);
  QFETCH(QStringList, file);
  useSettings([&](TFormSettings& s) {
    if (orient) QTest::mouseClick(s.CheckOrient, Qt::LeftButton, {}, QPoint(6, s.CheckOrient->height() / 2));
    s.ComboFilter->setCurrentIndex(filterRow);
    s.ComboIcc->setCurrentIndex(iccRow);
    // Typed, as a user does: all selected, then the number.
    s.SpinQuality->setFocus();
    s.SpinQuality->selectAll();
    QTest::keyClicks(s.SpinQuality, QString::number(quality));
  }, true);
  QCOMPARE(form_->thumbnailStyle(), expected);
  QCOMPARE(form_->takeSettings().style, expected);

  // In the user's configuration folder, in words a person can read.
  QFile kept(settingsFile());
  QVERIFY2(kept.open(QIODevice::ReadOnly), qPrintable(settingsFile()));
  const QString text = QString::fromUtf8(kept.readAll());
  for (const QString& line : file) QVERIFY2(text.contains(line), qPrintable(text));

  // A restart: a new window reads them back, and its settings window shows them.
  form_.reset();
  form_ = std::make_unique<TFormMain>(TestServices(&messages_, &picker_, &opener_));
  QCOMPARE(form_->takeSettings().style, expected);
  useSettings([&](TFormSettings& s) {
    QCOMPARE(s.CheckOrient->isChecked(), orient);
    QCOMPARE(s.ComboFilter->currentIndex(), filterRow);
    QCOMPARE(s.ComboIcc->currentIndex(), iccRow);
    QCOMPARE(s.SpinQuality->value(), quality);
  }, false);
  QCOMPARE(messages_.count(), 0u);
}

void tst_Settings::cancelKeepsTheChoices() {
  const kelvaro::ThumbnailStyle chosen{kelvaro::Filter::Box, 75, kelvaro::IccMode::Keep, true};
  useSettings([&](TFormSettings& s) {
    s.CheckOrient->setChecked(true);
    s.ComboFilter->setCurrentIndex(1);
    s.ComboIcc->setCurrentIndex(1);
    s.SpinQuality->setValue(75);
  }, true);
  QCOMPARE(form_->thumbnailStyle(), chosen);
  QFile kept(settingsFile());
  QVERIFY(kept.open(QIODevice::ReadOnly));
  const QByteArray before = kept.readAll();
  kept.close();

  // Every control changed, then Cancel; the close box and Escape too.
  auto changeAll = [](TFormSettings& s) {
    s.CheckOrient->setChecked(false);
    s.ComboFilter->setCurrentIndex(2);
    s.ComboIcc->setCurrentIndex(2);
    s.SpinQuality->setValue(10);
  };
  useSettings(changeAll, false);
  QCOMPARE(form_->thumbnailStyle(), chosen);
  for (int how = 0; how < 2; ++how) {
    ModalCloser closer([&](QWidget* w) {
      auto* s = qobject_cast<TFormSettings*>(w);
      QVERIFY(s);
      changeAll(*s);
      if (how == 0) s->close();
      else QTest::keyClick(s, Qt::Key_Escape);
    });
    QTest::mouseClick(form_->BTNSettings, Qt::LeftButton);
    QVERIFY(closer.seen() && !closer.timedOut());
    QCOMPARE(form_->thumbnailStyle(), chosen);
  }
  QVERIFY(kept.open(QIODevice::ReadOnly));
  QCOMPARE(kept.readAll(), before);
}

void tst_Settings::unreadableFileGivesTheDefaults_data() {
  QTest::addColumn<QByteArray>("contents");
  QTest::newRow("unknown words") << QByteArray("[thumbnails]\nautoOrient=maybe\nfilter=bicubic\nicc=cmyk\nquality=high\n");
  QTest::newRow("quality 0") << QByteArray("[thumbnails]\nquality=0\n");
  QTest::newRow("quality 101") << QByteArray("[thumbnails]\nquality=101\n");
  QTest::newRow("not a settings file") << QByteArray("\xFF\xD8\xFF\xE0 binary \0\x01\x02", 16);
}

// A file edited by hand or damaged gives the defaults for what cannot be
// read, and no error.
void tst_Settings::unreadableFileGivesTheDefaults() {
  QFETCH(QByteArray, contents);
  form_.reset();
  QVERIFY(QDir().mkpath(QFileInfo(settingsFile()).path()));
  MakeFile(settingsFile(), contents);
  form_ = std::make_unique<TFormMain>(TestServices(&messages_, &picker_, &opener_));
  QCOMPARE(form_->takeSettings().style, kelvaro::ThumbnailStyle{});
  QCOMPARE(messages_.count(), 0u);
}

// OK on the defaults keeps them; the thumbnail is then the same file, byte
// for byte, as one made before the settings window was ever opened.
void tst_Settings::thePartsStayWithTheDefaults() {
  MakeJpeg(photos_ + "/plain.jpg", 64, 48);
  form_->show();
  QVERIFY(QTest::qWaitForWindowExposed(form_.get()));
  QVERIFY(form_->ShellTreeView1->selectNativePath(QFile::encodeName(photos_)));
  form_->FileListBox1->setSelectedIndex(form_->FileListBox1->entries().indexOf("plain.jpg"));
  QVERIFY(PreviewDrawn(*form_));
  auto make = [&] {
    QFile::remove(photos_ + "/tbplain.jpg");
    QTest::mouseClick(form_->SpeedButton1, Qt::LeftButton);
    if (!RunEnded(*form_)) return QByteArray();
    QFile out(photos_ + "/tbplain.jpg");
    return out.open(QIODevice::ReadOnly) ? out.readAll() : QByteArray();
  };
  const QByteArray before = make();
  QVERIFY(!before.isEmpty());
  useSettings([](TFormSettings&) {}, true);
  QCOMPARE(form_->thumbnailStyle(), kelvaro::ThumbnailStyle{});
  QCOMPARE(make(), before);
  QFile::remove(photos_ + "/plain.jpg");
  QFile::remove(photos_ + "/tbplain.jpg");
  QCOMPARE(messages_.count(), 0u);
}

// After OK, a full-size thumbnail (rate 100, so no pixel is dropped) is the
// file libjpeg-turbo's own tools make: djpeg's float decode encoded by cjpeg
// at the quality chosen, baseline, float DCT, 4:2:0, with the source's
// profile only when it is kept. The first row is the defaults, as before the
// settings window was ever opened.
void tst_Settings::choiceWritesTheReferenceChain_data() {
  QTest::addColumn<int>("quality");
  QTest::addColumn<int>("iccRow");
  QTest::addColumn<QString>("profile");  // embedded in the source
  QTest::addColumn<bool>("folder");      // the folder's command, not the picture's
  const QString adobe = QStringLiteral("/usr/share/color/icc/compatibleWithAdobeRGB1998.icc");
  QTest::newRow("defaults") << 90 << 0 << QString() << false;
  QTest::newRow("defaults, the folder") << 90 << 0 << QString() << true;
  QTest::newRow("quality 50") << 50 << 0 << QString() << false;
  QTest::newRow("quality 100") << 100 << 0 << QString() << false;
  QTest::newRow("profile dropped") << 90 << 0 << adobe << false;
  QTest::newRow("profile kept, quality 75") << 75 << 1 << adobe << false;
  QTest::newRow("profile kept, quality 60, the folder") << 60 << 1 << adobe << true;
}

void tst_Settings::choiceWritesTheReferenceChain() {
  QFETCH(int, quality);
  QFETCH(int, iccRow);
  QFETCH(QString, profile);
  QFETCH(bool, folder);
  const QString djpeg = QStandardPaths::findExecutable("djpeg"), cjpeg = QStandardPaths::findExecutable("cjpeg");
  if (djpeg.isEmpty() || cjpeg.isEmpty()) QSKIP("needs djpeg and cjpeg (libjpeg-turbo-progs)");
  if (!profile.isEmpty() && !QFile::exists(profile)) QSKIP("needs icc-profiles-free");
  // A folder of its own, so that the folder's command has the one picture.
  const QString dir = photos_ + "/chain";
  QVERIFY(QDir().mkpath(dir));
  auto run = [](const QString& program, const QStringList& arguments) {
    QProcess p;
    p.start(program, arguments);
    return p.waitForFinished(60000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
  };
  // A source with detail in every block and channel, so that any change of
  // quality, DCT or subsampling changes the file.
  QByteArray ppm = "P6\n61 47\n255\n";
  for (int y = 0; y < 47; ++y)
    for (int x = 0; x < 61; ++x)
      for (int v : {x * 4, y * 5 + x, x * y}) ppm += char(v % 256);
  MakeFile(dir + "/chain.ppm", ppm);
  const QStringList withProfile = profile.isEmpty() ? QStringList() : QStringList{"-icc", profile};
  QVERIFY(run(cjpeg, QStringList{"-quality", "85"} + withProfile +
                         QStringList{"-outfile", dir + "/chain.jpg", dir + "/chain.ppm"}));
  QVERIFY(run(djpeg, {"-dct", "float", "-outfile", dir + "/chain.pnm", dir + "/chain.jpg"}));
  QVERIFY(run(cjpeg, QStringList{"-quality", QString::number(quality), "-baseline", "-dct", "float", "-sample",
                                 "2x2"} +
                         (iccRow == 1 ? withProfile : QStringList()) +
                         QStringList{"-outfile", dir + "/want.jpg", dir + "/chain.pnm"}));
  QFile::remove(dir + "/chain.ppm");
  QFile::remove(dir + "/chain.pnm");

  useSettings([&](TFormSettings& s) {
    s.SpinQuality->setValue(quality);
    s.ComboIcc->setCurrentIndex(iccRow);
  }, true);
  form_->show();
  QVERIFY(QTest::qWaitForWindowExposed(form_.get()));
  QVERIFY(form_->ShellTreeView1->selectNativePath(QFile::encodeName(dir)));
  form_->FileListBox1->setSelectedIndex(form_->FileListBox1->entries().indexOf("chain.jpg"));
  QVERIFY(PreviewDrawn(*form_));
  form_->editRate->setText(QStringLiteral("100"));
  QTest::mouseClick(folder ? form_->SpeedButton2 : form_->SpeedButton1, Qt::LeftButton);
  QVERIFY(RunEnded(*form_));
  QFile made(dir + "/tbchain.jpg"), want(dir + "/want.jpg");
  QVERIFY(made.open(QIODevice::ReadOnly) && want.open(QIODevice::ReadOnly));
  QVERIFY(want.size() > 500);
  QCOMPARE(made.readAll(), want.readAll());
  made.close();
  QVERIFY(QDir(dir).removeRecursively());
  QCOMPARE(messages_.count(), 0u);
}

// The button is no tab stop (the Tab order of the window stays as it was);
// Ctrl+, opens the window from the keyboard.
void tst_Settings::keyboardOpensIt() {
  QVERIFY(!(form_->BTNSettings->focusPolicy() & Qt::TabFocus));
  form_->show();
  QVERIFY(QTest::qWaitForWindowExposed(form_.get()));
  form_->activateWindow();
  ModalCloser closer([](QWidget* w) {
    QVERIFY(qobject_cast<TFormSettings*>(w));
    QTest::keyClick(w, Qt::Key_Escape);
  });
  QTest::keyClick(form_.get(), Qt::Key_Comma, Qt::ControlModifier);
  QVERIFY(closer.seen() && !closer.timedOut());
}

// With the orientation on, the preview shows the picture as the thumbnails
// will be: turned, with the turned size in the label; turning it off again
// redraws the selected picture as stored.
void tst_Settings::previewTurns() {
  form_->show();
  QVERIFY(QTest::qWaitForWindowExposed(form_.get()));
  form_->Image1->setFixedSize(179, 168);
  QVERIFY(form_->ShellTreeView1->selectNativePath(QFile::encodeName(photos_)));
  auto select = [&](const QString& name) {
    form_->FileListBox1->setSelectedIndex(form_->FileListBox1->entries().indexOf(name));
    QVERIFY(PreviewDrawn(*form_));
  };
  auto shown = [&] {
    form_->Image1->grab();
    return form_->Image1->image();
  };
  select("turned.jpg");
  QCOMPARE(form_->LabFile->text(), QStringLiteral("尺寸:40x20"));
  QCOMPARE(shown().size(), QSize(40, 20));
  QVERIFY(Reddish(shown().pixelColor(2, 10)) && Bluish(shown().pixelColor(37, 10)));

  useSettings([](TFormSettings& s) { s.CheckOrient->setChecked(true); }, true);
  QVERIFY(PreviewDrawn(*form_));
  // Orientation 6 turns it a quarter clockwise: the left half goes to the top.
  QCOMPARE(form_->LabFile->text(), QStringLiteral("尺寸:20x40"));
  QImage image = shown();
  QCOMPARE(image.size(), QSize(20, 40));
  QVERIFY(Reddish(image.pixelColor(10, 2)) && Bluish(image.pixelColor(10, 37)));

  // Reduced: 800 x 400 stored, 400 x 800 turned (orientation 8: a quarter
  // anticlockwise, the left half to the bottom); d = 800 div 168 = 4.
  select("large.jpg");
  QCOMPARE(form_->LabFile->text(), QStringLiteral("尺寸:400x800"));
  image = shown();
  QCOMPARE(image.size(), QSize(100, 200));
  QVERIFY(Bluish(image.pixelColor(50, 5)) && Reddish(image.pixelColor(50, 195)));

  useSettings([](TFormSettings& s) { s.CheckOrient->setChecked(false); }, true);
  QVERIFY(PreviewDrawn(*form_));
  QCOMPARE(form_->LabFile->text(), QStringLiteral("尺寸:800x400"));
  QCOMPARE(shown().size(), QSize(200, 100));
  QCOMPARE(messages_.count(), 0u);
}

QTEST_MAIN(tst_Settings)
#include "tst_settings.moc"
