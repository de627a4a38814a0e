#include "Files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <random>

#include "OwnThumbnail.h"
#include "Trash.h"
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

std::string CannotCreate(const std::string& path, int errnum) {
  return "Cannot create file \"" + path + "\". " + SystemErrorText(errnum);
}

// The folder part of a path, with its separator ("" for a bare name).
std::string FolderOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// The reason a file at the name that had to go to the trash stayed.
std::string CannotTrash(const std::string& path, int errnum) {
  return "Cannot create file \"" + path + "\". The file there cannot be moved to the trash: " +
         SystemErrorText(errnum);
}

// Makes room for a thumbnail at path: a regular file there that is not one of
// our thumbnails goes to the trash, so that it can be put back. Our own
// thumbnails, links (their targets untouched), FIFOs and the like are left for
// the rename to replace. Returns 0, or the errno of a move that failed.
int TrashForeignFile(const std::string& path, std::optional<TrashedFile>& trashed) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || IsOwnThumbnailFile(path)) return 0;
  TrashedFile moved;
  if (const int errnum = MoveToTrash(path, moved)) return errnum;
  trashed = std::move(moved);
  return 0;
}

// "Stream write error", and on the command line the system's reason after it.
Error WriteError(int errnum) {
  if (errnum == 0) return Error("Stream write error");
  return Error("Stream write error", "Stream write error: " + SystemErrorText(errnum));
}

// A name no other writer uses: hidden, and not ending in a picture extension,
// so that no file list shows it.
std::string TemporaryName() {
  static std::atomic<std::uint64_t> counter{0};
  thread_local std::mt19937_64 random{std::random_device{}() ^
                                      (static_cast<std::uint64_t>(::getpid()) << 32)};
  char name[48];
  std::snprintf(name, sizeof name, ".kelvaro-%016llx%04llx.tmp",
                static_cast<unsigned long long>(random()),
                static_cast<unsigned long long>(counter++ & 0xffff));
  return name;
}

// Written into a temporary file beside the destination, which is renamed over
// the destination only when complete. A link at the destination is replaced,
// never written through, and a reader never sees a partial file.
class PosixOutputFile : public OutputFile {
 public:
  PosixOutputFile(std::string path, std::string temporary, int fd)
      : path_(std::move(path)), temporary_(std::move(temporary)), fd_(fd) {}
  ~PosixOutputFile() override { abandon(); }

  void write(const std::vector<std::uint8_t>& bytes) override {
    const std::uint8_t* p = bytes.data();
    std::size_t left = bytes.size();
    bool complete = fd_.get() >= 0;
    int errnum = 0;
    while (complete && left > 0) {
      const ssize_t n = ::write(fd_.get(), p, left);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        errnum = n < 0 ? errno : 0;
        complete = false;
        break;
      }
      p += n;
      left -= static_cast<std::size_t>(n);
    }
    if (!complete) {
      abandon();
      throw WriteError(errnum);
    }
  }

  Committed commit() override {
    // Some file systems report a full disk only when the file is closed.
    const bool open = fd_.get() >= 0;
    if (!open || !fd_.close()) {
      const int errnum = open ? errno : 0;
      abandon();
      throw WriteError(errnum);
    }
    // Only now that the thumbnail is complete may a file of another program
    // leave the name.
    std::optional<TrashedFile> trashed;
    if (const int errnum = TrashForeignFile(path_, trashed)) {
      abandon();
      throw Error(CannotTrash(path_, errnum));
    }
    if (::rename(temporary_.c_str(), path_.c_str()) != 0) {
      const int errnum = errno;
      if (trashed) PutBack(*trashed);
      abandon();
      throw Error(CannotCreate(path_, errnum));
    }
    temporary_.clear();
    return Committed{trashed.has_value()};
  }

  void abandon() noexcept override {
    if (fd_.get() >= 0) fd_.close();
    if (!temporary_.empty()) ::unlink(temporary_.c_str());
    temporary_.clear();
  }

 private:
  std::string path_;
  std::string temporary_;  // empty once committed or abandoned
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

std::vector<std::uint8_t> ReadFileStart(const std::string& path, std::size_t limit) {
  FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) throw Error(CannotOpen(path, errno));
  // No more room than the file can fill, and one byte to see its end.
  struct stat st {};
  if (::fstat(fd.get(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size >= 0 &&
      static_cast<std::uint64_t>(st.st_size) < limit)
    limit = static_cast<std::size_t>(st.st_size) + 1;
  std::vector<std::uint8_t> bytes(limit);
  std::size_t used = 0;
  while (used < limit) {
    const ssize_t n = ::read(fd.get(), bytes.data() + used, limit - used);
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
  // What would stop a file from being created under the name is reported now,
  // before anything is written: a folder there, a name too long, a folder on
  // the way that is missing or not searchable.
  struct stat st {};
  if (::lstat(path.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) throw Error(CannotCreate(path, EISDIR));
  } else if (const int errnum = errno; errnum != ENOENT) {
    throw Error(CannotCreate(path, errnum));
  }
  const std::string folder = FolderOf(path);
  for (int attempt = 0;; ++attempt) {
    const std::string temporary = folder + TemporaryName();
    // 0666 less the umask, as for any file the user creates.
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) {
      const int errnum = errno;
      if (errnum == EEXIST && attempt < 100) continue;
      throw Error(CannotCreate(path, errnum));
    }
    try {
      return std::make_unique<PosixOutputFile>(path, temporary, fd);
    } catch (...) {
      ::close(fd);
      ::unlink(temporary.c_str());
      throw;
    }
  }
}

std::string FileIdentity(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0)
    return "file " + std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino);
  // Not there yet: the same name in the same folder, however the folder is spelled.
  const std::size_t slash = path.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash + 1);
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  if (::stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
    return "name " + std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino) + "/" + name;
  return "path " + path;
}

}  // namespace kelvaro
