/*
 * Runs programs for the command line tests and prepares and inspects the files they work on.
 * RunProgram starts a child with the test's environment, collects its output until the pipes
 * close, and only then reaps it for its status and peak memory. DecodeWithDjpeg builds on it to
 * get pixels from an independent decoder, while ReadJpegSize asks libjpeg for the header alone.
 * Test pictures are encoded in memory before they are written, optionally with a hand-built Exif
 * orientation. The helpers share no state of their own, but variables set in the test process
 * before a run reach the child.
 */
#include "CliTestSupport.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include <jpeglib.h>

extern char** environ;

namespace kelvaro::testing {

namespace fs = std::filesystem;

// The program is started by its path, without a PATH search. With a stderrFd of 0 or more the
// child's errors go there, result.err stays empty, and the descriptor remains the caller's to
// close. There is no time limit, so a child that never ends blocks the call.
RunResult RunProgram(const std::string& program, const std::vector<std::string>& args,
              const std::string& cwd, int stderrFd) {
  // The -1 marks an error pipe that was not made, which the closing and polling below rely on.
  int out[2], err[2] = {-1, -1};
  // O_CLOEXEC keeps the original pipe ends out of the started program; the copies made by dup2
  // lack the flag and stay open.
  if (pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
  if (stderrFd < 0 && pipe2(err, O_CLOEXEC) != 0) throw std::runtime_error("pipe");

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, stderrFd >= 0 ? stderrFd : err[1], STDERR_FILENO);
  // Only the child changes folder; the test process stays where it is.
  if (!cwd.empty()) posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());

  // The pointers borrow from program and args, which outlive the spawn, and the list must end in a
  // null pointer.
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // The parent has to drop its write ends, or the reads below would never see the end of the
  // output.
  close(out[1]);
  if (err[1] >= 0) close(err[1]);
  if (spawned != 0) {
    close(out[0]);
    if (err[0] >= 0) close(err[0]);
    throw std::runtime_error("cannot start " + program);
  }

  RunResult result;
  // Both pipes are drained together, so that neither can fill up and stall the child.
  pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
  std::string* sinks[2] = {&result.out, &result.err};
  int open = err[0] >= 0 ? 2 : 1;
  while (open > 0) {
    // A poll interrupted by a signal is simply tried again.
    if (poll(fds, 2, -1) < 0) continue;
    for (int i = 0; i < 2; ++i) {
      // A closed pipe has its fd at -1, which poll ignores. Any event counts, since a hangup may
      // come without POLLIN and still needs the read that finds the end.
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      char buffer[4096];
      const ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
      if (n > 0) {
        sinks[i]->append(buffer, static_cast<std::size_t>(n));
      } else {
        close(fds[i].fd);
        fds[i].fd = -1;
        --open;
      }
    }
  }
  int status = 0;
  rusage usage {};
  // wait4 also returns this child's resource usage. Waiting before the pipes are drained could
  // deadlock with a child blocked on a full pipe.
  wait4(pid, &status, 0, &usage);
  // On Linux ru_maxrss is in kilobytes.
  result.peakKb = usage.ru_maxrss;
  // Death by a signal is reported as shells do it: SIGKILL, 9, gives 137.
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return result;
}

bool OnPath(const std::string& program) {
  const char* path = std::getenv("PATH");
  std::string dirs = path ? path : "/usr/bin:/bin";
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = dirs.find(':', start);
    // For the last entry, npos as the length takes the rest of the string. Empty entries are
    // skipped.
    const std::string dir = dirs.substr(start, end == std::string::npos ? end : end - start);
    if (!dir.empty() && access((dir + "/" + program).c_str(), X_OK) == 0) return true;
    if (end == std::string::npos) return false;
    start = end + 1;
  }
}

TempDir::TempDir() {
  std::string pattern = (fs::temp_directory_path() / "kelvaro-cli-XXXXXX").string();
  // mkdtemp replaces the X's in place, so the pattern must be a writable string.
  if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp");
  path_ = pattern;
}

// A test may have taken away the folder's permissions, and removal needs them back. Error codes
// are used so that the destructor doesn't throw.
TempDir::~TempDir() {
  std::error_code ec;
  fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ec);
  fs::remove_all(path_, ec);
}

void MakeFolder(const std::string& path) { fs::create_directories(path); }

