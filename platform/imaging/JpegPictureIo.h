#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/PictureIo.h"

namespace kelvaro {

// PictureIo over libjpeg (version-62 interface) and POSIX files. An instance
// holds no state: any number of threads may use one at once. The limits
// limitMemory sets are the process's, shared by every instance and every
// picture loaded after.
class JpegPictureIo : public PictureIo {
 public:
  std::unique_ptr<SourcePicture> load(const std::string& path) override;
  std::unique_ptr<SourcePicture> loadWatching(const std::string& path, const std::atomic<bool>* stop,
                                              bool headerOnly) override;
  std::vector<std::uint8_t> encode(const Raster& raster) override;
  std::unique_ptr<OutputFile> create(const std::string& path, const CreateOptions& options) override;
  std::string identity(const std::string& path) override;
  bool replacedWithoutTrash(const std::string& path) override;
  // The raster's limit, and libjpeg's for one picture, for the whole process.
  void limitMemory(const MemoryLimits& limits) override;

  // The picture of bytes already in memory (load without the file).
  static std::unique_ptr<SourcePicture> FromBytes(std::vector<std::uint8_t> bytes);
};

}  // namespace kelvaro
