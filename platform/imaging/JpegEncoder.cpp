#include "JpegEncoder.h"

#include <new>

#include "JpegBoundary.h"
#include "JpegError.h"

namespace kelvaro::jpeg {

namespace {

// A destination manager over a growing vector. A failed growth must not throw
// through libjpeg: it is noted and turned into a library error.
struct VectorDestination : jpeg_destination_mgr {
  std::vector<std::uint8_t>* out = nullptr;
  bool outOfMemory = false;
};

bool Grow(VectorDestination& dest, std::size_t size) {
  try {
    dest.out->resize(size);
    return true;
  } catch (const std::bad_alloc&) {
    dest.outOfMemory = true;
    return false;
  }
}

void InitDestination(j_compress_ptr cinfo) {
  auto& dest = *static_cast<VectorDestination*>(cinfo->dest);
  const std::size_t initial = 16384;
  if (!Grow(dest, initial)) ERREXIT1(cinfo, JERR_OUT_OF_MEMORY, 0);
  dest.next_output_byte = dest.out->data();
  dest.free_in_buffer = dest.out->size();
}

boolean EmptyOutputBuffer(j_compress_ptr cinfo) {
  // Called with the whole buffer full.
  auto& dest = *static_cast<VectorDestination*>(cinfo->dest);
  const std::size_t used = dest.out->size();
  if (!Grow(dest, used * 2)) ERREXIT1(cinfo, JERR_OUT_OF_MEMORY, 0);
  dest.next_output_byte = dest.out->data() + used;
  dest.free_in_buffer = dest.out->size() - used;
  return TRUE;
}

void TermDestination(j_compress_ptr cinfo) {
  auto& dest = *static_cast<VectorDestination*>(cinfo->dest);
  dest.out->resize(dest.out->size() - dest.free_in_buffer);
}

// Owner of one compressor; destroys it on every path.
class Encoder {
 public:
  Encoder() {
    InitErrorManager(err_);
    cinfo_.err = &err_;
    const int code = RunGuarded(err_, [this] { jpeg_create_compress(&cinfo_); });
    if (code != 0) {
      jpeg_destroy_compress(&cinfo_);
      throw JpegError(code);
    }
    dest_.init_destination = InitDestination;
    dest_.empty_output_buffer = EmptyOutputBuffer;
    dest_.term_destination = TermDestination;
    dest_.out = &out_;
    cinfo_.dest = &dest_;
  }
  ~Encoder() { jpeg_destroy_compress(&cinfo_); }
  Encoder(const Encoder&) = delete;
  Encoder& operator=(const Encoder&) = delete;

  std::vector<std::uint8_t> run(const Raster& raster) {
    rgb_.resize(raster.stride());
    const int code = RunGuarded(err_, [this, &raster] { compress(raster); });
    if (dest_.outOfMemory) throw std::bad_alloc();
    if (code != 0) throw JpegError(code);
    return std::move(out_);
  }

 private:
  // Runs under the error jump: trivially destructible locals only.
  void compress(const Raster& raster) {
    cinfo_.image_width = static_cast<JDIMENSION>(raster.width());
    cinfo_.image_height = static_cast<JDIMENSION>(raster.height());
    cinfo_.input_components = 3;
    cinfo_.in_color_space = JCS_RGB;
    jpeg_set_defaults(&cinfo_);
    jpeg_set_quality(&cinfo_, 90, TRUE);
    cinfo_.dct_method = JDCT_FLOAT;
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
    jpeg_start_compress(&cinfo_, TRUE);

    std::uint8_t* rgb = rgb_.data();
    JSAMPROW rows[1] = {rgb};
    const int width = raster.width();
    for (int y = 0; y < raster.height(); ++y) {
      const std::uint8_t* bgr = raster.row(y);
      for (int x = 0; x < width; ++x) {
        rgb[3 * x] = bgr[3 * x + 2];
        rgb[3 * x + 1] = bgr[3 * x + 1];
        rgb[3 * x + 2] = bgr[3 * x];
      }
      jpeg_write_scanlines(&cinfo_, rows, 1);
    }
    jpeg_finish_compress(&cinfo_);
  }

  ErrorManager err_{};
  jpeg_compress_struct cinfo_{};
  VectorDestination dest_{};
  std::vector<std::uint8_t> out_;
  std::vector<std::uint8_t> rgb_;
};

}  // namespace

std::vector<std::uint8_t> Encode(const Raster& raster) {
  Encoder encoder;
  return encoder.run(raster);
}

}  // namespace kelvaro::jpeg