void WriteText(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

// A file that can't be opened gives an empty result, which ReadJpegSize relies on.
std::vector<std::uint8_t> ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

bool Exists(const std::string& path) {
  std::error_code ec;
  // The link itself is looked at, so a dangling symbolic link counts as existing.
  return fs::exists(fs::symlink_status(path, ec));
}

std::vector<std::string> Tree(const std::string& root) {
  std::vector<std::string> names;
  for (const auto& e : fs::recursive_directory_iterator(root))
    names.push_back(fs::relative(e.path(), root).string());
  // Directory order is unspecified; sorting lets tests compare with a fixed list, in which folders
  // appear too.
  std::sort(names.begin(), names.end());
  return names;
}

void WriteJpeg(const std::string& path, int width, int height) {
  WriteJpeg(path, width, height, JpegOptions{});
}

namespace {

// An APP1 "Exif" segment holding only the orientation tag.
std::vector<std::uint8_t> ExifOrientation(int orientation, bool bigEndian, int type) {
  // These six bytes come before the TIFF header, and offsets inside it count from after them.
  std::vector<std::uint8_t> b = {'E', 'x', 'i', 'f', 0, 0};
  auto u16 = [&](unsigned v) {
    if (bigEndian) b.insert(b.end(), {std::uint8_t(v >> 8), std::uint8_t(v)});
    else b.insert(b.end(), {std::uint8_t(v), std::uint8_t(v >> 8)});
  };
  auto u32 = [&](unsigned v) {
    if (bigEndian) { u16(v >> 16); u16(v & 0xFFFF); }
    else { u16(v & 0xFFFF); u16(v >> 16); }
  };
  b.insert(b.end(), bigEndian ? std::initializer_list<std::uint8_t>{'M', 'M'}
                              : std::initializer_list<std::uint8_t>{'I', 'I'});
  u16(42);
  u32(8);      // IFD0 right after the header
  u16(1);      // one entry
  u16(0x0112); // Orientation
  u16(static_cast<unsigned>(type));  // SHORT, or a 4-byte LONG or SLONG
  u32(1);
  // The value field is four bytes and a SHORT fills its first two. Big-endian 6 is thus 00 06 00
  // 00 as a SHORT but 00 00 00 06 as a LONG.
  if (type == 3) {
    u16(static_cast<unsigned>(orientation));
    u16(0);
  } else {
    u32(static_cast<unsigned>(orientation));
  }
  u32(0);      // no next IFD
  return b;
}

}  // namespace

void WriteJpeg(const std::string& path, int width, int height, const JpegOptions& options) {
  jpeg_compress_struct cinfo;
  jpeg_error_mgr jerr;
  cinfo.err = jpeg_std_error(&jerr);
  jpeg_create_compress(&cinfo);
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  // With a null buffer libjpeg allocates the memory itself. Pointer and size are final only after
  // jpeg_finish_compress, and the buffer is freed with free.
  jpeg_mem_dest(&cinfo, &buffer, &size);
  cinfo.image_width = static_cast<JDIMENSION>(width);
  cinfo.image_height = static_cast<JDIMENSION>(height);
  cinfo.input_components = 3;
  cinfo.in_color_space = JCS_RGB;
  // The defaults depend on the input colour space set above and would overwrite the quality and
  // arithmetic settings made below.
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, 90, TRUE);
  cinfo.arith_code = options.arithmetic ? TRUE : FALSE;
  jpeg_start_compress(&cinfo, TRUE);
  // A marker must go after jpeg_start_compress and before the first row. Orientation 0 writes no
  // segment.
  if (options.orientation != 0) {
    const std::vector<std::uint8_t> exif = ExifOrientation(options.orientation, options.bigEndian, options.orientationType);
    jpeg_write_marker(&cinfo, JPEG_APP0 + 1, exif.data(), static_cast<unsigned>(exif.size()));
  }
  std::vector<JSAMPLE> row(static_cast<std::size_t>(width) * 3);
  // A quarter of the shorter side, at least one pixel: 12 for 64 x 48.
  const int mark = std::max(1, std::min(width, height) / 4);
  while (cinfo.next_scanline < cinfo.image_height) {
    const int y = static_cast<int>(cinfo.next_scanline);
    for (int x = 0; x < width; ++x) {
      JSAMPLE* p = &row[3 * static_cast<std::size_t>(x)];
      if (options.cornerMarks) {
        // Red in the top left corner, green in the top right, grey elsewhere.
        const bool top = y < mark, left = x < mark, right = x >= width - mark;
        p[0] = top && left ? 255 : top && right ? 0 : 128;
        p[1] = top && right ? 255 : top && left ? 0 : 128;
        p[2] = top && (left || right) ? 0 : 128;
        continue;
      }
      // Red rises across and green down, while blue switches between 0 and 200 in squares of 8
      // pixels.
      p[0] = static_cast<JSAMPLE>(x * 255 / width);
      p[1] = static_cast<JSAMPLE>(y * 255 / height);
      p[2] = static_cast<JSAMPLE>(((x / 8 + y / 8) % 2) * 200);
    }
    JSAMPROW rows[1] = {row.data()};
    jpeg_write_scanlines(&cinfo, rows, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(buffer),
                                              static_cast<std::streamsize>(size));
  std::free(buffer);
}

// If djpeg is absent, fails or prints something else, the Pixels come back as default-made.
Pixels DecodeWithDjpeg(const std::string& path) {
  Pixels pixels;
  if (!OnPath("djpeg")) return pixels;
  // env does the PATH search that RunProgram doesn't.
  const RunResult r = RunProgram("/usr/bin/env", {"djpeg", "-pnm", path});
  // A binary PPM: "P6", width, height, 255, one blank, then the pixels.
  std::size_t at = 0;
  auto field = [&]() {
    while (at < r.out.size() && std::isspace(static_cast<unsigned char>(r.out[at]))) ++at;
    const std::size_t start = at;
    while (at < r.out.size() && !std::isspace(static_cast<unsigned char>(r.out[at]))) ++at;
    return r.out.substr(start, at - start);
  };
  if (r.status != 0 || field() != "P6") return pixels;
  const int w = std::stoi(field()), h = std::stoi(field());
  field();
  // Exactly one blank is skipped, because the first pixel bytes may themselves look like blanks.
  ++at;
  if (r.out.size() - at != static_cast<std::size_t>(w) * h * 3) return pixels;
  pixels.width = w;
  pixels.height = h;
  pixels.rgb.assign(r.out.begin() + static_cast<std::ptrdiff_t>(at), r.out.end());
  return pixels;
}

namespace {

// Deriving from jpeg_error_mgr lets JumpOut cast cinfo->err back and reach the jump buffer.
struct JumpingErrors : jpeg_error_mgr {
  std::jmp_buf jump;
};

// libjpeg requires that error_exit does not return; its standard handler would end the test
// process.
void JumpOut(j_common_ptr cinfo) { std::longjmp(static_cast<JumpingErrors*>(cinfo->err)->jump, 1); }
void Quiet(j_common_ptr) {}

// Only trivially destructible locals here: libjpeg errors jump out.
JpegSize HeaderSize(const std::uint8_t* data, std::size_t size) {
  jpeg_decompress_struct cinfo;
  JumpingErrors errors;
  cinfo.err = jpeg_std_error(&errors);
  errors.error_exit = JumpOut;
  errors.output_message = Quiet;
  // Set before the decompressor is created, so that an error in any later libjpeg call lands here
  // and yields the empty result.
  if (setjmp(errors.jump)) {
    jpeg_destroy_decompress(&cinfo);
    return {};
  }
  jpeg_create_decompress(&cinfo);
  jpeg_mem_src(&cinfo, data, static_cast<unsigned long>(size));
  jpeg_read_header(&cinfo, TRUE);
  const JpegSize result{true, static_cast<int>(cinfo.image_width),
                        static_cast<int>(cinfo.image_height)};
  jpeg_destroy_decompress(&cinfo);
  return result;
}

}  // namespace

JpegSize ReadJpegSize(const std::string& path) {
  const std::vector<std::uint8_t> bytes = ReadBytes(path);
  if (bytes.empty()) return {};
  return HeaderSize(bytes.data(), bytes.size());
}

std::string Unescaped(const std::string& printed) {
  std::string bytes;
  for (std::size_t i = 0; i < printed.size(); ++i) {
    if (printed[i] != '\\') {
      bytes += printed[i];
      continue;
    }
    if (++i == printed.size()) throw std::runtime_error("a lone backslash at the end");
    const char c = printed[i];
    const std::string simple = "\\ntaebvfr";
    // Matches simple position by position; e, for example, stands for the escape byte 0x1b.
    const std::string meaning = "\\\n\t\a\x1b\b\v\f\r";
    if (const std::size_t k = simple.find(c); k != std::string::npos) {
      bytes += meaning[k];
    } else if (c == 'x' && i + 2 < printed.size() &&
               std::isxdigit(static_cast<unsigned char>(printed[i + 1])) &&
               std::isxdigit(static_cast<unsigned char>(printed[i + 2]))) {
      bytes += static_cast<char>(std::stoi(printed.substr(i + 1, 2), nullptr, 16));
      // i stands on the x, so this moves it to the second digit and the loop steps past it: \x41
      // becomes A.
      i += 2;
    } else {
      throw std::runtime_error("not an escape: \\" + std::string(1, c));
    }
  }
  return bytes;
}

// Empty lines are kept, but a final newline adds none: "a\n\nb\n" gives a, an empty line and b.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

std::string Replace(std::string text, const std::string& from, const std::string& to) {
  // The search goes on behind the inserted text, so replacing a with aa ends. from must not be
  // empty, as it would match at every position.
  for (std::size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size())
    text.replace(at, from.size(), to);
  return text;
}

}  // namespace kelvaro::testing
