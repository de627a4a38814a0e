#include "PictureIo.h"

#include <filesystem>

namespace kelvaro {

std::string PictureIo::identity(const std::string& path) {
  return std::filesystem::path(path).lexically_normal().string();
}

}  // namespace kelvaro
