#include "Files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "engine/Error.h"

namespace kelvaro {

namespace {

// strerror_r comes in a GNU flavour (returns the text) and an XSI one (fills
// the buffer); these overloads accept either.
[[maybe_unused]] const char* ErrorTextOf(int result, const char* buffer) {
  return result == 0 ? buffer : "Unknown error";
}
[[maybe_unused]] const char* ErrorTextOf(const char* result, const char*) { return result; }

std::string CannotOpen(const std::string& path, int errnum) {
  return "Cannot open file \"" + path + "\". " + SystemErrorText(errnum);
}

class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  ~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  int get() const { return fd_; }
  // Closes now and reports whether the close succeeded.
  bool close() {
    const int fd = fd_;
    fd_ = -1;
    return ::close(fd) == 0;
  }

 private:
  int fd_;
};

class PosixOutputFile : public OutputFile {
 public:
  explicit PosixOutputFile(int fd) : fd_(fd) {}

  void write(const std::vector<std::uint8_t>& bytes) override {
    const std::uint8_t* p = bytes.data();
    std::size_t left = bytes.size();
    bool complete = fd_.get() >= 0;
    while (complete && left > 0) {
      const ssize_t n = ::write(fd_.get(), p, left);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        complete = false;
        break;
      }
      p += n;
      left -= static_cast<std::size_t>(n);
    }
    if (fd_.get() >= 0 && !fd_.close()) complete = false;
    if (!complete) throw Error("Stream write error");
  }

 private:
  FileDescriptor fd_;
};

}  // namespace

std::string SystemErrorText(int errnum) {
  char buffer[256] = {};
  std::string text = ErrorTextOf(strerror_r(errnum, buffer, sizeof buffer), buffer);
  while (!text.empty() && (text.back() == '.' || static_cast<unsigned char>(text.back()) <= ' '))
    text.pop_back();
  return text;
}

std::vector<std::uint8_t> ReadWholeFile(const std::string& path) {
  FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) throw Error(CannotOpen(path, errno));
  struct stat st {};
  std::size_t capacity = 65536;
  // One byte more than the file's size, so that the read that finds the end
  // needs no growth.
  if (::fstat(fd.get(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size >= 0)
    capacity = static_cast<std::size_t>(st.st_size) + 1;
  std::vector<std::uint8_t> bytes(capacity);
  std::size_t used = 0;
  for (;;) {
    if (used == bytes.size()) bytes.resize(bytes.size() * 2);
    const ssize_t n = ::read(fd.get(), bytes.data() + used, bytes.size() - used);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const int errnum = errno;
      throw Error(CannotOpen(path, errnum));
    }
    if (n == 0) break;
    used += static_cast<std::size_t>(n);
  }
  bytes.resize(used);
  return bytes;
}

std::unique_ptr<OutputFile> CreateOutputFile(const std::string& path) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) {
    const int errnum = errno;
    throw Error("Cannot create file \"" + path + "\". " + SystemErrorText(errnum));
  }
  try {
    return std::make_unique<PosixOutputFile>(fd);
  } catch (...) {
    ::close(fd);
    throw;
  }
}

}  // namespace kelvaro
