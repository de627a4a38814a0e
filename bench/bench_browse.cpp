// The browsing area: reading a big folder into the file list, and the
// preview of a 24-megapixel photo against a full decode of it.
//
//   bench_browse [benchmark flags]   runs the benchmarks
//   bench_browse --preview FILE      one preview through the window (for peak memory)
//
// The photo is bench_thumbnail's photo24.jpg (8000 x 3000) in
// $TMPDIR/kelvaro-bench-thumbnail; bench/run_browse.sh makes it first and adds
// djpeg's time on it.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>

#include <QApplication>
#include <QLabel>

#include "app/UnitFormMain.h"
#include "engine/FileListing.h"
#include "engine/Raster.h"
#include "engine/MemoryBudget.h"
#include "platform/imaging/JpegPictureIo.h"
#include "platform/shell/FileListBox.h"
#include "platform/shell/FolderPicker.h"
#include "platform/shell/ImageView.h"
#include "platform/system/MachineMemory.h"
#include "platform/widgets/MessageBoxes.h"
#include "platform/widgets/UrlOpener.h"

namespace {

namespace fs = std::filesystem;

// The window's services as the program's start-up makes them, but the boxes.
FormMainServices WindowServices(kelvaro::UserMessages* messages) {
  static kelvaro::JpegPictureIo pictureIo;
  static kelvaro::MemoryBudget memoryBudget(kelvaro::DefaultMemoryBudget());
  static kelvaro::ShellFolderPicker folderPicker;
  static kelvaro::DesktopUrlOpener urlOpener;
  return {messages, &folderPicker, &urlOpener, &pictureIo, &memoryBudget};
}

fs::path PhotoDir() {
  const char* tmp = std::getenv("TMPDIR");
  return fs::path(tmp ? tmp : "/tmp") / "kelvaro-bench-thumbnail";
}

// 10,000 empty files, half of them JPEG names (some in capitals), made once.
fs::path BigFolder() {
  const char* tmp = std::getenv("TMPDIR");
  const fs::path dir = fs::path(tmp ? tmp : "/tmp") / "kelvaro-bench-browse-10000";
  if (fs::exists(dir / "done")) return dir;
  fs::create_directories(dir);
  for (int i = 0; i < 10000; ++i) {
    const char* ext = i % 2 ? ".txt" : (i % 10 == 0 ? ".JPG" : (i % 4 == 0 ? ".jpeg" : ".jpg"));
    std::ofstream(dir / ("IMG_" + std::to_string(i) + ext));
  }
  std::ofstream(dir / "done");
  return dir;
}

// Any box would stop the run: count instead.
struct CountingMessages : kelvaro::UserMessages {
  void show(const std::string&) override { ++shown; }
  void showError(const std::string& text) override {
    ++shown;
    std::cerr << "bench_browse: " << text << "\n";
  }
  int shown = 0;
};

void ListEngineOnly(benchmark::State& state) {
  const std::string dir = BigFolder().string();
  for (auto _ : state) benchmark::DoNotOptimize(kelvaro::ListMatchingFiles(dir));
  state.counters["entries"] = static_cast<double>(kelvaro::ListMatchingFiles(dir).size());
}

void ListIntoFileListBox(benchmark::State& state) {
  const QString dir = QString::fromStdString(BigFolder().string());
  kelvaro::FileListBox list;
  for (auto _ : state) list.setDirectory(dir);
  state.counters["entries"] = list.count();
}

// The window's FileListBox1Change on the selected photo, with the preview area
// of the window at start (179 wide).
void PreviewInWindow(benchmark::State& state, const char* name) {
  const fs::path photo = PhotoDir() / name;
  if (!fs::exists(photo)) {
    state.SkipWithError("no photo: run bench_thumbnail --make-photos first");
    return;
  }
  CountingMessages messages;
  TFormMain form(WindowServices(&messages));
  form.Image1->setFixedSize(179, 236);
  form.FileListBox1->setDirectory(QString::fromStdString(PhotoDir().string()));
  const int row = form.FileListBox1->entries().indexOf(QString::fromUtf8(name));
  for (auto _ : state) {
    form.FileListBox1->setSelectedIndex(-1);
    form.FileListBox1->setSelectedIndex(row);  // runs the preview
  }
  state.SetLabel(form.LabFile->text().toStdString() + " shown " +
                 std::to_string(form.Image1->image().width()) + "x" +
                 std::to_string(form.Image1->image().height()));
  if (messages.shown) state.SkipWithError("the window reported an error");
}

// The same photo loaded and drawn at its own size: a full decode.
void FullDecode(benchmark::State& state, const char* name) {
  const fs::path photo = PhotoDir() / name;
  if (!fs::exists(photo)) {
    state.SkipWithError("no photo: run bench_thumbnail --make-photos first");
    return;
  }
  kelvaro::JpegPictureIo io;
  for (auto _ : state) {
    auto picture = io.load(photo.string());
    kelvaro::Raster raster(picture->width(), picture->height());
    picture->draw(raster);
    benchmark::DoNotOptimize(raster.row(0));
  }
}

BENCHMARK(ListEngineOnly)->Unit(benchmark::kMillisecond);
BENCHMARK(ListIntoFileListBox)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(PreviewInWindow, photo24, "photo24.jpg")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(FullDecode, photo24, "photo24.jpg")->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  if (argc == 3 && std::strcmp(argv[1], "--preview") == 0) {
    CountingMessages messages;
    TFormMain form(WindowServices(&messages));
    form.Image1->setFixedSize(179, 236);
    const fs::path file = fs::absolute(argv[2]);
    form.FileListBox1->setDirectory(QString::fromStdString(file.parent_path().string()));
    form.FileListBox1->setSelectedIndex(
        form.FileListBox1->entries().indexOf(QString::fromStdString(file.filename().string())));
    std::cout << form.LabFile->text().toStdString() << "\n";
    return messages.shown ? 1 : 0;
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
