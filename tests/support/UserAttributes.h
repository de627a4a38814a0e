#pragma once

// Whether a folder's file system keeps user extended attributes, where this
// program keeps the mark of its thumbnails. A tmpfs before Linux 6.6 and
// vfat keep none: tests of the mark report a skip there.

#include <sys/xattr.h>
#include <unistd.h>

#include <fstream>
#include <string>

namespace kelvaro::testing {

inline bool KeepsUserAttributes(const std::string& folder) {
  const std::string probe = folder + "/.kelvaro-attribute-probe";
  std::ofstream(probe).put('x');
  const bool kept = ::setxattr(probe.c_str(), "user.kelvaro.probe", "1", 1, 0) == 0;
  ::unlink(probe.c_str());
  return kept;
}

}  // namespace kelvaro::testing
