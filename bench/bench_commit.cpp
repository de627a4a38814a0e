// Putting a thumbnail in place over one of our thumbnails from an earlier run
// (create, write, commit: the commit judges the old file by its mark first),
// beside that test alone and the commit into a free name.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <filesystem>
#include <string>

#include "platform/files/Files.h"
#include "platform/files/OwnThumbnail.h"
#include "platform/imaging/JpegPictureIo.h"

namespace {

namespace fs = std::filesystem;
using namespace kelvaro;

struct Folder {
  Folder() {
    path = fs::temp_directory_path() / ("kelvaro-bench-commit-" + std::to_string(::getpid()));
    fs::create_directories(path);
    Raster raster(160, 120);
    for (int y = 0; y < 120; ++y)
      for (int x = 0; x < 480; ++x) raster.row(y)[x] = static_cast<std::uint8_t>(x * y);
    thumbnail = JpegPictureIo().encode(raster);
  }
  ~Folder() { fs::remove_all(path); }
  fs::path path;
  std::vector<std::uint8_t> thumbnail;
};

void Commit(const std::string& at, const std::vector<std::uint8_t>& bytes) {
  std::unique_ptr<OutputFile> file = CreateOutputFile(at);
  file->write(bytes);
  file->commit();
}

void BM_CommitOverOurThumbnail(benchmark::State& state) {
  Folder folder;
  const std::string at = (folder.path / "IMG_1000.jpg").string();
  Commit(at, folder.thumbnail);
  for (auto _ : state) Commit(at, folder.thumbnail);
}

void BM_CommitToAFreeName(benchmark::State& state) {
  Folder folder;
  const std::string at = (folder.path / "IMG_1000.jpg").string();
  for (auto _ : state) {
    Commit(at, folder.thumbnail);
    state.PauseTiming();
    fs::remove(at);
    state.ResumeTiming();
  }
}

void BM_OwnThumbnailTest(benchmark::State& state) {
  Folder folder;
  const std::string at = (folder.path / "IMG_1000.jpg").string();
  Commit(at, folder.thumbnail);
  for (auto _ : state) benchmark::DoNotOptimize(IsOwnThumbnailFile(at));
}

}  // namespace

BENCHMARK(BM_CommitOverOurThumbnail)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CommitToAFreeName)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_OwnThumbnailTest)->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
