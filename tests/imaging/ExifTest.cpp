// The EXIF orientation reader on well-formed and hostile marker segments.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>
#include <unistd.h>

#include <gtest/gtest.h>

#include "platform/imaging/Exif.h"

namespace kelvaro {
namespace {

using Bytes = std::vector<std::uint8_t>;

// SOI, the given segments, then a start of scan.
Bytes File(const std::vector<Bytes>& segments) {
  Bytes b = {0xFF, 0xD8};
  for (const Bytes& s : segments) b.insert(b.end(), s.begin(), s.end());
  // The scan header has a bare length of 2 and no contents: it marks where the header segments
  // end, so no picture can be decoded from these bytes.
  b.insert(b.end(), {0xFF, 0xDA, 0x00, 0x02});
  return b;
}

Bytes Segment(std::uint8_t marker, const Bytes& payload) {
  // The length field counts its own two bytes but not the marker. A 32-byte Exif() payload gives
  // 34, stored high byte first as 00 22 whatever byte order the payload itself uses.
  const std::size_t length = payload.size() + 2;
  Bytes b = {0xFF, marker, std::uint8_t(length >> 8), std::uint8_t(length)};
  b.insert(b.end(), payload.begin(), payload.end());
  return b;
}

// An Exif payload in little-endian order with IFD0 at `ifd` holding one entry.
Bytes Exif(std::uint16_t tag, std::uint16_t type, std::uint32_t count, std::uint16_t value,
           std::uint32_t ifd = 8) {
  // Offsets count from the 'I', 'I' after the six-byte Exif prefix, so the default `ifd` of 8
  // points just past the byte order mark, the 42 and the offset itself.
  Bytes b = {'E', 'x', 'i', 'f', 0, 0, 'I', 'I', 42, 0};
  for (int i = 0; i < 4; ++i) b.push_back(std::uint8_t(ifd >> (8 * i)));
  b.insert(b.end(), {1, 0, std::uint8_t(tag), std::uint8_t(tag >> 8), std::uint8_t(type),
                     std::uint8_t(type >> 8)});
  for (int i = 0; i < 4; ++i) b.push_back(std::uint8_t(count >> (8 * i)));
  // Two value bytes and two zeros fill the entry's four-byte value field, and the last four zeros
  // say that no further IFD follows. In little-endian order the field reads the same as a SHORT or
  // a LONG, so the cases can change the type alone.
  b.insert(b.end(), {std::uint8_t(value), std::uint8_t(value >> 8), 0, 0, 0, 0, 0, 0});
  return b;
}

TEST(ExifOrientation, ReadsTheTagAndIgnoresWhatItCannotTrust) {
  const Bytes app0 = Segment(0xE0, {'J', 'F', 'I', 'F', 0, 1, 1, 0, 0, 1, 0, 1, 0, 0});
  const Bytes six = Segment(0xE1, Exif(0x0112, 3, 1, 6));
  Bytes truncated = File({six});
  // The 42-byte file loses its 4-byte scan header and the last 8 payload bytes, the value field
  // among them, while the segment still declares its full 34.
  truncated.resize(truncated.size() - 12);
  Bytes afterScan = File({});
  afterScan.insert(afterScan.end(), six.begin(), six.end());
  struct Case {
    const char* name;
    Bytes file;
    int orientation;
  };
  // An expected 1 means no turn, the answer whenever no usable orientation is found. The offset
  // 0xFFFFFFF0 is near the top of 32 bits: adding the 18 bytes of a one-entry IFD would wrap to 2
  // and look in range.
  const Case cases[] = {
      {"after a JFIF segment", File({app0, six}), 6},
      {"the first Exif block counts", File({six, Segment(0xE1, Exif(0x0112, 3, 1, 3))}), 6},
      {"fill bytes before a marker", [&] { Bytes b = File({six}); b.insert(b.begin() + 2, 0xFF); return b; }(), 6},
      {"no Exif block", File({app0}), 1},
      {"another tag", File({Segment(0xE1, Exif(0x0110, 3, 1, 6))}), 1},
      {"a LONG", File({Segment(0xE1, Exif(0x0112, 4, 1, 6))}), 6},
      {"an SLONG", File({Segment(0xE1, Exif(0x0112, 9, 1, 8))}), 8},
      {"a LONG of two values", File({Segment(0xE1, Exif(0x0112, 4, 2, 6))}), 1},
      {"a RATIONAL", File({Segment(0xE1, Exif(0x0112, 5, 1, 6))}), 1},
      {"an SSHORT", File({Segment(0xE1, Exif(0x0112, 8, 1, 6))}), 1},
      {"a SHORT of two values", File({Segment(0xE1, Exif(0x0112, 3, 2, 6))}), 1},
      {"value 9", File({Segment(0xE1, Exif(0x0112, 3, 1, 9))}), 1},
      {"value 0", File({Segment(0xE1, Exif(0x0112, 3, 1, 0))}), 1},
      {"IFD offset past the end", File({Segment(0xE1, Exif(0x0112, 3, 1, 6, 0xFFFFFFF0u))}), 1},
      {"segment longer than the file", truncated, 1},
      {"an Exif block after the scan", afterScan, 1},
      {"not a JPEG file", Bytes{'I', 'I', 42, 0, 8, 0, 0, 0}, 1},
      {"empty", Bytes{}, 1},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ExifOrientation(c.file.data(), c.file.size()), c.orientation) << c.name;
}

// An Exif payload whose orientation entry is a 4-byte LONG (type 4) or SLONG
// (type 9) of count 1, in either byte order.
Bytes ExifLong(bool bigEndian, std::uint16_t type, std::uint32_t value) {
  Bytes b = {'E', 'x', 'i', 'f', 0, 0};
  auto u16 = [&](unsigned v) {
    if (bigEndian) b.insert(b.end(), {std::uint8_t(v >> 8), std::uint8_t(v)});
    else b.insert(b.end(), {std::uint8_t(v), std::uint8_t(v >> 8)});
  };
  // Both the order of the halves and the order within each half follow `bigEndian`: 6 becomes 00
  // 00 00 06 or 06 00 00 00.
  auto u32 = [&](std::uint32_t v) {
    if (bigEndian) { u16(v >> 16); u16(v & 0xFFFF); }
    else { u16(v & 0xFFFF); u16(v >> 16); }
  };
  b.insert(b.end(), bigEndian ? std::initializer_list<std::uint8_t>{'M', 'M'}
                              : std::initializer_list<std::uint8_t>{'I', 'I'});
  u16(42);
  u32(8);
  u16(1);
  u16(0x0112);
  u16(type);
  u32(1);
  u32(value);
  u32(0);
  return b;
}

// Returns what the command prints to standard output. A command that cannot be started gives the
// same empty string as one that prints nothing, and the exit status is dropped.
std::string Shell(const std::string& command) {
  std::string out;
  if (FILE* p = ::popen(command.c_str(), "r")) {
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, p)) out += buffer;
    ::pclose(p);
  }
  return out;
}

