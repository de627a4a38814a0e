#include "Exif.h"

#include <cstring>

namespace kelvaro {

namespace {

// The orientation in a TIFF structure (the EXIF block after "Exif\0\0").
int TiffOrientation(const std::uint8_t* tiff, std::size_t size) {
  if (size < 8) return 1;
  bool big;
  if (tiff[0] == 'I' && tiff[1] == 'I') big = false;
  else if (tiff[0] == 'M' && tiff[1] == 'M') big = true;
  else return 1;
  auto u16 = [&](std::size_t at) -> unsigned {
    return big ? (tiff[at] << 8) | tiff[at + 1] : tiff[at] | (tiff[at + 1] << 8);
  };
  auto u32 = [&](std::size_t at) -> std::uint32_t {
    return big ? (std::uint32_t(u16(at)) << 16) | u16(at + 2) : u16(at) | (std::uint32_t(u16(at + 2)) << 16);
  };
  if (u16(2) != 42) return 1;
  const std::uint32_t ifd = u32(4);
  if (ifd > size - 2) return 1;
  const unsigned count = u16(ifd);
  for (unsigned i = 0; i < count; ++i) {
    const std::size_t entry = ifd + 2 + std::size_t(i) * 12;
    if (entry + 12 > size) return 1;
    if (u16(entry) != 0x0112) continue;
    // Count 1, its value at the start of the value field: a SHORT as the
    // standard has it, or a LONG or SLONG as some writers store it (and other
    // readers take). Other types are not trusted.
    if (u32(entry + 4) != 1) return 1;
    const unsigned type = u16(entry + 2);
    std::uint32_t value;
    if (type == 3) value = u16(entry + 8);
    else if (type == 4 || type == 9) value = u32(entry + 8);
    else return 1;
    return value >= 1 && value <= 8 ? static_cast<int>(value) : 1;
  }
  return 1;
}

}  // namespace

bool IsExifBlock(const std::uint8_t* payload, std::size_t size) {
  return size >= 6 && std::memcmp(payload, "Exif\0\0", 6) == 0;
}

int ExifBlockOrientation(const std::uint8_t* payload, std::size_t size) {
  return IsExifBlock(payload, size) ? TiffOrientation(payload + 6, size - 6) : 1;
}

int ExifOrientation(const std::uint8_t* data, std::size_t size) {
  if (size < 4 || data[0] != 0xFF || data[1] != 0xD8) return 1;
  std::size_t at = 2;
  while (at + 4 <= size) {
    if (data[at] != 0xFF) return 1;
    const std::uint8_t marker = data[at + 1];
    if (marker == 0xFF) {  // fill byte
      ++at;
      continue;
    }
    if (marker == 0xDA || marker == 0xD9) return 1;  // first scan, or the end
    if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {
      at += 2;
      continue;
    }
    const std::size_t length = (std::size_t(data[at + 2]) << 8) | data[at + 3];
    if (length < 2 || at + 2 + length > size) return 1;
    const std::uint8_t* payload = data + at + 4;
    const std::size_t payloadSize = length - 2;
    if (marker == 0xE1 && IsExifBlock(payload, payloadSize))
      return ExifBlockOrientation(payload, payloadSize);
    at += 2 + length;
  }
  return 1;
}

}  // namespace kelvaro
