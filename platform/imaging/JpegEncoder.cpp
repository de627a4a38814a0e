/*
 * Compresses rows of RGB pixels into a JPEG file held in memory. RowEncoder starts the compressor
 * in its constructor, then takes an optional colour profile, the rows from top to bottom and
 * finish, in that order, while the destination callbacks enlarge out_ as the library fills it.
 * Library errors come back as codes from RunGuarded, which check turns into exceptions.
 * EncoderSink batches rows for a RowEncoder and stores the first exception in its result, whereas
 * Encode feeds a whole raster and lets exceptions through.
 */
#include "JpegEncoder.h"

#include <cstring>
#include <exception>
#include <new>

#include "JpegError.h"

namespace kelvaro::jpeg {

namespace {

// The destination manager grows the output vector. A failed growth must not
// throw through libjpeg: it is noted and turned into a library error.
template <class Destination>
bool Grow(Destination& dest, std::size_t size) {
  try {
    dest.out->resize(size);
    return true;
  } catch (const std::bad_alloc&) {
    dest.outOfMemory = true;
    return false;
  }
}

// A template because RowEncoder's Destination is private: only the constructor can name it, and it
// passes it in here.
template <class Destination>
struct Callbacks {
  static void Init(j_compress_ptr cinfo) {
    auto& dest = *static_cast<Destination*>(cinfo->dest);
    const std::size_t initial = 16384;
    if (!Grow(dest, initial)) ERREXIT1(cinfo, JERR_OUT_OF_MEMORY, 0);
    dest.next_output_byte = dest.out->data();
    dest.free_in_buffer = dest.out->size();
  }
  static boolean Empty(j_compress_ptr cinfo) {
    // Called with the whole buffer full.
    auto& dest = *static_cast<Destination*>(cinfo->dest);
    const std::size_t used = dest.out->size();
    if (!Grow(dest, used * 2)) ERREXIT1(cinfo, JERR_OUT_OF_MEMORY, 0);
    // Growing may move the vector's storage, so the write position is worked out afresh: a full
    // 16384 bytes become 32768, with writing resumed at offset 16384 and 16384 bytes free.
    dest.next_output_byte = dest.out->data() + used;
    dest.free_in_buffer = dest.out->size() - used;
    return TRUE;
  }
  static void Term(j_compress_ptr cinfo) {
    auto& dest = *static_cast<Destination*>(cinfo->dest);
    // Cuts off the unused tail: 32768 bytes with 12768 free leave a file of 20000.
    dest.out->resize(dest.out->size() - dest.free_in_buffer);
  }
};

}  // namespace

RowEncoder::RowEncoder(int width, int height, int quality) {
  InitErrorManager(err_);
  cinfo_.err = &err_;
  CreateGuarded(err_, [this] { jpeg_create_compress(&cinfo_); },
                [this] { jpeg_destroy_compress(&cinfo_); });
  dest_.init_destination = Callbacks<Destination>::Init;
  dest_.empty_output_buffer = Callbacks<Destination>::Empty;
  dest_.term_destination = Callbacks<Destination>::Term;
  dest_.out = &out_;
  cinfo_.dest = &dest_;
  // Runs under the error jump: trivially destructible locals only.
  const int started = RunGuarded(err_, [this, width, height, quality] {
    cinfo_.image_width = static_cast<JDIMENSION>(width);
    cinfo_.image_height = static_cast<JDIMENSION>(height);
    cinfo_.input_components = 3;
    cinfo_.in_color_space = JCS_RGB;
    jpeg_set_defaults(&cinfo_);
    jpeg_set_quality(&cinfo_, quality, TRUE);
    cinfo_.dct_method = JDCT_FLOAT;
    // Resets the components' sampling factors and the marker flags, so the settings below must
    // come after it.
    jpeg_set_colorspace(&cinfo_, JCS_YCbCr);
    cinfo_.comp_info[0].h_samp_factor = 2;
    cinfo_.comp_info[0].v_samp_factor = 2;
    for (int c = 1; c < 3; ++c) {
      cinfo_.comp_info[c].h_samp_factor = 1;
      cinfo_.comp_info[c].v_samp_factor = 1;
    }
    cinfo_.optimize_coding = FALSE;
    cinfo_.restart_interval = 0;
    cinfo_.restart_in_rows = 0;
    cinfo_.write_JFIF_header = TRUE;
    cinfo_.JFIF_major_version = 1;
    cinfo_.JFIF_minor_version = 1;
    cinfo_.density_unit = 0;
    cinfo_.X_density = 1;
    cinfo_.Y_density = 1;
    cinfo_.write_Adobe_marker = FALSE;
    // Calls Init through the destination manager, so dest_ must be complete by now.
    jpeg_start_compress(&cinfo_, TRUE);
  });
  if (started != 0 || dest_.outOfMemory) {
    // No destructor runs for a constructor that throws.
    jpeg_destroy_compress(&cinfo_);
    check(started);
  }
}

RowEncoder::~RowEncoder() { jpeg_destroy_compress(&cinfo_); }

void RowEncoder::check(int code) {
  // Tested first, because a failed growth also arrives as a library error code. The flag is never
  // cleared, so every later check throws too.
  if (dest_.outOfMemory) throw std::bad_alloc();
  if (code != 0) throw JpegError(code, MessageText(err_));
}

int RowEncoder::groupRows() const { return cinfo_.max_v_samp_factor * DCTSIZE; }

void RowEncoder::writeIccProfile(const std::vector<std::uint8_t>& profile) {
  // The library raises an error for a profile of zero length.
  if (profile.empty()) return;
  check(RunGuarded(err_, [this, &profile] {
    jpeg_write_icc_profile(&cinfo_, profile.data(), static_cast<unsigned>(profile.size()));
  }));
}

void RowEncoder::write(std::uint8_t* const* rows, int count) {
  check(RunGuarded(err_, [this, rows, count] {
    JSAMPARRAY array = const_cast<JSAMPARRAY>(rows);
    jpeg_write_scanlines(&cinfo_, array, static_cast<JDIMENSION>(count));
  }));
}

std::vector<std::uint8_t> RowEncoder::finish() {
  // The library calls Term in here, which trims out_ before it is moved away. Fewer rows than the
  // declared height are an error.
  check(RunGuarded(err_, [this] { jpeg_finish_compress(&cinfo_); }));
  return std::move(out_);
}

EncoderSink::EncoderSink(int w, int h, const ThumbnailStyle& style)
    : stride_(3 * static_cast<std::size_t>(w)) {
  try {
    encoder_.emplace(w, h, style.quality);
    group_ = encoder_->groupRows();
  } catch (...) {
    result_.error = std::current_exception();
    // Without an encoder one row is still needed, for nextRow to hand out.
    group_ = 1;
  }
  pixels_.resize(stride_ * static_cast<std::size_t>(group_));
  // These pointers stay valid because pixels_ is not resized again.
  for (int i = 0; i < group_; ++i) rows_.push_back(pixels_.data() + stride_ * static_cast<std::size_t>(i));
}

void EncoderSink::repeatRow() {
  // Before the first row of a group, the row before is the group's last.
  const int previous = filled_ > 0 ? filled_ - 1 : group_ - 1;
  // With a group of one row, source and target are the same row, which memcpy does not allow.
  std::memmove(nextRow(), rows_[static_cast<std::size_t>(previous)], stride_);
  rowDone();
}

void EncoderSink::keepIccProfile(const std::vector<std::uint8_t>& profile) {
  if (result_.error) return;
  try {
    encoder_->writeIccProfile(profile);
  } catch (...) {
    result_.error = std::current_exception();
  }
}

EncodedThumbnail EncoderSink::finish() {
  // Hands over the last, partly filled group: 50 rows in groups of 16 leave 2.
  flush();
  if (!result_.error) {
    try {
      result_.bytes = encoder_->finish();
    } catch (...) {
      result_.error = std::current_exception();
    }
  }
  return std::move(result_);
}

void EncoderSink::flush() {
  if (filled_ > 0 && !result_.error) {
    try {
      encoder_->write(rows_.data(), filled_);
    } catch (...) {
      result_.error = std::current_exception();
    }
  }
  // Reset after an error too, so that nextRow stays within the group while the remaining rows are
  // dropped.
  filled_ = 0;
}

std::vector<std::uint8_t> Encode(const Raster& raster, const ThumbnailStyle& style,
                                 const std::vector<std::uint8_t>& iccProfile) {
  RowEncoder encoder(raster.width(), raster.height(), style.quality);
  encoder.writeIccProfile(iccProfile);
  std::vector<std::uint8_t> rgb(raster.stride());
  std::uint8_t* rows[1] = {rgb.data()};
  const int width = raster.width();
  for (int y = 0; y < raster.height(); ++y) {
    const std::uint8_t* bgr = raster.row(y);
    for (int x = 0; x < width; ++x) {
      // The raster stores blue first: bytes 10, 20, 30 become 30, 20, 10. The one row buffer can
      // be reused, since the library has taken in its samples when write returns.
      rgb[3 * x] = bgr[3 * x + 2];
      rgb[3 * x + 1] = bgr[3 * x + 1];
      rgb[3 * x + 2] = bgr[3 * x];
    }
    encoder.write(rows, 1);
  }
  return encoder.finish();
}

}  // namespace kelvaro::jpeg
