// A batch at rate 50 over 50 photos of 6 to 13 megapixels, on one worker and on
// every core, beside `djpeg -dct float` decoding the same files one after another.
// A batch at fit 200 over 1,000 photos of 1 to 2 megapixels on every core and
// on twice as many workers, beside one djpeg process per core over the same
// files.
//
// The photos are made once into $TMPDIR/kelvaro-bench-batch (and -small) from
// the largest corpus photos: each is point-sampled down to its size and
// encoded (quality 90, 4:2:0).

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <filesystem>
#include <thread>

#include "BenchSupport.h"
#include "engine/Batch.h"
#include "platform/imaging/JpegPictureIo.h"
#include "platform/system/MachineMemory.h"

namespace {

namespace fs = std::filesystem;
using namespace kelvaro;

const auto& kSources = bench::kSourcePhotos;

using bench::NullLog;
using bench::NullProgress;

// The static's initialiser runs once per process, on the first call; later calls only return the
// path. A folder that already holds the "done" file is taken as it is, so changing the sizes or
// the encoding below has no effect until that folder is deleted.
fs::path PhotoFolder() {
  static const fs::path folder = [] {
    const fs::path dir = fs::temp_directory_path() / "kelvaro-bench-batch";
    if (fs::exists(dir / "done")) return dir;
    fs::create_directories(dir);
    JpegPictureIo io;
    for (int i = 0; i < 50; ++i) {
      const fs::path source = fs::path(KELVARO_CORPUS_DIR) / "photos" / kSources[i % 3];
      auto picture = io.load(source.string());
      // 6.0 to 13.0 megapixels, keeping the source's aspect ratio.
      const double megapixels = 6.0 + 7.0 * i / 49.0;
      // With an aspect of 1.5, photo 0 at 6.0 megapixels gets h = sqrt(6,000,000 / 1.5) = 2000 and
      // w = 3000; photo 49 gets 13.0 megapixels.
      const double aspect = static_cast<double>(picture->width()) / picture->height();
      int h = static_cast<int>(std::sqrt(megapixels * 1e6 / aspect));
      int w = static_cast<int>(h * aspect);
      // Neither side may exceed the source's, so a small source gives a photo below its planned
      // size instead of an enlarged one.
      w = std::min(w, picture->width());
      h = std::min(h, picture->height());
      Raster raster(w, h);
      picture->draw(raster);
      auto file = io.create((dir / ("photo" + std::to_string(i) + ".jpg")).string(), {});
      file->write(io.encode(raster));
      file->commit();
    }
    // Written last: a run broken off earlier leaves no marker, and the next one makes all the
    // photos again.
    std::ofstream(dir / "done") << "50 photos\n";
    return dir;
  }();
  return folder;
}

// 40 pictures of 1.0 to 2.0 megapixels, each copied 25 times.
fs::path SmallPhotoFolder() {
  // Made once and marked with "done" in the same way as the large photos.
  static const fs::path folder = [] {
    const fs::path dir = fs::temp_directory_path() / "kelvaro-bench-batch-small";
    if (fs::exists(dir / "done")) return dir;
    fs::create_directories(dir);
    JpegPictureIo io;
    for (int i = 0; i < 40; ++i) {
      const fs::path source = fs::path(KELVARO_CORPUS_DIR) / "photos" / kSources[i % 3];
      auto picture = io.load(source.string());
      // Picture 0 gets 1.0 megapixel and picture 39 gets 2.0, in even steps.
      const double megapixels = 1.0 + 1.0 * i / 39.0;
      const double aspect = static_cast<double>(picture->width()) / picture->height();
      const int h = static_cast<int>(std::sqrt(megapixels * 1e6 / aspect));
      Raster raster(static_cast<int>(h * aspect), h);
      picture->draw(raster);
      const std::vector<std::uint8_t> bytes = io.encode(raster);
      // The picture is drawn and encoded once and the same bytes are written 25 times. Copy 2 of
      // picture 3 becomes small83.jpg; the last, copy 24 of picture 39, is small999.jpg. The
      // numbers run from 0 to 999 without a gap, which BM_BatchSmallFit200 relies on when it
      // builds its names.
      for (int copy = 0; copy < 25; ++copy) {
        auto file = io.create((dir / ("small" + std::to_string(copy * 40 + i) + ".jpg")).string(), {});
        file->write(bytes);
        file->commit();
      }
    }
    std::ofstream(dir / "done") << "1000 photos\n";
    return dir;
  }();
  return folder;
}

// Pairs each large photo with an output of the same name in the given folder. The names must match
// those PhotoFolder() writes.
std::vector<PathPair> Items(const fs::path& out) {
  std::vector<PathPair> items;
  for (int i = 0; i < 50; ++i) {
    const std::string name = "photo" + std::to_string(i) + ".jpg";
    items.push_back({(PhotoFolder() / name).string(), (out / name).string()});
  }
  return items;
}

void BM_DjpegFloat(benchmark::State& state) {
  if (!fs::exists(KELVARO_CORPUS_DIR)) return state.SkipWithError("no corpus");
  // Fetched before the timed loop, so that making the photos on a first run is not measured.
  const fs::path folder = PhotoFolder();
  for (auto _ : state) {
    for (int i = 0; i < 50; ++i) {
      const std::string command = "djpeg -dct float -outfile /dev/null '" +
                                  (folder / ("photo" + std::to_string(i) + ".jpg")).string() + "'";
      // The status is also nonzero when the shell finds no djpeg; the benchmark then ends with an
      // error instead of a meaningless time.
      if (std::system(command.c_str()) != 0) return state.SkipWithError("djpeg failed");
    }
  }
}

void BM_BatchRate50(benchmark::State& state) {
  if (!fs::exists(KELVARO_CORPUS_DIR)) return state.SkipWithError("no corpus");
  // An argument of 0 stands for every core, any other is the number of workers itself.
  const unsigned jobs = state.range(0) == 0 ? std::thread::hardware_concurrency()
                                            : static_cast<unsigned>(state.range(0));
  // The process id keeps two runs at the same time out of each other's output.
  const fs::path out = fs::temp_directory_path() / ("kelvaro-bench-out-" + std::to_string(getpid()));
  fs::create_directories(out);
  const std::vector<PathPair> items = Items(out);
  JpegPictureIo io;
  NullLog log;
  NullProgress progress;
  // Under the default budget, as kelvaro-batch runs.
  MemoryBudget budget(DefaultMemoryBudget());
  // Each pass gets the same output paths. The folder is removed only after the loop, outside the
  // measured time.
  for (auto _ : state) {
    BatchOptions options;
    options.jobs = jobs;
    options.budget = &budget;
    // The request holds the rule, the rate, the height and the width; what the rule does not use
    // stays 0.
    RunThumbnails(items, {SizeRule::ByRate, 50, 0, 0}, io, log, progress, options);
  }
  state.counters["workers"] = jobs;
  fs::remove_all(out);
}

// hardware_concurrency() may return 0 when the count is unknown. At least 1 is needed here,
// because xargs takes -P 0 as no limit on processes and the worker count is a multiple of this
// number.
unsigned Cores() { return std::max(1u, std::thread::hardware_concurrency()); }

void BM_DjpegFloatSmallOnEveryCore(benchmark::State& state) {
  if (!fs::exists(KELVARO_CORPUS_DIR)) return state.SkipWithError("no corpus");
  // With -n 1 each file gets its own djpeg, so starting 1,000 processes is part of the measured
  // time. The pipeline's status is that of xargs, which is nonzero when one of them fails.
  const std::string command = "ls '" + SmallPhotoFolder().string() + "'/*.jpg | xargs -P " +
                              std::to_string(Cores()) + " -n 1 djpeg -dct float -outfile /dev/null";
  for (auto _ : state)
    if (std::system(command.c_str()) != 0) return state.SkipWithError("djpeg failed");
  state.counters["processes"] = Cores();
}

// range(0): workers per core.
void BM_BatchSmallFit200(benchmark::State& state) {
  if (!fs::exists(KELVARO_CORPUS_DIR)) return state.SkipWithError("no corpus");
  // On 8 cores the arguments 1 and 2 give 8 and 16 workers.
  const unsigned jobs = Cores() * static_cast<unsigned>(state.range(0));
  const fs::path out =
      fs::temp_directory_path() / ("kelvaro-bench-out-small-" + std::to_string(getpid()));
  fs::create_directories(out);
  // The first SmallPhotoFolder() call may have to make the photos, so the list is complete before
  // the timing starts.
  std::vector<PathPair> items;
  for (int i = 0; i < 1000; ++i) {
    const std::string name = "small" + std::to_string(i) + ".jpg";
    items.push_back({(SmallPhotoFolder() / name).string(), (out / name).string()});
  }
  JpegPictureIo io;
  NullLog log;
  NullProgress progress;
  BatchOptions options;
  options.jobs = jobs;
  for (auto _ : state)
    RunThumbnails(items, {SizeRule::FitLongerSide, 0, 200, 200}, io, log, progress, options);
  state.counters["workers"] = jobs;
  fs::remove_all(out);
}

// Real time, because the work is done in child processes or on worker threads, which the main
// thread's CPU time would leave out. The iteration count is fixed, since one pass already covers
// the whole set of photos.
BENCHMARK(BM_DjpegFloatSmallOnEveryCore)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_BatchSmallFit200)
    ->Arg(1)
    ->Arg(2)
    ->ArgName("per_core")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);

BENCHMARK(BM_DjpegFloat)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
BENCHMARK(BM_BatchRate50)
    ->Arg(1)
    ->Arg(0)
    ->ArgName("jobs")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(2);

}  // namespace

int main(int argc, char** argv) {
  // As the programs run.
  ReturnLargeBuffersToTheSystem();
  // The benchmarks are registered by static initialisers before main starts. Initialize reads the
  // library's options, such as a filter, so it has to come before the run.
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
