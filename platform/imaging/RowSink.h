#pragma once

#include <cstdint>
#include <vector>

namespace kelvaro::jpeg {

// Where the sampled rows of a target go, top to bottom.
class RowSink {
 public:
  virtual ~RowSink() = default;
  // Pixels in red, green, blue order rather than the raster's blue, green, red.
  virtual bool rgb() const = 0;
  // Space for the next row.
  virtual std::uint8_t* nextRow() = 0;
  // The row from nextRow is filled.
  virtual void rowDone() = 0;
  // The next row is the same as the one before (an enlargement).
  virtual void repeatRow() = 0;
  // The colour profile the rows are in, for a sink that writes a file; given
  // before the first row. Others have no use for it.
  virtual void keepIccProfile(const std::vector<std::uint8_t>&) {}
};

}  // namespace kelvaro::jpeg
