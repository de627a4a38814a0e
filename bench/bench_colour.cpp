// The colour conversion of --icc srgb: rows of a 24-megapixel photo's width
// (6000 pixels) converted to sRGB from an Adobe RGB, a CMYK and a grey
// profile, in megapixels a second. The profiles are Debian's free ones
// (icc-profiles-free, libgs-common).
#include <benchmark/benchmark.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/imaging/ColourProfile.h"

namespace {

using kelvaro::jpeg::SrgbConversion;

constexpr int kWidth = 6000;

void Convert(benchmark::State& state, const char* path, int components) {
  std::ifstream file(path, std::ios::binary);
  const std::vector<std::uint8_t> profile{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
  std::string problem;
  const std::unique_ptr<SrgbConversion> conversion = SrgbConversion::Make(profile, components, kWidth, problem);
  if (!conversion) {
    state.SkipWithError((std::string(path) + ": " + (profile.empty() ? "not found" : problem)).c_str());
    return;
  }
  // A row of every level, changing from pixel to pixel as a photo's do.
  std::vector<std::uint8_t> row(static_cast<std::size_t>(kWidth) * static_cast<std::size_t>(components));
  for (std::size_t i = 0; i < row.size(); ++i) row[i] = static_cast<std::uint8_t>(i * 7 + i / 13);
  const std::vector<std::uint8_t> original = row;
  for (auto _ : state) {
    state.PauseTiming();
    row = original;
    state.ResumeTiming();
    conversion->convert(row.data());
    benchmark::DoNotOptimize(row.data());
  }
  state.counters["MP/s"] = benchmark::Counter(static_cast<double>(state.iterations()) * kWidth / 1e6,
                                              benchmark::Counter::kIsRate);
}

void BM_AdobeRgbToSrgb(benchmark::State& state) {
  Convert(state, "/usr/share/color/icc/compatibleWithAdobeRGB1998.icc", 3);
}
void BM_CmykToSrgb(benchmark::State& state) { Convert(state, "/usr/share/color/icc/ghostscript/default_cmyk.icc", 4); }
void BM_GreyToSrgb(benchmark::State& state) { Convert(state, "/usr/share/color/icc/Gray-CIE_L.icc", 1); }

}  // namespace

BENCHMARK(BM_AdobeRgbToSrgb);
BENCHMARK(BM_CmykToSrgb);
BENCHMARK(BM_GreyToSrgb);
BENCHMARK_MAIN();
