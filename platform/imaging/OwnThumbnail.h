#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace kelvaro {

// Tells this program's thumbnails from every other file by their first bytes:
// the header the encoder always writes (SOI, the JFIF 1.01 segment with no
// density and no embedded picture, the two quality-90 tables, a baseline
// 4:2:0 frame of three components, the four standard Huffman tables, the scan
// header) with nothing in between, for any picture size. Files made by
// earlier runs, on any file system, are recognised the same way. A camera's
// photo (an EXIF segment) or another program's file differs in some byte.

// How many bytes from the start of a file the test needs (a few hundred).
std::size_t OwnThumbnailHeaderSize();

// Whether the bytes begin with that header.
bool IsOwnThumbnailHeader(const std::uint8_t* bytes, std::size_t size);

// Whether the regular file at path is one of ours. Reads only the header;
// neither follows a link nor waits on a FIFO. False when it cannot be read.
bool IsOwnThumbnailFile(const std::string& path);

}  // namespace kelvaro
