#pragma once

#include <cstddef>
#include <cstdint>

namespace kelvaro {

// The orientation tag (1 to 8) of the first EXIF block among the markers
// before the first scan of a JPEG file; 1 when there is none or it is not
// readable. Reads only within the given bytes, whatever they hold.
int ExifOrientation(const std::uint8_t* data, std::size_t size);

// Whether the contents of an APP1 segment are an EXIF block ("Exif\0\0"
// then TIFF), and the orientation tag it holds (1 when none or unreadable).
bool IsExifBlock(const std::uint8_t* payload, std::size_t size);
int ExifBlockOrientation(const std::uint8_t* payload, std::size_t size);

}  // namespace kelvaro
