/*
 * Thin wrappers over the system's file calls that report failure through the return value; the
 * read and write loops retry on EINTR, so a signal does not pass for an error.
 */
#include "FileAccess.h"

#include <cerrno>
#include <filesystem>
#include <system_error>

namespace kelvaro {

ssize_t ReadAt(int fd, void* buffer, std::size_t size, std::uint64_t offset) {
  ssize_t n;
  do n = ::pread(fd, buffer, size, static_cast<off_t>(offset));
  while (n < 0 && errno == EINTR);
  return n;
}

int ReadToEnd(int fd, const std::function<void(const char* bytes, std::size_t size)>& feed) {
  char buffer[65536];
  for (;;) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got == 0) return 0;
    if (got < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    feed(buffer, static_cast<std::size_t>(got));
  }
}

int WriteAll(int fd, const void* bytes, std::size_t size) {
  const auto* p = static_cast<const char*>(bytes);
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n = ::write(fd, p + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno;
    // Trying again here could loop forever; -1 cannot be mistaken for an errno, which is positive.
    if (n == 0) return -1;
    done += static_cast<std::size_t>(n);
  }
  return 0;
}

int MakeFolders(const std::string& folder) {
  std::error_code ec;
  // The bool result is also false for a folder already there, so only ec tells a failure.
  std::filesystem::create_directories(folder, ec);
  return ec.value();
}

}  // namespace kelvaro
