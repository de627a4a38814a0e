#pragma once

// Fixture pictures for the window tests, written by the program's own encoder.

#include <QColor>
#include <QFile>
#include <QString>
#include <QTest>

#include "app/UnitFormMain.h"
#include "engine/MemoryBudget.h"
#include "engine/Raster.h"
#include "platform/imaging/JpegPictureIo.h"
#include "platform/system/MachineMemory.h"
#include "tests/shell/ShellTestSupport.h"

// The window's services as a test hands them in: its own boxes, folder picker
// and address opener, the real JPEG files, the program's memory budget unless
// the test gives one, and 8 processors, so that a batch of 8 jobs runs on 8
// threads on any machine.
inline FormMainServices TestServices(kelvaro::UserMessages* messages, kelvaro::FolderPicker* picker,
                                     kelvaro::UrlOpener* opener,
                                     kelvaro::MemoryBudget* budget = nullptr) {
  static kelvaro::JpegPictureIo pictureIo;
  static kelvaro::MemoryBudget programBudget(kelvaro::DefaultMemoryBudget());
  return {messages, picker, opener, &pictureIo, budget ? budget : &programBudget, 8};
}

// Waits until the window's run (a generation command) has ended and what it
// held has been carried out; false when it takes longer than any run here may.
inline bool RunEnded(const TFormMain& form) {
  return QTest::qWaitFor([&] { return !form.run().busy(); }, 60000);
}

// Waits until the preview of the selected picture is drawn (or has failed).
inline bool PreviewDrawn(const TFormMain& form) {
  return QTest::qWaitFor([&] { return !form.previewPending(); }, 60000);
}

// A JPEG file of one colour.
inline void MakeJpeg(const QString& path, int w, int h, QColor colour = QColor(200, 120, 40)) {
  kelvaro::Raster raster(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      std::uint8_t* p = raster.row(y) + 3 * x;
      p[0] = static_cast<std::uint8_t>(colour.blue());
      p[1] = static_cast<std::uint8_t>(colour.green());
      p[2] = static_cast<std::uint8_t>(colour.red());
    }
  const std::vector<std::uint8_t> bytes = kelvaro::JpegPictureIo().encode(raster);
  MakeFile(path, QByteArray(reinterpret_cast<const char*>(bytes.data()),
                            static_cast<qsizetype>(bytes.size())));
}

// A few hundred bytes that declare a picture of width x height: a 16 x 16
// file whose frame header is changed and whose data is cut after the scan
// header.
inline void MakeDeclaredSize(const QString& path, int width, int height) {
  MakeJpeg(path, 16, 16);
  QFile file(path);
  QVERIFY(file.open(QIODevice::ReadWrite));
  QByteArray f = file.readAll();
  auto at = [&](qsizetype i) { return static_cast<unsigned char>(f[i]); };
  qsizetype i = 2;
  while (at(i + 1) != 0xDA) {
    if (at(i + 1) == 0xC0) {
      f[i + 5] = static_cast<char>(height >> 8);
      f[i + 6] = static_cast<char>(height & 0xFF);
      f[i + 7] = static_cast<char>(width >> 8);
      f[i + 8] = static_cast<char>(width & 0xFF);
    }
    i += 2 + ((at(i + 2) << 8) | at(i + 3));
  }
  f.truncate(i + 2 + ((at(i + 2) << 8) | at(i + 3)));
  QVERIFY(file.resize(0) && file.seek(0) && file.write(f) == f.size());
}
