// Thumbnails of large photos against a full decode with the same settings.
//
//   bench_thumbnail [benchmark flags]   runs the benchmarks
//   bench_thumbnail --make-photos DIR   writes the bench photos and exits
//   bench_thumbnail --thumbnail SRC DEST  one thumbnail at rate 50 (for peak memory)
//
// The photos: photo12.jpg is the corpus' 4000 x 3000 phone photo as it is
// (baseline 4:2:0); photo24.jpg is that photo tiled twice side by side,
// 8000 x 3000, re-encoded at quality 92, 4:2:0, baseline. They are made into
// $TMPDIR/kelvaro-bench-thumbnail unless they are there already.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iostream>

#include "BenchSupport.h"
#include "engine/ThumbnailWriter.h"
#include "platform/imaging/JpegDecoder.h"
#include "platform/imaging/JpegPictureIo.h"
#include "platform/system/MachineMemory.h"
#include "tests/imaging/JpegFixtures.h"

namespace {

namespace fs = std::filesystem;
using namespace kelvaro;

const fs::path kCorpus = KELVARO_CORPUS_DIR;

using bench::NullLog;

void MakePhotos(const fs::path& dir) {
  fs::create_directories(dir);
  const fs::path source = kCorpus / "photos" / "forensics_IMG_20200124_231153.jpg";
  if (!fs::exists(dir / "photo12.jpg")) fs::copy_file(source, dir / "photo12.jpg");
  if (!fs::exists(dir / "photo24.jpg")) {
    const Raster photo = testing::ReferenceDecode(testing::ReadFile(source.string()));
    testing::FixtureParams params;
    params.width = photo.width() * 2;
    params.height = photo.height();
    params.quality = 92;
    params.pixel = [&photo](int x, int y, std::uint8_t* s) {
      const std::uint8_t* p = photo.row(y) + 3 * (x % photo.width());
      s[0] = p[2];
      s[1] = p[1];
      s[2] = p[0];
    };
    testing::WriteFile((dir / "photo24.jpg").string(), testing::MakeJpeg(params));
  }
}

fs::path PhotoDir() {
  const char* tmp = std::getenv("TMPDIR");
  return fs::path(tmp ? tmp : "/tmp") / "kelvaro-bench-thumbnail";
}

void Thumbnail(benchmark::State& state, const char* name, ThumbnailRequest request) {
  const fs::path dir = PhotoDir();
  MakePhotos(dir);
  JpegPictureIo io;
  NullLog log;
  const std::string src = (dir / name).string(), dest = (dir / "out.jpg").string();
  for (auto _ : state) MakeThumbnail(io, log, src, dest, request);
}

// Writing one thumbnail file of the given size over the previous one: a
// temporary file beside it, written, closed and renamed over the name.
void WriteFile(benchmark::State& state) {
  const fs::path dir = PhotoDir();
  fs::create_directories(dir);
  const std::string dest = (dir / "written.jpg").string();
  const std::vector<std::uint8_t> bytes(static_cast<std::size_t>(state.range(0)), 0x5a);
  JpegPictureIo io;
  for (auto _ : state) {
    std::unique_ptr<OutputFile> file = io.create(dest, {});
    file->write(bytes);
    file->commit();
  }
  fs::remove(dest);
}

// Every row decoded with the program's settings into one scratch row, as
// djpeg does into /dev/null; the file read from disk each time.
void FullDecode(benchmark::State& state, const char* name) {
  const fs::path dir = PhotoDir();
  MakePhotos(dir);
  const std::string src = (dir / name).string();
  for (auto _ : state) {
    const std::vector<std::uint8_t> bytes = testing::ReadFile(src);
    jpeg::Decoder decoder(bytes.data(), bytes.size());
    decoder.readHeader();
    decoder.configure();
    decoder.start();
    std::vector<std::uint8_t> row(decoder.info().output_width * decoder.info().output_components);
    std::uint8_t* rowPtr = row.data();
    while (decoder.info().output_scanline < decoder.info().output_height) decoder.readRows(&rowPtr, 1);
    decoder.finish();
    benchmark::DoNotOptimize(row.data());
  }
}

BENCHMARK(WriteFile)->Arg(50 << 10)->Arg(2 << 20)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(FullDecode, photo12, "photo12.jpg")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Thumbnail, photo12_rate50, "photo12.jpg", ThumbnailRequest{SizeRule::ByRate, 50, 0, 0})
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Thumbnail, photo12_fit200, "photo12.jpg",
                  ThumbnailRequest{SizeRule::FitLongerSide, 0, 200, 200})
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(FullDecode, photo24, "photo24.jpg")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Thumbnail, photo24_rate50, "photo24.jpg", ThumbnailRequest{SizeRule::ByRate, 50, 0, 0})
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  // As the programs run.
  ReturnLargeBuffersToTheSystem();
  if (argc == 3 && std::strcmp(argv[1], "--make-photos") == 0) {
    MakePhotos(argv[2]);
    return 0;
  }
  if (argc == 4 && std::strcmp(argv[1], "--thumbnail") == 0) {
    JpegPictureIo io;
    NullLog log;
    MakeThumbnail(io, log, argv[2], argv[3], {SizeRule::ByRate, 50, 0, 0});
    return 0;
  }
  if (!fs::exists(kCorpus / "photos")) {
    std::cerr << "bench_thumbnail: no corpus photos in " << kCorpus << "\n";
    return 0;
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
