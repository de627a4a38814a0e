#include "ColourProfile.h"

#include <algorithm>
#include <cstring>
#include <new>

#include <lcms2.h>

namespace kelvaro::jpeg {

namespace {

constexpr std::size_t kIccHeader = 14;  // "ICC_PROFILE\0", sequence number, count

// The next count bytes of the file into out, through the source's buffer as
// the library reads a segment. This program's sources never suspend; a file
// that ends early gets the end markers the sources supply.
void ReadBytes(j_decompress_ptr cinfo, std::uint8_t* out, std::size_t count) {
  jpeg_source_mgr* src = cinfo->src;
  while (count > 0) {
    if (src->bytes_in_buffer == 0 && !(*src->fill_input_buffer)(cinfo)) ERREXIT(cinfo, JERR_CANT_SUSPEND);
    const std::size_t n = std::min(count, src->bytes_in_buffer);
    std::memcpy(out, src->next_input_byte, n);
    src->next_input_byte += n;
    src->bytes_in_buffer -= n;
    out += n;
    count -= n;
  }
}

}  // namespace

void IccChunks::attach(jpeg_decompress_struct& cinfo) {
  cinfo.client_data = this;
  jpeg_set_marker_processor(&cinfo, JPEG_APP0 + 2, ReadSegment);
}

boolean IccChunks::ReadSegment(j_decompress_ptr cinfo) {
  // Runs inside the library, whose errors leave by longjmp: trivially
  // destructible locals only. Read as the library's own segment reader reads
  // (a length below 2 has no data), what is not kept skipped as it skips.
  auto* self = static_cast<IccChunks*>(cinfo->client_data);
  std::uint8_t head[kIccHeader];
  ReadBytes(cinfo, head, 2);
  const long length = ((head[0] << 8) | head[1]) - 2;
  if (length <= 0) return TRUE;
  const std::size_t headBytes = std::min<std::size_t>(static_cast<std::size_t>(length), kIccHeader);
  ReadBytes(cinfo, head, headBytes);
  const std::size_t rest = static_cast<std::size_t>(length) - headBytes;
  std::uint8_t* data = nullptr;
  if (headBytes == kIccHeader && std::memcmp(head, "ICC_PROFILE", 12) == 0)
    data = self->place(head[12], head[13], rest);
  if (data)
    ReadBytes(cinfo, data, rest);
  else if (rest > 0)
    (*cinfo->src->skip_input_data)(cinfo, static_cast<long>(rest));
  return TRUE;
}

std::uint8_t* IccChunks::place(int sequence, int count, std::size_t size) {
  // The checks of the library's jpeg_read_icc_profile: the first chunk's
  // count holds for all, each sequence number once, from 1 to the count.
  if (broken_) return nullptr;
  if (count_ == 0) count_ = count;
  if (count != count_ || sequence < 1 || sequence > count_ || seen_[static_cast<std::size_t>(sequence)]) {
    broken_ = true;
    chunks_ = {};
    return nullptr;
  }
  seen_[static_cast<std::size_t>(sequence)] = true;
  bytes_ += size;
  if (countOnly_ || size == 0) return nullptr;
  try {
    chunks_[static_cast<std::size_t>(sequence)].resize(size);
  } catch (const std::bad_alloc&) {
    broken_ = true;
    chunks_ = {};
    return nullptr;
  }
  return chunks_[static_cast<std::size_t>(sequence)].data();
}

IccChunks::Profile IccChunks::take() {
  Profile profile;
  // Chunks of no data at all are broken too, as the library has it.
  for (int s = 1; s <= count_ && !broken_; ++s) broken_ = !seen_[static_cast<std::size_t>(s)];
  if (count_ > 0 && bytes_ == 0) broken_ = true;
  profile.broken = broken_;
  if (broken_ || countOnly_) return profile;
  try {
    profile.bytes.reserve(bytes_);
    for (int s = 1; s <= count_; ++s) {
      std::vector<std::uint8_t>& chunk = chunks_[static_cast<std::size_t>(s)];
      profile.bytes.insert(profile.bytes.end(), chunk.begin(), chunk.end());
      chunk = {};
    }
  } catch (const std::bad_alloc&) {
    profile.bytes = {};
    profile.broken = true;
  }
  chunks_ = {};
  return profile;
}

std::string IccColourSpace(const std::vector<std::uint8_t>& profile) {
  // The header is 128 bytes; the data colour space is at 16.
  if (profile.size() < 128) return {};
  return std::string(reinterpret_cast<const char*>(profile.data()) + 16, 4);
}

namespace {

// Little CMS reports its errors through its context's handler; the first
// one's words are kept in a fixed buffer (it is called from C code).
struct ErrorWords {
  char text[256] = {};
};

void KeepError(cmsContext context, cmsUInt32Number, const char* text) {
  auto* words = static_cast<ErrorWords*>(cmsGetContextUserData(context));
  if (words && words->text[0] == '\0' && text) std::strncpy(words->text, text, sizeof words->text - 1);
}

struct ProfileCloser {
  void operator()(void* profile) const { cmsCloseProfile(profile); }
};
using ProfileHandle = std::unique_ptr<void, ProfileCloser>;

const char* SpaceName(int components) {
  return components == 1 ? "grey" : components == 3 ? "RGB" : "CMYK";
}

cmsColorSpaceSignature SpaceOf(int components) {
  return components == 1 ? cmsSigGrayData : components == 3 ? cmsSigRgbData : cmsSigCmykData;
}

// sRGB's tone curve, for grey: its parametric curve of type 4.
ProfileHandle SrgbGrey(cmsContext context) {
  const cmsFloat64Number parameters[5] = {2.4, 1 / 1.055, 0.055 / 1.055, 1 / 12.92, 0.04045};
  cmsToneCurve* curve = cmsBuildParametricToneCurve(context, 4, parameters);
  if (!curve) return nullptr;
  ProfileHandle grey(cmsCreateGrayProfileTHR(context, cmsD50_xyY(), curve));
  cmsFreeToneCurve(curve);
  return grey;
}

}  // namespace

struct SrgbConversion::Handles {
  ErrorWords words;
  cmsContext context = nullptr;
  cmsHTRANSFORM transform = nullptr;
  ~Handles() {
    if (transform) cmsDeleteTransform(transform);
    if (context) cmsDeleteContext(context);
  }
  std::string problem(const char* otherwise) const {
    return words.text[0] != '\0' ? std::string(words.text) : std::string(otherwise);
  }
};

SrgbConversion::SrgbConversion(std::unique_ptr<Handles> handles, int components, int width)
    : handles_(std::move(handles)), components_(components), width_(width) {}

SrgbConversion::~SrgbConversion() = default;

std::unique_ptr<SrgbConversion> SrgbConversion::Make(const std::vector<std::uint8_t>& profile, int components,
                                                     int width, std::string& problem) {
  if (components != 1 && components != 3 && components != 4) {
    problem = "no colour conversion for this picture";
    return nullptr;
  }
  auto handles = std::make_unique<Handles>();
  handles->context = cmsCreateContext(nullptr, &handles->words);
  if (!handles->context) {
    problem = "out of memory";
    return nullptr;
  }
  cmsSetLogErrorHandlerTHR(handles->context, KeepError);
  ProfileHandle source(cmsOpenProfileFromMemTHR(handles->context, profile.data(),
                                                static_cast<cmsUInt32Number>(profile.size())));
  if (!source) {
    problem = handles->problem("cannot read the profile");
    return nullptr;
  }
  const cmsProfileClassSignature kind = cmsGetDeviceClass(source.get());
  if (kind == cmsSigLinkClass || kind == cmsSigAbstractClass || kind == cmsSigNamedColorClass) {
    problem = "not a profile of a picture's colours";
    return nullptr;
  }
  if (cmsGetColorSpace(source.get()) != SpaceOf(components)) {
    problem = std::string("not a profile of ") + SpaceName(components) + " colours";
    return nullptr;
  }
  ProfileHandle srgb(components == 1 ? SrgbGrey(handles->context) : ProfileHandle(cmsCreate_sRGBProfileTHR(handles->context)));
  if (!srgb) {
    problem = handles->problem("out of memory");
    return nullptr;
  }
  const cmsUInt32Number in = components == 1 ? TYPE_GRAY_8 : components == 3 ? TYPE_RGB_8 : TYPE_CMYK_8_REV;
  const cmsUInt32Number out = components == 1 ? TYPE_GRAY_8 : TYPE_RGB_8;
  handles->transform = cmsCreateTransformTHR(handles->context, source.get(), in, srgb.get(), out,
                                             INTENT_RELATIVE_COLORIMETRIC, 0);
  if (!handles->transform) {
    problem = handles->problem("cannot convert the profile's colours");
    return nullptr;
  }
  std::unique_ptr<SrgbConversion> conversion(new SrgbConversion(std::move(handles), components, width));
  if (components == 1) {
    // 256 levels: a table, the transform no longer needed.
    std::array<std::uint8_t, 256> levels;
    for (int v = 0; v < 256; ++v) levels[static_cast<std::size_t>(v)] = static_cast<std::uint8_t>(v);
    cmsDoTransform(conversion->handles_->transform, levels.data(), conversion->grey_.data(), 256);
    cmsDeleteTransform(conversion->handles_->transform);
    conversion->handles_->transform = nullptr;
  } else {
    conversion->scratch_.resize(3 * static_cast<std::size_t>(std::max(width, 0)));
  }
  return conversion;
}

void SrgbConversion::convert(std::uint8_t* row) const {
  const auto w = static_cast<std::size_t>(std::max(width_, 0));
  if (components_ == 1) {
    for (std::size_t x = 0; x < w; ++x) row[x] = grey_[row[x]];
    return;
  }
  cmsDoTransform(handles_->transform, row, scratch_.data(), static_cast<cmsUInt32Number>(w));
  if (components_ == 3) {
    std::memcpy(row, scratch_.data(), 3 * w);
    return;
  }
  for (std::size_t x = 0; x < w; ++x) {
    row[4 * x] = scratch_[3 * x];
    row[4 * x + 1] = scratch_[3 * x + 1];
    row[4 * x + 2] = scratch_[3 * x + 2];
    row[4 * x + 3] = 255;
  }
}

std::uint64_t SrgbConversion::MemoryNeed(std::size_t profileBytes, int width) {
  // The parsed tags take about what their bytes do, twice over for tables
  // widened to 16 bits; the optimised transform's tables (a 4-dimensional
  // grid of 17 points for CMYK at most) stay within a megabyte.
  constexpr std::uint64_t kTables = 1 << 20;
  return 3 * static_cast<std::uint64_t>(profileBytes) + kTables +
         3 * static_cast<std::uint64_t>(std::max(width, 0));
}

}  // namespace kelvaro::jpeg
