#pragma once

// Test-only helpers: running a program with its output captured, temporary
// folders, and small JPEG files made with libjpeg.

#include <cstdint>
#include <string>
#include <vector>

namespace kelvaro::testing {

struct RunResult {
  int status = -1;  // the exit status, or 128 + the signal
  std::string out;
  std::string err;  // empty when stderrFd was given
  long peakKb = 0;  // the program's peak resident memory, in KB
};

// Runs the program with the arguments, in the folder cwd (if given). Standard
// error goes to stderrFd when it is >= 0, otherwise it is captured.
RunResult RunProgram(const std::string& program, const std::vector<std::string>& args,
              const std::string& cwd = {}, int stderrFd = -1);

// True when the program is found on PATH.
bool OnPath(const std::string& program);

// A fresh folder, removed with its contents at the end.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  // path() + "/" + name
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

void MakeFolder(const std::string& path);
void WriteText(const std::string& path, const std::string& text);
std::vector<std::uint8_t> ReadBytes(const std::string& path);
// The same bytes as a string.
std::string ReadText(const std::string& path);
bool Exists(const std::string& path);

// Every file and folder below root, as relative paths, sorted.
std::vector<std::string> Tree(const std::string& root);

// A colour JPEG of the given size with a little pattern in it.
void WriteJpeg(const std::string& path, int width, int height);

struct JpegOptions {
  bool arithmetic = false;  // arithmetic coding, which the program does not decode
  int orientation = 0;      // an EXIF orientation tag when not 0
  bool bigEndian = false;   // the EXIF block in Motorola byte order
  int orientationType = 3;  // its TIFF type: 3 SHORT, 4 LONG, 9 SLONG
  bool cornerMarks = false; // red top left and green top right on grey
};
void WriteJpeg(const std::string& path, int width, int height, const JpegOptions& options);

// A JPEG file decoded by libjpeg-turbo's djpeg; empty when djpeg is missing
// or fails.
struct Pixels {
  int width = 0, height = 0;
  std::vector<std::uint8_t> rgb;
  const std::uint8_t* at(int x, int y) const {
    return rgb.data() + (static_cast<std::size_t>(y) * width + x) * 3;
  }
};
Pixels DecodeWithDjpeg(const std::string& path);

struct JpegSize {
  bool ok = false;
  int width = 0, height = 0;
};
// The frame size of a JPEG file, ok == false when it is not one.
JpegSize ReadJpegSize(const std::string& path);

// The bytes a printed line stands for: C escapes (\n, \t, \e, \a, \b, \v, \f,
// \r), \\ and \xHH turned back into their bytes. Throws on an escape that
// is none of these.
std::string Unescaped(const std::string& printed);

// The lines of a text, without their line ends.
std::vector<std::string> Lines(const std::string& text);

// The text with every occurrence of from replaced by to.
std::string Replace(std::string text, const std::string& from, const std::string& to);

}  // namespace kelvaro::testing
