// libFuzzer target: the EXIF orientation reader on arbitrary files, and on
// arbitrary EXIF payloads put into an APP1 segment of an otherwise plain
// file, so that most inputs reach the TIFF structure. The answer is always an
// orientation (1 to 8); AddressSanitizer sees any read past the bytes given.

#include <cstdint>
#include <vector>

#include "platform/imaging/Exif.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const int whole = kelvaro::ExifOrientation(data, size);
  if (whole < 1 || whole > 8) __builtin_trap();

  if (size + 8 > 0xFFFF) return 0;
  const std::size_t length = size + 8;  // the length field, "Exif\0\0" and the payload
  std::vector<std::uint8_t> file = {0xFF, 0xD8, 0xFF, 0xE1, std::uint8_t(length >> 8), std::uint8_t(length),
                                    'E', 'x', 'i', 'f', 0, 0};
  file.insert(file.end(), data, data + size);
  file.insert(file.end(), {0xFF, 0xDA, 0x00, 0x02});
  // Exactly the bytes of the file, so that a read past its end is seen.
  std::vector<std::uint8_t> exact(file);
  exact.shrink_to_fit();
  const int wrapped = kelvaro::ExifOrientation(exact.data(), exact.size());
  if (wrapped < 1 || wrapped > 8) __builtin_trap();
  return 0;
}
