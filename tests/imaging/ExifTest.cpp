// The EXIF orientation reader on well-formed and hostile marker segments.
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/imaging/Exif.h"

namespace kelvaro {
namespace {

using Bytes = std::vector<std::uint8_t>;

// SOI, the given segments, then a start of scan.
Bytes File(const std::vector<Bytes>& segments) {
  Bytes b = {0xFF, 0xD8};
  for (const Bytes& s : segments) b.insert(b.end(), s.begin(), s.end());
  b.insert(b.end(), {0xFF, 0xDA, 0x00, 0x02});
  return b;
}

Bytes Segment(std::uint8_t marker, const Bytes& payload) {
  const std::size_t length = payload.size() + 2;
  Bytes b = {0xFF, marker, std::uint8_t(length >> 8), std::uint8_t(length)};
  b.insert(b.end(), payload.begin(), payload.end());
  return b;
}

// An Exif payload in little-endian order with IFD0 at `ifd` holding one entry.
Bytes Exif(std::uint16_t tag, std::uint16_t type, std::uint32_t count, std::uint16_t value,
           std::uint32_t ifd = 8) {
  Bytes b = {'E', 'x', 'i', 'f', 0, 0, 'I', 'I', 42, 0};
  for (int i = 0; i < 4; ++i) b.push_back(std::uint8_t(ifd >> (8 * i)));
  b.insert(b.end(), {1, 0, std::uint8_t(tag), std::uint8_t(tag >> 8), std::uint8_t(type),
                     std::uint8_t(type >> 8)});
  for (int i = 0; i < 4; ++i) b.push_back(std::uint8_t(count >> (8 * i)));
  b.insert(b.end(), {std::uint8_t(value), std::uint8_t(value >> 8), 0, 0, 0, 0, 0, 0});
  return b;
}

TEST(ExifOrientation, ReadsTheTagAndIgnoresWhatItCannotTrust) {
  const Bytes app0 = Segment(0xE0, {'J', 'F', 'I', 'F', 0, 1, 1, 0, 0, 1, 0, 1, 0, 0});
  const Bytes six = Segment(0xE1, Exif(0x0112, 3, 1, 6));
  Bytes truncated = File({six});
  truncated.resize(truncated.size() - 12);
  Bytes afterScan = File({});
  afterScan.insert(afterScan.end(), six.begin(), six.end());
  struct Case {
    const char* name;
    Bytes file;
    int orientation;
  };
  const Case cases[] = {
      {"after a JFIF segment", File({app0, six}), 6},
      {"the first Exif block counts", File({six, Segment(0xE1, Exif(0x0112, 3, 1, 3))}), 6},
      {"fill bytes before a marker", [&] { Bytes b = File({six}); b.insert(b.begin() + 2, 0xFF); return b; }(), 6},
      {"no Exif block", File({app0}), 1},
      {"another tag", File({Segment(0xE1, Exif(0x0110, 3, 1, 6))}), 1},
      {"not a SHORT", File({Segment(0xE1, Exif(0x0112, 4, 1, 6))}), 1},
      {"value 9", File({Segment(0xE1, Exif(0x0112, 3, 1, 9))}), 1},
      {"value 0", File({Segment(0xE1, Exif(0x0112, 3, 1, 0))}), 1},
      {"IFD offset past the end", File({Segment(0xE1, Exif(0x0112, 3, 1, 6, 0xFFFFFFF0u))}), 1},
      {"segment longer than the file", truncated, 1},
      {"an Exif block after the scan", afterScan, 1},
      {"not a JPEG file", Bytes{'I', 'I', 42, 0, 8, 0, 0, 0}, 1},
      {"empty", Bytes{}, 1},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ExifOrientation(c.file.data(), c.file.size()), c.orientation) << c.name;
}

}  // namespace
}  // namespace kelvaro
