#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "ColourProfile.h"
#include "JpegBoundary.h"

namespace kelvaro::jpeg {

// A progressive file with more scans than this fails at its first draw:
// real photos have a few dozen, and every scan is a pass over the whole
// picture. libjpeg-turbo's own tools stop at the same number.
inline constexpr int kMaxScans = 500;
// Every scan is a pass over the whole picture, so larger pictures are allowed
// fewer: scans x pixels stays within that of 500 scans of 20 megapixels, and
// no picture is allowed fewer than 50 scans.
inline constexpr int kMinScans = 50;
inline constexpr std::uint64_t kScanPixels = 500ull * 20'000'000ull;
int MaxScans(std::uint64_t width, std::uint64_t height);

// A file is read through a buffer of this size, from its start, whatever its size.
inline constexpr std::size_t kReadBuffer = 64 * 1024;

// Owner of one libjpeg decompressor over bytes in memory (which must outlive
// it), or over an open file read in pieces from its start (which must stay
// open). Every method throws JpegError, and for a file that cannot be read
// "Cannot open file \"%s\". %s"; the destructor releases the library's
// state on every path.
class Decoder {
 public:
  Decoder(const std::uint8_t* data, std::size_t size);
  Decoder(int fd, std::string path);
  ~Decoder();
  Decoder(const Decoder&) = delete;
  Decoder& operator=(const Decoder&) = delete;

  // jpeg_read_header; a zero-byte buffer raises JERR_INPUT_EMPTY here.
  void readHeader();
  // The program's decoding settings: full scale (or eighths / 8 of it, by
  // the library's scaled IDCT), float IDCT, fancy upsampling, block
  // smoothing; four components as CMYK. Greyscale comes out as it is, for
  // GreyDither to reduce to the 236 levels.
  void configure(int eighths = 8);
  void start();
  // Reads rows into the given row pointers; returns how many. Rows that are
  // unused (read only to get past them) are not colour-converted.
  int readRows(std::uint8_t** rows, int count, bool unused = false);
  void skipRows(int count);

  // Keeps the ICC profile of the headers read from now on (IccChunks): call
  // before readHeader; with countOnly its size only.
  void collectIccProfile(bool countOnly = false);
  // After readHeader: the profile collected, empty when there was none. A
  // profile whose chunks do not fit together is none, and the library's
  // warning for it (JWRN_BOGUS_ICC) is this picture's.
  std::vector<std::uint8_t> takeIccProfile();
  // Its size, collected or counted.
  std::size_t iccProfileBytes() const { return icc_ ? icc_->bytes() : 0; }
  // Every row read from now on is converted in place.
  void convertColours(std::unique_ptr<SrgbConversion> conversion) { colours_ = std::move(conversion); }
  void finish();

  jpeg_decompress_struct& info() { return cinfo_; }
  const jpeg_decompress_struct& info() const { return cinfo_; }
  ErrorManager& errors() { return err_; }
  // When set and it becomes true, the phase under way throws Stopped at the
  // library's next progress report (about every row, and every block row of
  // each scan a multi-scan file reads at its start) or the next piece read
  // from a file (kReadBuffer bytes), whichever comes first: the headers too,
  // when it is set before readHeader.
  void watchStop(const std::atomic<bool>* stop) { progress_.stop = stop; }

  // Bytes the library takes for this picture at full scale, from the headers
  // read: the whole-picture coefficient buffer of a file in several scans
  // (progressive, or components in separate scans) and the row buffers.
  std::uint64_t memoryNeed() const;

  // Throws JpegError (with the library's words) when a guarded phase
  // returned a code, Error("Too many scans (more than N)") for the scan
  // limit, the read error of a file, and Stopped for a stop.
  void check(int code);

  // The library's words for its first warning on this picture; empty when
  // there was none.
  const char* firstWarning() const { return err_.firstWarning; }
  // Words of this program's own for a warning, this picture's first unless
  // the library warned before.
  void warn(const std::string& words);
  // Whether the data ran out before the library had read what it needed.
  bool reachedEnd() const { return err_.reachedEnd; }

 private:
  struct Monitor : jpeg_progress_mgr {
    int maxScans = kMaxScans;
    const std::atomic<bool>* stop = nullptr;
  };
  struct FileSource : jpeg_source_mgr {
    int fd = -1;
    std::uint64_t offset = 0;  // of the next byte read
    int readError = 0;         // errno of a failed read
    std::unique_ptr<std::uint8_t[]> buffer;
  };
  // Leaves like an error exit, with kStoppedCode, when the stop is set.
  static void ExitIfStopped(j_common_ptr cinfo);
  static void CheckProgress(j_common_ptr cinfo);
  static boolean FillFromFile(j_decompress_ptr cinfo);
  static void SkipInFile(j_decompress_ptr cinfo, long count);
  void init();
  // For a large picture in several scans, counts its scans before any is
  // decoded, so that one with too many is refused at once.
  void countScans();

  ErrorManager err_{};
  Monitor progress_{};
  FileSource file_{};
  jpeg_decompress_struct cinfo_{};
  const std::uint8_t* data_ = nullptr;
  std::size_t size_ = 0;
  std::string path_;
  std::unique_ptr<IccChunks> icc_;
  std::unique_ptr<SrgbConversion> colours_;
};

}  // namespace kelvaro::jpeg
