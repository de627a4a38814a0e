#pragma once

#include <cstdint>
#include <vector>

#include "engine/Raster.h"

namespace kelvaro::jpeg {

// A baseline JFIF 1.01 file of quality 90 (float DCT, 4:2:0, standard Huffman
// tables, no restart interval, nothing else written), built in memory.
// Throws JpegError, or std::bad_alloc when the output cannot grow.
std::vector<std::uint8_t> Encode(const Raster& raster);

}  // namespace kelvaro::jpeg
