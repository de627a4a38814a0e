/*
 * Supplies the default behaviour of pictures and the file layer, built on the virtual calls that
 * implementations provide. The encoding defaults draw into a whole raster, turned or not, and pass
 * it to Encode, so draw errors are thrown while encoder errors are returned in the result.
 */
#include "PictureIo.h"

#include <filesystem>

#include "Orientation.h"

namespace kelvaro {

void DrawTurned(SourcePicture& source, int orientation, Raster& target) {
  const int W = source.width(), H = source.height();
  // Orientation 1, unknown values and empty pictures are drawn directly, without the intermediate
  // raster.
  if (orientation < 2 || orientation > 8 || W <= 0 || H <= 0) {
    source.draw(target);
    return;
  }
  Raster stored(W, H);
  source.drawOnce(stored);
  SampleTurned(stored, orientation, target);
}

void PictureIo::limitMemory(const MemoryLimits& limits) {
  SetRasterLimit(static_cast<std::size_t>(limits.raster));
}

namespace {

// The drawn raster encoded, or the encoder's error kept.
EncodedThumbnail Encode(PictureIo& io, const Raster& raster) {
  EncodedThumbnail result;
  try {
    result.bytes = io.encode(raster);
  } catch (...) {
    result.error = std::current_exception();
  }
  return result;
}

}  // namespace

EncodedThumbnail SourcePicture::drawEncoded(int w, int h, PictureIo& io) {
  Raster raster(w, h);
  drawOnce(raster);
  return Encode(io, raster);
}

std::unique_ptr<SourcePicture> PictureIo::loadWatching(const std::string& path,
                                                       const std::atomic<bool>* stop, bool headerOnly) {
  std::unique_ptr<SourcePicture> picture = headerOnly ? loadHeader(path) : load(path);
  // Set only after the load has returned, so a stop during it is first seen by a draw.
  picture->setStop(stop);
  return picture;
}

EncodedThumbnail SourcePicture::drawEncodedTurned(int orientation, int w, int h, PictureIo& io) {
  Raster raster(w, h);
  DrawTurned(*this, orientation, raster);
  return Encode(io, raster);
}

// memoryNeed already counts the stored-size raster; the turned one is added because both exist
// while sampling.
std::uint64_t SourcePicture::memoryNeedTurned(int, int w, int h) const {
  // DrawTurned decodes the picture whole into a raster of its stored size.
  return memoryNeed(width(), height()) + RasterBytes(w, h);
}

std::string PictureIo::identity(const std::string& path) {
  // Purely textual: "a/./b/../c" gives "a/c", and links are not followed.
  return std::filesystem::path(path).lexically_normal().string();
}

bool PictureIo::replacedWithoutTrash(const std::string&) { return false; }

}  // namespace kelvaro
