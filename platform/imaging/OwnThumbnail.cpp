#include "OwnThumbnail.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "JpegEncoder.h"

namespace kelvaro {

namespace {

// The header of a thumbnail as the encoder writes it, and where in it the
// frame's height and width stand (the only bytes that vary).
struct ExpectedHeader {
  std::vector<std::uint8_t> bytes;
  std::size_t sizeAt = 0;  // height (2 bytes), then width (2 bytes)
};

// Taken from the encoder itself, so that it stays what the writer writes: the
// file of a 1 x 1 picture up to the end of its scan header.
ExpectedHeader MakeExpectedHeader() {
  ExpectedHeader header;
  const std::vector<std::uint8_t> file = jpeg::Encode(Raster(1, 1));
  std::size_t at = 2;  // after SOI
  while (at + 4 <= file.size() && file[at] == 0xFF) {
    const std::uint8_t marker = file[at + 1];
    const std::size_t length = static_cast<std::size_t>(file[at + 2]) << 8 | file[at + 3];
    if (marker == 0xC0) header.sizeAt = at + 5;  // after the length and the precision
    at += 2 + length;
    if (marker == 0xDA) {
      header.bytes.assign(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(at));
      break;
    }
  }
  return header;
}

const ExpectedHeader& Expected() {
  static const ExpectedHeader header = MakeExpectedHeader();
  return header;
}

}  // namespace

std::size_t OwnThumbnailHeaderSize() { return Expected().bytes.size(); }

bool IsOwnThumbnailHeader(const std::uint8_t* bytes, std::size_t size) {
  const ExpectedHeader& expected = Expected();
  const std::size_t n = expected.bytes.size();
  if (n == 0 || expected.sizeAt == 0 || size < n) return false;
  for (std::size_t i = 0; i < n; ++i) {
    if (i >= expected.sizeAt && i < expected.sizeAt + 4) continue;
    if (bytes[i] != expected.bytes[i]) return false;
  }
  // The writer never makes a picture with an empty side.
  const std::uint8_t* size4 = bytes + expected.sizeAt;
  return (size4[0] | size4[1]) != 0 && (size4[2] | size4[3]) != 0;
}

bool IsOwnThumbnailFile(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st {};
  std::vector<std::uint8_t> bytes(OwnThumbnailHeaderSize());
  std::size_t used = 0;
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
    while (used < bytes.size()) {
      const ssize_t n = ::read(fd, bytes.data() + used, bytes.size() - used);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      used += static_cast<std::size_t>(n);
    }
  }
  ::close(fd);
  return IsOwnThumbnailHeader(bytes.data(), used);
}

}  // namespace kelvaro
