#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "GreyDither.h"
#include "RowSink.h"

namespace kelvaro::jpeg {

// What sampling a decoded row needs to know of the decompressor, taken once
// before the first row: a decoding thread may read further markers meanwhile.
struct RowFormat {
  int components;
};

// Dithers the handed-over rows when grey and point-samples the target's rows
// out of them into the sink, top to bottom: the source is W x H, the target
// w x h. Greyscale (1 component), colour (3) and CMYK stored inverted (4);
// other counts throw JpegError when a row is sampled.
class RowSampler {
 public:
  RowSampler(const RowFormat& format, int W, int H, int w, int h, RowSink& sink);

  // Whether take must see every source row (the dither does), not only the
  // sampled ones.
  bool everyRow() const { return dither_.has_value(); }

  // Source row sy, W pixels of the format's components, given top to bottom.
  // Grey rows are dithered in place.
  void take(int sy, std::uint8_t* row);

 private:
  const RowFormat format_;
  const int H_, h_;
  RowSink& sink_;
  const bool rgb_;
  std::vector<std::size_t> columns_;
  std::optional<GreyDither> dither_;
  std::size_t step_ = 0;  // between the sampled columns when even, else 0
  int ty_ = 0;
};

}  // namespace kelvaro::jpeg
