// The window during a batch run: how long the window thread is busy at the
// most between two events, and how long the run takes.
//
//   bench_window --make-photos DIR COUNT MEGAPIXELS
//       COUNT photos of about that size (a tenth as many distinct ones, each
//       copied), point-sampled from the largest corpus photos and encoded at
//       quality 90, 4:2:0.
//   bench_window --run DIR
//       Opens the main window on DIR (offscreen), presses the batch button
//       with one worker per processor at the default rule (rate 50, prefix
//       "tb") and, while the run lasts, a 5 ms timer notes how late each of
//       its events comes, and every 20 ms a turn of the mouse wheel over the
//       log comes through the window system, as a person's would. Prints the
//       run's time, the longest lateness of the timer and the longest wait of
//       a wheel turn. Thumbnails of an earlier run are deleted first.
//
// Only the window's public face is used, so that the same file also builds
// against the program as it was before the run left the window thread
// (bench/run_window.sh).

#include <algorithm>
#include <cmath>
#include <deque>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <QElapsedTimer>
#include <QEventLoop>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QWheelEvent>
#include <qpa/qwindowsysteminterface.h>

#include "BenchSupport.h"
#include "app/UnitFormMain.h"
#include "engine/MemoryBudget.h"
#include "platform/imaging/JpegPictureIo.h"
#include "platform/shell/FolderPicker.h"
#include "platform/system/MachineMemory.h"
#include "platform/system/MachineProcessors.h"
#include "platform/widgets/Application.h"
#include "platform/widgets/MessageBoxes.h"
#include "platform/widgets/UrlOpener.h"

namespace {

namespace fs = std::filesystem;
using namespace kelvaro;

int MakePhotos(const fs::path& dir, int count, double megapixels) {
  fs::create_directories(dir);
  JpegPictureIo io;
  const int distinct = std::max(1, count / 10);
  for (int i = 0; i < distinct; ++i) {
    const fs::path source =
        fs::path(KELVARO_CORPUS_DIR) / "photos" / bench::kSourcePhotos[i % 3];
    auto picture = io.load(source.string());
    const double aspect = static_cast<double>(picture->width()) / picture->height();
    // A little apart from each other, around the size asked for.
    const double mp = megapixels * (0.95 + 0.1 * i / std::max(1, distinct - 1));
    const int h = static_cast<int>(std::sqrt(mp * 1e6 / aspect));
    Raster raster(static_cast<int>(h * aspect), h);
    picture->draw(raster);
    const std::vector<std::uint8_t> bytes = io.encode(raster);
    for (int copy = i; copy < count; copy += distinct) {
      auto file = io.create((dir / ("photo" + std::to_string(copy) + ".jpg")).string(), {});
      file->write(bytes);
      file->commit();
    }
  }
  std::printf("%d photos of about %.0f MP in %s\n", count, megapixels, dir.c_str());
  return 0;
}

class PrintedMessages : public UserMessages {
 public:
  void show(const std::string& text) override { std::printf("box: %s\n", text.c_str()); }
  void showError(const std::string& text) override { std::printf("error: %s\n", text.c_str()); }
};

class NoUrls : public UrlOpener {
 public:
  bool open(const QUrl&) override { return false; }
};

int Run(int argc, char** argv, const fs::path& dir) {
  Application app(argc, argv);
  for (const auto& entry : fs::directory_iterator(dir))
    if (entry.path().filename().string().rfind("tb", 0) == 0) fs::remove(entry.path());

  JpegPictureIo pictureIo;
  MemoryBudget budget(DefaultMemoryBudget());
  PrintedMessages messages;
  ShellFolderPicker picker;
  NoUrls urls;
  TFormMain window({&messages, &picker, &urls, &pictureIo, &budget, UsableProcessors()});
  window.show();
  window.openPath(QByteArray::fromStdString(dir.string()));
  const int pictures = window.FileListBox1->count();
  if (pictures == 0) return std::printf("no photos in %s\n", dir.c_str()), 1;

  QElapsedTimer clock;
  std::vector<qint64> ticks;  // nanoseconds
  qint64 pressed = -1, ended = -1;
  QEventLoop loop;
  QTimer tick;
  tick.setTimerType(Qt::PreciseTimer);
  tick.setInterval(5);
  QObject::connect(&tick, &QTimer::timeout, [&] {
    ticks.push_back(clock.nsecsElapsed());
    // Over once the bar is hidden and every picture has its line.
    if (pressed >= 0 && !window.ProgressBar1->isVisible() &&
        window.Memo1->blockCount() >= pictures) {
      ended = clock.nsecsElapsed();
      loop.quit();
    }
  });
  // Wheel turns over the log, sent through the window system; each one's
  // wait is noted where the log's viewport gets it.
  std::deque<qint64> turns;
  qint64 longestWait = 0;
  struct WheelWatch : QObject {
    std::function<void()> arrived;
    bool eventFilter(QObject*, QEvent* event) override {
      if (event->type() == QEvent::Wheel) arrived();
      return false;
    }
  } watch;
  watch.arrived = [&] {
    if (turns.empty()) return;
    longestWait = std::max(longestWait, clock.nsecsElapsed() - turns.front());
    turns.pop_front();
  };
  window.Memo1->viewport()->installEventFilter(&watch);
  QTimer wheel;
  wheel.setInterval(20);
  QObject::connect(&wheel, &QTimer::timeout, [&] {
    if (pressed < 0 || ended >= 0) return;
    const QPoint local = window.Memo1->viewport()->mapTo(&window, window.Memo1->viewport()->rect().center());
    turns.push_back(clock.nsecsElapsed());
    QWindowSystemInterface::handleWheelEvent(window.windowHandle(), QPointF(local),
                                             QPointF(window.mapToGlobal(local)), QPoint(),
                                             QPoint(0, -120));
  });
  wheel.start();
  QTimer::singleShot(200, [&] {
    pressed = clock.nsecsElapsed();
    ticks.push_back(pressed);
    // Returns at once, or, where the run blocks the window, after the run.
    window.SpeedButton2->click();
  });
  clock.start();
  tick.start();
  loop.exec();

  qint64 longest = 0;
  for (std::size_t i = 1; i < ticks.size(); ++i)
    if (ticks[i] > pressed) longest = std::max(longest, ticks[i] - ticks[i - 1]);
  const double runMs = static_cast<double>(ended - pressed) / 1e6;
  // A gap is the time between two timer events; 5 ms of it is the interval.
  const double busyMs = std::max(0.0, static_cast<double>(longest) / 1e6 - 5.0);
  // Turns still waiting when the run ended wait at least that long.
  for (qint64 sent : turns) longestWait = std::max(longestWait, ended - sent);
  std::printf("pictures %d  run %.0f ms  longest busy %.1f ms  longest wheel wait %.1f ms  log lines %d\n",
              pictures, runMs, busyMs, static_cast<double>(longestWait) / 1e6,
              window.Memo1->blockCount());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "--make-photos" && argc == 5)
    return MakePhotos(argv[2], std::stoi(argv[3]), std::stod(argv[4]));
  if (mode == "--run" && argc == 3) return Run(argc, argv, argv[2]);
  std::fprintf(stderr, "usage: bench_window --make-photos DIR COUNT MEGAPIXELS | --run DIR\n");
  return 2;
}