// Each of these is read as exiftool reads it.
TEST(ExifOrientation, LongAndSlongOfCountOneAsExiftoolReadsThem) {
  if (Shell("command -v exiftool").empty()) GTEST_SKIP() << "no exiftool (libimage-exiftool-perl)";
  // The process id keeps test processes running at the same time from overwriting each other's
  // file.
  const std::string path = ::testing::TempDir() + "kelvaro-exif-long-" + std::to_string(::getpid()) + ".jpg";
  struct Case {
    bool bigEndian;
    std::uint16_t type;
    std::uint32_t value;
  };
  // The last value is stored as 00 06 00 00: a reader taking the first two bytes as a SHORT would
  // see 6, but the whole LONG is 393216, out of range.
  for (const Case& c : {Case{false, 4, 6}, Case{true, 4, 6}, Case{false, 9, 3}, Case{true, 9, 8},
                        Case{true, 4, 0x00060000u}}) {
    SCOPED_TRACE(std::string(c.bigEndian ? "MM" : "II") + " type " + std::to_string(c.type) + " value " +
                 std::to_string(c.value));
    const Bytes file = File({Segment(0xE1, ExifLong(c.bigEndian, c.type, c.value))});
    if (FILE* f = std::fopen(path.c_str(), "wb")) {
      std::fwrite(file.data(), 1, file.size(), f);
      std::fclose(f);
    }
    // With -n the orientation is printed as a number rather than a phrase, and -s3 leaves out the
    // tag name, so stoi can parse the output. The file must be closed by now for its buffered
    // bytes to be visible.
    const std::string said = Shell("exiftool -n -s3 -Orientation '" + path + "'");
    const int theirs = said.empty() ? 0 : std::stoi(said);
    // A value outside 1 to 8 stands for no turn, as with a SHORT.
    const int expected = theirs >= 1 && theirs <= 8 ? theirs : 1;
    EXPECT_EQ(ExifOrientation(file.data(), file.size()), expected) << "exiftool: " << said;
    // Without this check, an exiftool that printed nothing would give an expected 1, and a reader
    // that also missed the tag would pass.
    if (c.value <= 8) {
      EXPECT_EQ(theirs, static_cast<int>(c.value));
    }
  }
  std::remove(path.c_str());
}

}  // namespace
}  // namespace kelvaro
