// libFuzzer target: arbitrary bytes through load, a first draw into a small
// raster and the whole thumbnail (draw, encode, write to memory), also with
// the embedded colour profile kept or converted. Library and file errors are
// expected; anything else escaping is a finding, and so is a streaming draw
// that differs from a full decode.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "engine/Error.h"
#include "engine/ThumbnailWriter.h"
#include "platform/imaging/Exif.h"
#include "platform/imaging/JpegPictureIo.h"
#include "tests/imaging/JpegFixtures.h"

namespace {

using namespace kelvaro;

// Pictures larger than this are loaded but not decoded: a few hundred bytes
// can declare 65500 x 65500, whose decoding takes minutes without finding more.
constexpr long long kMaxDecodedPixels = 16'000'000;
constexpr long long kMaxComparedPixels = 2'000'000;

class MemoryOutput : public OutputFile {
 public:
  void write(const std::vector<std::uint8_t>& bytes) override { written = bytes.size(); }
  kelvaro::Committed commit() override { return {}; }
  void abandon() noexcept override {}
  std::size_t written = 0;
};

// The real picture operations, with the source taken from memory and the
// destination kept in memory.
class InMemoryIo : public PictureIo {
 public:
  explicit InMemoryIo(const std::vector<std::uint8_t>& bytes) : bytes_(bytes) {}
  std::unique_ptr<SourcePicture> load(const std::string&) override {
    return JpegPictureIo::FromBytes(bytes_);
  }
  std::vector<std::uint8_t> encode(const Raster& raster) override { return real_.encode(raster); }
  std::unique_ptr<OutputFile> create(const std::string&, const CreateOptions&) override {
    return std::make_unique<MemoryOutput>();
  }

 private:
  const std::vector<std::uint8_t>& bytes_;
  JpegPictureIo real_;
};

class NullLog : public Log {
 public:
  void clear() override {}
  void append(const std::string&) override {}
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::vector<std::uint8_t> bytes(data, data + size);
  // The EXIF reader sees every input, also those whose header fails.
  const int orientation = ExifOrientation(data, size);
  if (orientation < 1 || orientation > 8) __builtin_trap();
  try {
    std::unique_ptr<SourcePicture> picture = JpegPictureIo::FromBytes(bytes);
    const long long area = static_cast<long long>(picture->width()) * picture->height();
    if (area > kMaxDecodedPixels) return 0;
    Raster small(std::clamp(picture->width(), 1, 48), std::clamp(picture->height(), 1, 48));
    picture->draw(small);
    // Differential check: the streaming draw (which skips rows where it
    // can) must give exactly what decoding everything and sampling gives.
    if (area <= kMaxComparedPixels) {
      const Raster full = testing::ReferenceDecode(bytes);
      const int w = full.width() / 3 + 1, h = full.height() / 5 + 1;
      Raster streamed(w, h);
      JpegPictureIo::FromBytes(bytes)->draw(streamed);
      if (streamed.bytes() != testing::SampleRaster(full, w, h).bytes()) __builtin_trap();
    }
  } catch (const Error&) {
  } catch (const std::bad_alloc&) {
  }
  try {
    InMemoryIo io(bytes);
    NullLog log;
    // Fits into 100 x 100: the raster stays small whatever the header says.
    MakeThumbnail(io, log, "src.jpg", "dest.jpg", {SizeRule::FitLongerSide, 0, 100, 100});
  } catch (const Error&) {
  } catch (const std::bad_alloc&) {
  }
  if (size == 0) return 0;
  try {
    // An embedded colour profile kept or converted: the last byte chooses.
    InMemoryIo io(bytes);
    NullLog log;
    ThumbnailStyle style;
    style.icc = data[size - 1] & 1 ? IccMode::Srgb : IccMode::Keep;
    MakeThumbnail(io, log, "src.jpg", "dest.jpg", {SizeRule::FitLongerSide, 0, 100, 100}, nullptr, false, style);
  } catch (const Error&) {
  } catch (const std::bad_alloc&) {
  }
  return 0;
}
