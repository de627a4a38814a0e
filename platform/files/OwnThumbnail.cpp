#include "OwnThumbnail.h"

#include <sys/xattr.h>

#include <cstdio>
#include <cstring>

namespace kelvaro {

const char kOwnThumbnailMark[] = "user.kelvaro.thumbnail";

namespace {

// The mark's value for a file as a look at it saw it: a version, then its
// inode, size and modification time, in text that getfattr shows readably.
// The device is left out: its number may change when a disk is mounted again.
struct MarkText {
  char text[96];
  int size;
};

MarkText MarkOf(const struct stat& st) {
  MarkText mark{};
  mark.size = std::snprintf(mark.text, sizeof mark.text, "1 %llu %lld %lld.%09ld",
                            static_cast<unsigned long long>(st.st_ino), static_cast<long long>(st.st_size),
                            static_cast<long long>(st.st_mtim.tv_sec), static_cast<long>(st.st_mtim.tv_nsec));
  return mark;
}

// Whether an attribute's value (size bytes, or -1 when there was none) is the
// mark of the file that st saw.
bool Fits(const char* value, ssize_t size, const struct stat& st) {
  if (!S_ISREG(st.st_mode) || size < 0) return false;
  const MarkText expected = MarkOf(st);
  return size == expected.size && std::memcmp(value, expected.text, static_cast<std::size_t>(size)) == 0;
}

}  // namespace

bool MarkOwnThumbnail(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return false;
  const MarkText mark = MarkOf(st);
  return ::fsetxattr(fd, kOwnThumbnailMark, mark.text, static_cast<std::size_t>(mark.size), 0) == 0;
}

bool IsOwnThumbnail(int fd) {
  struct stat st {};
  char value[96];
  if (::fstat(fd, &st) != 0) return false;
  return Fits(value, ::fgetxattr(fd, kOwnThumbnailMark, value, sizeof value), st);
}

bool IsOwnThumbnailFile(const std::string& path, struct stat* seen) {
  struct stat st {};
  char value[96];
  if (::lstat(path.c_str(), &st) != 0) return false;
  if (seen) *seen = st;
  // Should another file take the name between the two looks, its mark names
  // its own inode: it is judged not ours, never the other way round.
  return S_ISREG(st.st_mode) && Fits(value, ::lgetxattr(path.c_str(), kOwnThumbnailMark, value, sizeof value), st);
}

}  // namespace kelvaro
