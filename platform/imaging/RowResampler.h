#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "RowSink.h"
#include "engine/ThumbnailStyle.h"

namespace kelvaro::jpeg {

// The taps of a one-dimensional resampling of n source pixels into m: target
// pixel i is the sum over its count[i] source pixels from first[i] of
// weight times pixel, the weights of each target pixel adding up to 1.
struct ResampleTaps {
  std::vector<int> first;
  std::vector<int> count;
  std::vector<float> weights;  // count[i] of them for each i, in order
  std::vector<std::size_t> offset;  // of each target pixel's weights
  int widest = 0;  // the largest count

  // Box: the overlap of each source pixel with the target pixel's area.
  // Lanczos3: the 3-lobe kernel, stretched by the reduction so that every
  // source pixel counts; source pixels beyond the edges are left out and the
  // weights made to add up to 1 again.
  ResampleTaps(Filter filter, int n, int m);
};

// Resamples a W x H source into a w x h target with a separable filter (box
// or Lanczos 3) as its rows come, top to bottom, and gives the target's rows
// to the sink as soon as the source rows they take are in: horizontally each
// source row as it comes, then added, weighted, into every open target row
// that takes it. Only the target rows a source row reaches at once are held,
// however many source rows one target row takes (a thin thumbnail of a tall
// picture). Sources of 1 (grey, written as grey pixels), 3 (RGB) or 4
// components (CMYK stored inverted, as the sampler takes it).
class RowResampler {
 public:
  RowResampler(Filter filter, int components, int W, int H, int w, int h, RowSink& sink);

  // Source row sy, W pixels of the components, given for every sy in order.
  void take(int sy, const std::uint8_t* row);

  // The memory a resampler of these sizes holds.
  static std::uint64_t Bytes(Filter filter, int components, int W, int H, int w, int h);

 private:
  // The most target rows open at once: taking a source row and not yet given.
  static int MostOpen(const ResampleTaps& down, int H);
  void resampleRow(const std::uint8_t* row, float* out) const;
  void emitRow();

  const int components_;  // of the source rows
  const int channels_;    // worked on: 1 for grey, 3 for colour
  const int h_;
  RowSink& sink_;
  const bool rgb_;
  const ResampleTaps across_, down_;
  const int open_;  // MostOpen
  std::vector<float> sums_;  // open_ target rows of w x channels, row ty at ty % open_
  std::vector<std::uint8_t> colour_;  // a CMYK row as RGB
  std::vector<float> acrossRow_;  // the source row resampled horizontally
  int ty_ = 0;  // the next target row to give
  int opened_ = 0;  // the target rows that have taken a source row
};

}  // namespace kelvaro::jpeg
