#include "SizeRules.h"

#include <cfloat>
#include <cmath>
#include <limits>

namespace kelvaro {

namespace {

// Exact 32-bit integer product, as the rules define it; wraps like the
// original 32-bit arithmetic instead of being undefined.
std::int32_t Product(std::int32_t a, std::int32_t b) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) * static_cast<std::uint32_t>(b));
}

std::uint64_t Magnitude(std::int64_t v) {
  return v < 0 ? 0 - static_cast<std::uint64_t>(v) : static_cast<std::uint64_t>(v);
}

}  // namespace

namespace exact {

// A value sign * significand * 2^exponent whose significand has exactly 64
// bits (the top one set), or zero.
struct Extended {
  bool negative = false;
  std::uint64_t significand = 0;
  int exponent = 0;
};

namespace {

// (a * 2^shift) / d, rounded to a 64-bit significand, ties to even: the
// quotient is produced bit by bit by long division, so that no intermediate
// value is wider than 64 bits.
Extended Divide(bool negative, std::uint64_t a, int shift, std::uint64_t d) {
  Extended q;
  q.negative = negative;
  if (a == 0 || d == 0) return q;
  int topBit = 63;
  while (!(a >> topBit & 1)) --topBit;
  // Numerator bits from the top, then the zeros of the shift and of the
  // fraction: bit k of a * 2^shift is bit k - shift of a.
  std::uint64_t remainder = 0, significand = 0;
  int bits = 0;
  int k = topBit + shift;  // the quotient bit made next has the weight 2^k
  for (; bits < 64; --k) {
    const std::uint64_t next = k >= shift && k - shift <= 63 ? (a >> (k - shift)) & 1 : 0;
    // remainder < d, so 2 * remainder + next may need a 65th bit: carry holds it.
    const bool carry = remainder >> 63;
    remainder = remainder << 1 | next;
    const bool one = carry || remainder >= d;
    if (one) remainder -= d;
    if (one || bits > 0) {
      significand = significand << 1 | (one ? 1 : 0);
      ++bits;
    }
  }
  q.exponent = k + 1;  // the weight of the last bit made
  // Round to nearest, ties to even, on what is left: compare 2 * remainder with d.
  const bool aboveHalf = remainder > d - remainder;
  const bool atHalf = remainder == d - remainder;
  if (aboveHalf || (atHalf && (significand & 1))) {
    if (++significand == 0) {
      significand = std::uint64_t{1} << 63;
      ++q.exponent;
    }
  }
  q.significand = significand;
  return q;
}

Extended Divide(std::int64_t a, std::int64_t d) {
  return Divide((a < 0) != (d < 0), Magnitude(a), 0, Magnitude(d));
}

// An integer divided by an extended value: a / (m * 2^e) = (a * 2^-e) / m.
// Every divisor here is below 2^32, so e is negative.
Extended Divide(std::int64_t a, const Extended& d) {
  if (d.significand == 0 || d.exponent > 0) return Extended{};
  return Divide((a < 0) != d.negative, Magnitude(a), -d.exponent, d.significand);
}

// To the nearest integer, ties to even.
std::int32_t Round(const Extended& v) {
  std::uint64_t whole = 0;
  if (v.significand != 0 && v.exponent > -65) {
    if (v.exponent >= 0) {
      whole = v.exponent >= 64 ? 0 : v.significand << v.exponent;
    } else if (v.exponent == -64) {
      // Between 1/2 and 1: exactly 1/2 goes to 0.
      whole = v.significand > std::uint64_t{1} << 63 ? 1 : 0;
    } else {
      const int k = -v.exponent;
      whole = v.significand >> k;
      const std::uint64_t fraction = v.significand & ((std::uint64_t{1} << k) - 1);
      const std::uint64_t half = std::uint64_t{1} << (k - 1);
      if (fraction > half || (fraction == half && (whole & 1))) ++whole;
    }
  }
  const std::int64_t value = static_cast<std::int64_t>(whole);
  return static_cast<std::int32_t>(v.negative ? -value : value);
}

std::int32_t RoundedQuotient(std::int64_t a, std::int64_t d) { return Round(Divide(a, d)); }

}  // namespace

PixelSize TargetSize(const ThumbnailRequest& r, std::int32_t width, std::int32_t height) {
  switch (r.rule) {
    case SizeRule::ByRate:
      return {RoundedQuotient(Product(width, r.rate), 100), RoundedQuotient(Product(height, r.rate), 100)};
    case SizeRule::ByHeight:
      return {RoundedQuotient(Product(width, r.h), height), r.h};
    case SizeRule::ByWidth:
      return {r.w, RoundedQuotient(Product(height, r.w), width)};
    case SizeRule::Custom:
      return {r.w, r.h};
    case SizeRule::FitLongerSide: {
      const Extended ratio = width >= height ? Divide(width, r.w) : Divide(height, r.h);
      return {Round(Divide(width, ratio)), Round(Divide(height, ratio))};
    }
    case SizeRule::None:
      break;
  }
  return {0, 0};
}

}  // namespace exact

#if LDBL_MANT_DIG == 64
namespace extended {

static_assert(std::numeric_limits<long double>::digits == 64,
              "the x87 extended type: a 64-bit significand");

namespace {

// llrintl rounds in the current mode, which this program never changes from
// the default round-to-nearest, ties to even.
std::int32_t Round(long double v) { return static_cast<std::int32_t>(std::llrint(v)); }

// A zero divisor (only for requests the admission test refuses) gives 0, as
// the exact arithmetic does, instead of an infinity that has no integer.
long double Quotient(long double a, long double d) { return d == 0 ? 0 : a / d; }

}  // namespace

PixelSize TargetSize(const ThumbnailRequest& r, std::int32_t width, std::int32_t height) {
  using L = long double;
  switch (r.rule) {
    case SizeRule::ByRate:
      return {Round(L(Product(width, r.rate)) / 100.0L), Round(L(Product(height, r.rate)) / 100.0L)};
    case SizeRule::ByHeight:
      return {Round(Quotient(Product(width, r.h), height)), r.h};
    case SizeRule::ByWidth:
      return {r.w, Round(Quotient(Product(height, r.w), width))};
    case SizeRule::Custom:
      return {r.w, r.h};
    case SizeRule::FitLongerSide: {
      const long double ratio = width >= height ? Quotient(width, r.w) : Quotient(height, r.h);
      return {Round(Quotient(width, ratio)), Round(Quotient(height, ratio))};
    }
    case SizeRule::None:
      break;
  }
  return {0, 0};
}

}  // namespace extended
#endif

bool IsAdmitted(const ThumbnailRequest& request, std::int32_t width, std::int32_t height) {
  return request.h < height && request.w < width;
}

PixelSize TargetSize(const ThumbnailRequest& request, std::int32_t width, std::int32_t height) {
#if LDBL_MANT_DIG == 64
  // The hardware does the same arithmetic, faster.
  return extended::TargetSize(request, width, height);
#else
  return exact::TargetSize(request, width, height);
#endif
}

}  // namespace kelvaro
