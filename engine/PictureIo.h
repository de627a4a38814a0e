#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Raster.h"

namespace kelvaro {

// A loaded JPEG file: the whole file in memory and its header facts. Pixels
// are decoded on the first draw. Errors are thrown as Error.
class SourcePicture {
 public:
  virtual ~SourcePicture() = default;
  virtual int width() const = 0;
  virtual int height() const = 0;
  virtual bool grey() const = 0;
  // Decodes if needed and point-samples the picture so that it exactly fills
  // the whole target raster (see Sampling.h).
  virtual void draw(Raster& target) = 0;
  // As draw, for a picture that is drawn only this once: nothing is kept for
  // later draws (no second copy of a picture decoded at its own size).
  virtual void drawOnce(Raster& target) { draw(target); }
  // The most memory drawing into a new width x height raster takes, in bytes,
  // estimated from the headers: the file's bytes, the decoder's buffers and
  // the target raster itself.
  virtual std::uint64_t memoryNeed(int width, int height) const {
    return RasterBytes(width, height);
  }
};

// A destination file, created (empty) before anything is encoded.
class OutputFile {
 public:
  virtual ~OutputFile() = default;
  // Writes the bytes in one piece and closes; "Stream write error" when short.
  virtual void write(const std::vector<std::uint8_t>& bytes) = 0;
};

// Picture and file operations the thumbnail writer needs. Implementations
// must allow load() and encode() to run on several threads at once.
class PictureIo {
 public:
  virtual ~PictureIo() = default;
  // "Cannot open file \"%s\". %s", or "JPEG error #%d" from the headers.
  virtual std::unique_ptr<SourcePicture> load(const std::string& path) = 0;
  // A baseline JFIF file of quality 90, built in memory.
  virtual std::vector<std::uint8_t> encode(const Raster& raster) = 0;
  // Creates or replaces the file; "Cannot create file \"%s\". %s".
  virtual std::unique_ptr<OutputFile> create(const std::string& path) = 0;
};

}  // namespace kelvaro
