// Peak memory of a batch over 16 large progressive photos under the run's
// memory budget (run by bench/run_memory.sh under /usr/bin/time):
//
//   bench_memory --make-photos DIR
//       writes photo0.jpg ... photo15.jpg: 7360 x 4912 (36 megapixels),
//       progressive, quality 90, 4:2:0, each one of the three largest corpus
//       photos enlarged by point sampling; kept when they are there already
//   bench_memory --run DIR OUT JOBS LIMIT
//       thumbnails at rate 50 of the 16 photos into OUT on JOBS workers under
//       a budget of LIMIT (as kelvaro-batch --memory-limit takes it); prints
//       the time taken
//   bench_memory --thumbnail SRC DEST RATE
//       one thumbnail at that rate under the default budget

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <string>

#include "BenchSupport.h"
#include "cli/BatchArguments.h"
#include "engine/Batch.h"
#include "engine/ThumbnailWriter.h"
#include "platform/imaging/JpegPictureIo.h"
#include "platform/system/MachineMemory.h"
#include "tests/imaging/JpegFixtures.h"

namespace {

namespace fs = std::filesystem;
using namespace kelvaro;

const fs::path kCorpus = KELVARO_CORPUS_DIR;
const auto& kSources = bench::kSourcePhotos;
constexpr int kPhotos = 16;
constexpr int kWidth = 7360, kHeight = 4912;

using bench::NullLog;
using bench::NullProgress;

std::string PhotoName(int i) { return "photo" + std::to_string(i) + ".jpg"; }

void MakePhotos(const fs::path& dir) {
  fs::create_directories(dir);
  for (int s = 0; s < 3; ++s) {
    bool missing = false;
    for (int i = s; i < kPhotos; i += 3) missing |= !fs::exists(dir / PhotoName(i));
    if (!missing) continue;
    const Raster photo =
        testing::ReferenceDecode(testing::ReadFile((kCorpus / "photos" / kSources[s]).string()));
    for (int i = s; i < kPhotos; i += 3) {
      if (fs::exists(dir / PhotoName(i))) continue;
      testing::FixtureParams params;
      params.width = kWidth;
      params.height = kHeight;
      params.quality = 90;
      params.progressive = true;
      // Shifted per copy, so that no two photos are the same file.
      const int shift = i / 3 * 7;
      params.pixel = [&photo, shift](int x, int y, std::uint8_t* out) {
        const int sx = static_cast<int>((static_cast<long>(x) + shift) % kWidth * photo.width() / kWidth);
        const int sy = static_cast<int>(static_cast<long>(y) * photo.height() / kHeight);
        const std::uint8_t* p = photo.row(sy) + 3 * sx;
        out[0] = p[2];
        out[1] = p[1];
        out[2] = p[0];
      };
      testing::WriteFile((dir / PhotoName(i)).string(), testing::MakeJpeg(params));
    }
  }
}

int Run(const fs::path& dir, const fs::path& out, unsigned jobs, const std::string& limit) {
  const std::uint64_t bytes = cli::ParseMemorySize(limit);
  if (bytes == 0) {
    std::cerr << "bench_memory: bad limit " << limit << "\n";
    return 2;
  }
  fs::create_directories(out);
  std::vector<PathPair> items;
  for (int i = 0; i < kPhotos; ++i)
    items.push_back({(dir / PhotoName(i)).string(), (out / PhotoName(i)).string()});
  JpegPictureIo io;
  NullLog log;
  NullProgress progress;
  MemoryBudget budget(bytes);
  BatchOptions options;
  options.jobs = jobs;
  options.budget = &budget;
  const auto start = std::chrono::steady_clock::now();
  RunThumbnails(items, {SizeRule::ByRate, 50, 0, 0}, io, log, progress, options);
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                      std::chrono::steady_clock::now() - start).count();
  std::cout << kPhotos << " photos, " << jobs << " jobs, budget " << limit << ": " << ms << " ms\n";
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  kelvaro::ReturnLargeBuffersToTheSystem();
  try {
    if (argc == 3 && std::strcmp(argv[1], "--make-photos") == 0) {
      MakePhotos(argv[2]);
      return 0;
    }
    if (argc == 6 && std::strcmp(argv[1], "--run") == 0)
      return Run(argv[2], argv[3], static_cast<unsigned>(std::stoul(argv[4])), argv[5]);
    if (argc == 5 && std::strcmp(argv[1], "--thumbnail") == 0) {
      JpegPictureIo io;
      NullLog log;
      MemoryBudget budget(DefaultMemoryBudget());
      MakeThumbnail(io, log, argv[2], argv[3], {SizeRule::ByRate, std::stoi(argv[4]), 0, 0}, &budget);
      return 0;
    }
  } catch (const std::exception& e) {
    std::cerr << "bench_memory: " << e.what() << "\n";
    return 1;
  }
  std::cerr << "usage: bench_memory --make-photos DIR | --run DIR OUT JOBS LIMIT | "
               "--thumbnail SRC DEST RATE\n";
  return 2;
}
