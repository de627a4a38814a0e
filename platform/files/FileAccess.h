#pragma once

#include <sys/types.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>

namespace kelvaro {

// Owns an open file descriptor.
class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  ~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  int get() const { return fd_; }
  // Gives the descriptor up without closing it.
  int release() { return std::exchange(fd_, -1); }
  // Closes now and reports whether the close succeeded.
  bool close() {
    const int fd = fd_;
    fd_ = -1;
    return ::close(fd) == 0;
  }

 private:
  int fd_;
};

// One pread at offset, tried again when a signal interrupts it: the bytes
// read (fewer than size near the end, 0 at the end), or -1 with errno set.
ssize_t ReadAt(int fd, void* buffer, std::size_t size, std::uint64_t offset);

// Reads fd from where it stands to its end, a piece at a time, each piece to
// feed as it comes; 0 at the end, or the errno of the read that failed.
int ReadToEnd(int fd, const std::function<void(const char* bytes, std::size_t size)>& feed);

// Writes all size bytes, going on after short writes and interruptions: 0,
// the errno of the write that failed, or -1 when a write took no byte and
// gave no reason.
int WriteAll(int fd, const void* bytes, std::size_t size);

// Makes the folder and those missing above it, as mkdir -p does (the mode by
// the umask); one there already is no error. 0, or the errno.
int MakeFolders(const std::string& folder);

}  // namespace kelvaro
