/*
 * Turns source rows, fed from top to bottom, into the rows of a picture of another size. The taps
 * for both directions are worked out once, when the resampler is built; take then resamples a
 * source row across, adds it by weight into the target rows it touches, and passes finished ones
 * to the sink through emitRow. The running sums live in a ring of rows sized by MostOpen, and a
 * source row skipped, repeated or out of order would spoil them.
 */
#include "RowResampler.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include <jpeglib.h>
#include <jerror.h>

#include "JpegError.h"

namespace kelvaro::jpeg {

namespace {

constexpr double kPi = 3.14159265358979323846;

// At 0 the quotient would be 0 / 0; its limit there is 1.
double Sinc(double x) {
  if (x == 0.0) return 1.0;
  const double px = kPi * x;
  return std::sin(px) / px;
}

// Negative between 1 and 2, about -0.135 at 1.5, so a weighted sum can fall below 0 or rise above
// 255.
double Lanczos3(double x) { return std::fabs(x) < 3.0 ? Sinc(x) * Sinc(x / 3.0) : 0.0; }

// (a * b) / 255 rounded, for a, b in 0..255: CMYK stored inverted to RGB.
inline std::uint8_t Scale255(unsigned a, unsigned b) {
  // Adding 127 rounds the integer division to the nearest: 100 and 130 give 13127 / 255 = 51,
  // where 13000 / 255 would give 50.
  return static_cast<std::uint8_t>((a * b + 127) / 255);
}

inline std::uint8_t ToByte(float v) {
  // The half makes the cast, which drops the fraction, round: 77.6 becomes 78. The clamp must come
  // before the cast, as converting a float outside the byte's range is undefined.
  return static_cast<std::uint8_t>(std::clamp(v + 0.5f, 0.0f, 255.0f));
}

}  // namespace

// A box from 5 to 2 has a scale of 2.5: target 0 covers 0 to 2.5 and gets the lengths 1, 1, 0.5,
// which become the weights 0.4, 0.4, 0.2; target 1 starts at source 2 with 0.2, 0.4, 0.4.
ResampleTaps::ResampleTaps(Filter filter, int n, int m) {
  const double scale = static_cast<double>(n) / m;
  // Widened by the reduction: each target pixel reaches over 3 of its own
  // widths on either side, not 3 source pixels.
  const double stretch = std::max(scale, 1.0);
  const double support = filter == Filter::Box ? scale / 2.0 : 3.0 * stretch;
  for (int i = 0; i < m; ++i) {
    const double centre = (i + 0.5) * scale;
    // The source pixels whose centres lie within the kernel (for the box, the
    // pixels it overlaps at all).
    const double shift = filter == Filter::Box ? 0.0 : 0.5;
    // The half pixel of shift turns a bound on pixel centres into one on indices. hi is exclusive.
    const int lo = std::max(0, static_cast<int>(std::floor(centre - support + shift)));
    const int hi = std::min(n, static_cast<int>(std::ceil(centre + support - shift)));
    const std::size_t at = weights.size();
    double total = 0.0;
    for (int j = lo; j < hi; ++j) {
      double weight;
      if (filter == Filter::Box) {
        // The length of [j, j+1) within the target pixel's [left, right).
        weight = std::min(j + 1.0, centre + support) - std::max(static_cast<double>(j), centre - support);
      } else {
        weight = Lanczos3((j + 0.5 - centre) / stretch);
      }
      weights.push_back(static_cast<float>(weight));
      total += weight;
    }
    // Drop the taps of no weight at either end (a box edge on a pixel edge).
    std::size_t begin = at, end = weights.size();
    // Trimming stops at one tap, so it never empties a target pixel; start moves with begin to
    // keep naming the source pixel of the first weight.
    int start = lo;
    while (end > begin + 1 && weights[end - 1] == 0.0f) --end;
    while (end > begin + 1 && weights[begin] == 0.0f) ++begin, ++start;
    // The tail goes first: erasing the head shifts what follows, and end would no longer point at
    // the right weight.
    weights.erase(weights.begin() + static_cast<std::ptrdiff_t>(end), weights.end());
    weights.erase(weights.begin() + static_cast<std::ptrdiff_t>(at),
                  weights.begin() + static_cast<std::ptrdiff_t>(begin));
    // Dividing by the total makes up for taps cut off at the edges, so a flat area keeps its
    // value.
    for (std::size_t k = at; k < weights.size(); ++k)
      weights[k] = static_cast<float>(weights[k] / total);
    first.push_back(start);
    count.push_back(static_cast<int>(weights.size() - at));
    offset.push_back(at);
    widest = std::max(widest, count.back());
  }
}

// down_ must stay declared before open_, since MostOpen reads its taps during initialisation.
RowResampler::RowResampler(Filter filter, int components, int W, int H, int w, int h, RowSink& sink)
    : components_(components), channels_(components == 1 ? 1 : 3), h_(h), sink_(sink),
      rgb_(sink.rgb()), across_(filter, W, w), down_(filter, H, h), open_(MostOpen(down_, H)) {
  if (components != 1 && components != 3 && components != 4) throw JpegError(JERR_CONVERSION_NOTIMPL);
  const std::size_t rowFloats = static_cast<std::size_t>(w) * static_cast<std::size_t>(channels_);
  sums_.resize(rowFloats * static_cast<std::size_t>(open_));
  acrossRow_.resize(rowFloats);
  if (components == 4) colour_.resize(3 * static_cast<std::size_t>(W));
}

int RowResampler::MostOpen(const ResampleTaps& down, int H) {
  // Walks the source rows as take does: a target row opens at its first tap
  // and is given after its last.
  const int h = static_cast<int>(down.first.size());
  // most starts at 1 because it becomes the divisor in ty % open_.
  int given = 0, opened = 0, most = 1;
  for (int sy = 0; sy < H; ++sy) {
    while (opened < h && down.first[static_cast<std::size_t>(opened)] <= sy) ++opened;
    // Counted before finished rows are given, as take adds to them first. In the 5 to 2 box,
    // source row 2 ends target 0 and begins target 1, so two are open.
    most = std::max(most, opened - given);
    while (given < h && down.first[static_cast<std::size_t>(given)] + down.count[static_cast<std::size_t>(given)] - 1 <= sy)
      ++given;
  }
  return most;
}

std::uint64_t RowResampler::Bytes(Filter filter, int components, int W, int H, int w, int h) {
  const ResampleTaps across(filter, W, w), down(filter, H, h);
  const std::uint64_t channels = components == 1 ? 1 : 3;
  const std::uint64_t rowFloats = static_cast<std::uint64_t>(w) * channels;
  const auto tapBytes = [](const ResampleTaps& t) {
    return t.weights.size() * sizeof(float) + t.first.size() * (2 * sizeof(int) + sizeof(std::size_t));
  };
  // The one row added to the open ones is acrossRow_.
  return rowFloats * (static_cast<std::uint64_t>(MostOpen(down, H)) + 1) * sizeof(float) +
         (components == 4 ? 3 * static_cast<std::uint64_t>(W) : 0) + tapBytes(across) + tapBytes(down);
}

// The results stay floats, neither rounded nor clamped, so that the vertical pass adds up full
// values; bytes are made only in emitRow.
void RowResampler::resampleRow(const std::uint8_t* row, float* out) const {
  const std::size_t w = across_.first.size();
  if (channels_ == 1) {
    for (std::size_t x = 0; x < w; ++x) {
      const std::uint8_t* s = row + across_.first[x];
      const float* k = across_.weights.data() + across_.offset[x];
      float v = 0.0f;
      for (int t = 0; t < across_.count[x]; ++t) v += k[t] * s[t];
      out[x] = v;
    }
    return;
  }
  for (std::size_t x = 0; x < w; ++x) {
    const std::uint8_t* s = row + 3 * static_cast<std::size_t>(across_.first[x]);
    const float* k = across_.weights.data() + across_.offset[x];
    float r = 0.0f, g = 0.0f, b = 0.0f;
    for (int t = 0; t < across_.count[x]; ++t, s += 3) {
      r += k[t] * s[0];
      g += k[t] * s[1];
      b += k[t] * s[2];
    }
    out[3 * x] = r;
    out[3 * x + 1] = g;
    out[3 * x + 2] = b;
  }
}

void RowResampler::take(int sy, const std::uint8_t* row) {
  if (components_ == 4) {
    const std::size_t W = colour_.size() / 3;
    for (std::size_t x = 0; x < W; ++x) {
      // Stored inverted, 255 is no black ink and leaves the colour as it is, while 0 makes the
      // pixel black.
      const unsigned black = row[4 * x + 3];
      colour_[3 * x] = Scale255(row[4 * x], black);
      colour_[3 * x + 1] = Scale255(row[4 * x + 1], black);
      colour_[3 * x + 2] = Scale255(row[4 * x + 2], black);
    }
    row = colour_.data();
  }
  const std::size_t rowFloats = acrossRow_.size();
  resampleRow(row, acrossRow_.data());
  while (opened_ < h_ && down_.first[static_cast<std::size_t>(opened_)] <= sy) ++opened_;
  // Into every open target row that takes this source row, in the order of
  // its taps.
  for (int ty = ty_; ty < opened_; ++ty) {
    const std::size_t y = static_cast<std::size_t>(ty);
    // Never negative: rows from opened_ on, which start further down, are not visited.
    const int t = sy - down_.first[y];
    if (t >= down_.count[y]) continue;
    const float weight = down_.weights[down_.offset[y] + static_cast<std::size_t>(t)];
    // The rows from ty_ up to opened_ number at most open_, so no two of them share a slot.
    float* sum = sums_.data() + rowFloats * static_cast<std::size_t>(ty % open_);
    const float* src = acrossRow_.data();
    // The first tap overwrites, which is why a slot still holding an earlier row's sums needs no
    // clearing.
    if (t == 0) {
      for (std::size_t i = 0; i < rowFloats; ++i) sum[i] = weight * src[i];
    } else {
      for (std::size_t i = 0; i < rowFloats; ++i) sum[i] += weight * src[i];
    }
  }
  // Every target row whose last tap this was is complete.
  while (ty_ < h_ && down_.first[static_cast<std::size_t>(ty_)] + down_.count[static_cast<std::size_t>(ty_)] - 1 <= sy)
    emitRow();
}

void RowResampler::emitRow() {
  const std::size_t rowFloats = acrossRow_.size();
  const float* sum = sums_.data() + rowFloats * static_cast<std::size_t>(ty_ % open_);
  std::uint8_t* dst = sink_.nextRow();
  if (channels_ == 1) {
    for (std::size_t x = 0; x < rowFloats; ++x, dst += 3) dst[0] = dst[1] = dst[2] = ToByte(sum[x]);
  } else {
    // The sink decides whether red or blue comes first; green is in the middle either way.
    const int R = rgb_ ? 0 : 2, B = rgb_ ? 2 : 0;
    for (std::size_t x = 0; x < rowFloats; x += 3, dst += 3) {
      dst[R] = ToByte(sum[x]);
      dst[1] = ToByte(sum[x + 1]);
      dst[B] = ToByte(sum[x + 2]);
    }
  }
  sink_.rowDone();
  // From here the slot may pass to the target row open_ further down.
  ++ty_;
}

}  // namespace kelvaro::jpeg
