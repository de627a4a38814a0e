#include "Files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <random>
#include <set>

#include "OwnThumbnail.h"
#include "Trash.h"
#include "engine/Error.h"
#include "engine/FileIdentity.h"
#include "engine/PathText.h"

namespace kelvaro {

namespace {

// The reason a file at the name that had to go to the trash stayed.
std::string CannotTrash(const std::string& path, int errnum) {
  return CannotCreate(path, "The file there cannot be moved to the trash: " + SystemErrorText(errnum));
}

// "Stream write error", and on the command line the system's reason after it.
Error WriteError(int errnum) {
  if (errnum == 0) return Error("Stream write error");
  return Error("Stream write error", "Stream write error: " + SystemErrorText(errnum));
}

// A name no other writer uses: hidden, and not ending in a picture extension,
// so that no file list shows it. ".kelvaro-", 20 lowercase hex digits, ".tmp":
// IsLeftOverName knows it by exactly that.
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

// Whether temporaries are made unnamed (O_TMPFILE) where the file system can;
// UseUnnamedTemporaries turns it off for tests.
std::atomic<bool> unnamedTemporaries{true};

// A writer holds a lock on its temporary file for as long as it may still
// rename it; a temporary nobody holds was left by a run that died.
// true: locked; false: held by another. A file system without locks counts as
// locked, so that nothing is ever removed there.
bool TryLock(int fd) {
  if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return true;
  return errno != EWOULDBLOCK;
}

// Removes from the folder the temporaries of runs that were killed while they
// wrote: names of exactly our pattern, regular files, and held by no writer.
void RemoveLeftOvers(const std::string& folder) {
  const std::string dirPath = folder.empty() ? "." : folder;
  DIR* dir = ::opendir(dirPath.c_str());
  if (!dir) return;
  while (const dirent* entry = ::readdir(dir)) {
    if (!IsLeftOverName(entry->d_name)) continue;
    const std::string name = folder + entry->d_name;
    FileDescriptor fd(::open(name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat opened {}, named {};
    if (fd.get() < 0 || ::fstat(fd.get(), &opened) != 0 || !S_ISREG(opened.st_mode)) continue;
    if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) continue;
    // Still the file that was locked, not one made since under the same name.
    if (::lstat(name.c_str(), &named) == 0 && SameFile(opened, named)) ::unlink(name.c_str());
  }
  ::closedir(dir);
}

// Each folder is cleaned once per process, before its first thumbnail.
void RemoveLeftOversOnce(const std::string& folder) {
  static std::mutex mutex;
  static std::set<std::string> cleaned;
  {
    std::lock_guard lock(mutex);
    if (!cleaned.insert(folder).second) return;
  }
  RemoveLeftOvers(folder);
}

// A new named temporary file in the folder, open for writing and locked;
// its name in temporary.
int CreateNamedTemporary(const std::string& folder, const std::string& path, std::string& temporary) {
  for (int attempt = 0;; ++attempt) {
    temporary = folder + TemporaryName();
    // 0666 less the umask, as for any file the user creates.
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) {
      const int errnum = errno;
      if (errnum == EEXIST && attempt < 100) continue;
      throw Error(CannotCreate(path, errnum));
    }
    // A cleaner of another run may have taken the file for a left-over
    // between the open and the lock: then it is gone, and a new one is made.
    struct stat opened {}, named {};
    if (TryLock(fd) && ::fstat(fd, &opened) == 0 && ::lstat(temporary.c_str(), &named) == 0 &&
        SameFile(opened, named))
      return fd;
    ::close(fd);
    if (attempt >= 100) throw Error(CannotCreate(path, EEXIST));
  }
}

// The ACL and the user extended attributes of the file at path go to fd,
// but for our mark, which the new file gets of its own. The ACL is copied as
// the attribute that holds it, byte for byte: libacl would only read it into
// its own form and write the same bytes back. Attributes the new file cannot
// take (no room, a file system without them) are left behind, as the owner is.
void CopyExtendedAttributes(const std::string& path, int fd) {
  const ssize_t wanted = ::llistxattr(path.c_str(), nullptr, 0);
  if (wanted <= 0) return;
  // A name added between the two calls makes the second fail: then none is
  // copied.
  std::vector<char> names(static_cast<std::size_t>(wanted));
  const ssize_t size = ::llistxattr(path.c_str(), names.data(), names.size());
  if (size <= 0) return;
  std::vector<char> value;
  for (const char* name = names.data(); name < names.data() + size; name += std::strlen(name) + 1) {
    const bool user = std::strncmp(name, "user.", 5) == 0 && std::strcmp(name, kOwnThumbnailMark) != 0;
    if (!user && std::strcmp(name, "system.posix_acl_access") != 0) continue;
    const ssize_t length = ::lgetxattr(path.c_str(), name, nullptr, 0);
    if (length < 0) continue;
    value.resize(static_cast<std::size_t>(length) + 1);
    const ssize_t got = ::lgetxattr(path.c_str(), name, value.data(), value.size());
    if (got >= 0 && ::fsetxattr(fd, name, value.data(), static_cast<std::size_t>(got), 0) != 0) {
      // Left behind, as the owner may be.
    }
  }
}

// The file at path, when it is a file this one replaces: its permission bits,
// its ACL and user extended attributes and, where the system allows, its
// owner and group go to the new file.
void KeepAttributes(const std::string& path, int fd) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return;
  struct stat mine {};
  if (::fstat(fd, &mine) != 0) return;
  if (mine.st_uid != st.st_uid || mine.st_gid != st.st_gid) {
    // The owner only root may give; the group, the owner if a member of it.
    // Failing both leaves the new file the writer's, as any new file is.
    if (::fchown(fd, st.st_uid, st.st_gid) != 0 && ::fchown(fd, static_cast<uid_t>(-1), st.st_gid) != 0) {
    }
  }
  // After the owner, which may clear bits. Set-ID bits are not taken over: a
  // picture is no program, and the owner may not be kept.
  if (::fchmod(fd, st.st_mode & 0777) != 0) {
    // The new file keeps the writer's usual bits.
  }
  // After the bits: an ACL sets the group bits to its mask, as the old file had.
  CopyExtendedAttributes(path, fd);
}

// What a look at a name found, and what putting the thumbnail there came to.
struct Placing {
  int errnum = 0;        // 0: in place
  bool trashing = false;  // the errno is that of the move to the trash
};

// Whether a file may leave its name without a trace: one of our thumbnails,
// or no regular file (a link, whose target stays; a FIFO). A folder never.
bool Replaceable(const std::string& path, const struct stat& st) {
  if (S_ISDIR(st.st_mode)) return false;
  return !S_ISREG(st.st_mode) || IsOwnThumbnailFile(path);
}

// The complete temporary under the name while the name is still free. Where
// the file system renames with no such condition, a hard link is made
// instead, which never replaces a name either; where it has neither (vfat), a
// plain rename.
int TakeFreeName(const std::string& temporary, const std::string& path) {
  if (::renameat2(AT_FDCWD, temporary.c_str(), AT_FDCWD, path.c_str(), RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS) return errno;
  if (::link(temporary.c_str(), path.c_str()) == 0) return ::unlink(temporary.c_str()), 0;
  if (errno == EEXIST) return EEXIST;
  return ::rename(temporary.c_str(), path.c_str()) == 0 ? 0 : errno;
}

// Swaps the temporary with the file at the name that was judged replaceable,
// then judges what came out once more: a file that may go is removed; any
// other (put there, or written to, since the first look) goes back to its
// name, and EAGAIN says to look again. A file system without the swap renames
// over the name.
int SwapWithReplaceable(int fd, const std::string& temporary, const std::string& path) {
  // A rename over a file makes ext4 start writing the new file's blocks at
  // once, so that a crash soon after leaves no empty file where the old one
  // was; a swap does not, so that is asked for here.
  ::sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE);
  if (::renameat2(AT_FDCWD, temporary.c_str(), AT_FDCWD, path.c_str(), RENAME_EXCHANGE) != 0) {
    if (errno == ENOENT) return EAGAIN;  // gone meanwhile
    if (errno != EINVAL && errno != ENOSYS) return errno;
    return ::rename(temporary.c_str(), path.c_str()) == 0 ? 0 : errno;
  }
  struct stat out {};
  if (::lstat(temporary.c_str(), &out) == 0 && Replaceable(temporary, out)) {
    ::unlink(temporary.c_str());
    return 0;
  }
  if (::renameat2(AT_FDCWD, temporary.c_str(), AT_FDCWD, path.c_str(), RENAME_EXCHANGE) == 0) return EAGAIN;
  // The thumbnail was taken from the name meanwhile: the file that came out
  // has the name back, and this thumbnail is not made.
  if (errno == ENOENT && ::renameat2(AT_FDCWD, temporary.c_str(), AT_FDCWD, path.c_str(), RENAME_NOREPLACE) == 0)
    return ENOENT;
  // Yet another file there: the one that came out stays recoverable, in the
  // trash, and the thumbnail has the name.
  TrashedFile moved;
  MoveToTrash(temporary, moved);
  return 0;
}

// Puts the complete temporary at path. The rename never replaces a file that
// was not looked at: a free name is taken only while free, a file that may be
// replaced is swapped out and looked at again, and any other regular file
// first goes to the trash, whole. A file put at the name meanwhile is looked
// at in turn.
Placing PutInPlace(int fd, const std::string& temporary, const std::string& path,
                   std::optional<TrashedFile>& trashed) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    struct stat st {};
    int errnum = 0;
    if (::lstat(path.c_str(), &st) != 0) {
      if (errno != ENOENT) return {errno};
      errnum = TakeFreeName(temporary, path);
      if (errnum == EEXIST) continue;
    } else if (S_ISDIR(st.st_mode)) {
      return {EISDIR};
    } else if (!Replaceable(path, st)) {
      TrashedFile moved;
      if (const int failed = MoveToTrash(path, moved)) return {failed, true};
      if (!trashed) trashed = std::move(moved);
      continue;
    } else {
      errnum = SwapWithReplaceable(fd, temporary, path);
      if (errnum == EAGAIN) continue;
    }
    return {errnum};
  }
  return {EEXIST};
}

// Written into a temporary file beside the destination, which is renamed over
// the destination only when complete. A link at the destination is replaced,
// never written through, and a reader never sees a partial file. Where the
// file system has them the temporary has no name until it is complete (a
// crash leaves nothing); elsewhere it is a hidden named file, which a later
// run removes.
class PosixOutputFile : public OutputFile {
 public:
  // temporary empty: fd is an unnamed file of the folder.
  PosixOutputFile(std::string path, std::string folder, std::string temporary, int fd)
      : path_(std::move(path)), folder_(std::move(folder)), temporary_(std::move(temporary)),
        unnamed_(temporary_.empty()), fd_(fd) {}
  ~PosixOutputFile() override { abandon(); }

  void write(const std::vector<std::uint8_t>& bytes) override {
    const int failed = fd_.get() >= 0 ? WriteAll(fd_.get(), bytes.data(), bytes.size()) : -1;
    if (failed != 0) {
      abandon();
      throw WriteError(failed > 0 ? failed : 0);
    }
  }

  // The steps from a complete temporary file to the file under its name.
  Committed commit() override {
    if (fd_.get() < 0) {
      abandon();
      throw WriteError(0);
    }
    // Before the file has a name, so that it is never seen unmarked there,
    // and before the attributes of the file it replaces, which could leave
    // it no room.
    MarkOwnThumbnail(fd_.get());
    KeepAttributes(path_, fd_.get());
    if (unnamed_) giveName();
    // Some file systems report a full disk only when the file is closed. A
    // second descriptor keeps the lock until the rename is done: a cleaner
    // must not take the complete file for a left-over between the two.
    const FileDescriptor lockHolder(::fcntl(fd_.get(), F_DUPFD_CLOEXEC, 0));
    if (!fd_.close()) {
      const int errnum = errno;
      abandon();
      throw WriteError(errnum);
    }
    // Only now that the thumbnail is complete may a file of another program
    // leave the name.
    std::optional<TrashedFile> trashed;
    if (const Placing placed = PutInPlace(lockHolder.get(), temporary_, path_, trashed); placed.errnum != 0) {
      if (trashed) PutBack(*trashed);
      abandon();
      throw Error(placed.trashing ? CannotTrash(path_, placed.errnum) : CannotCreate(path_, placed.errnum));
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
  // Links the unnamed file under a temporary name, ready to be renamed over
  // the destination (a link cannot replace a name).
  void giveName() {
    char self[64];
    std::snprintf(self, sizeof self, "/proc/self/fd/%d", fd_.get());
    if (!TryLock(fd_.get())) {
      abandon();
      throw Error(CannotCreate(path_, EWOULDBLOCK));
    }
    for (int attempt = 0;; ++attempt) {
      std::string name = folder_ + TemporaryName();
      if (::linkat(AT_FDCWD, self, AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0) {
        temporary_ = std::move(name);
        return;
      }
      const int errnum = errno;
      if (errnum == EEXIST && attempt < 100) continue;
      abandon();
      throw Error(CannotCreate(path_, errnum));
    }
  }

  std::string path_;
  std::string folder_;
  std::string temporary_;  // empty once committed or abandoned, or while unnamed
  bool unnamed_;
  FileDescriptor fd_;
};

}  // namespace

int OpenForReading(const std::string& path) {
  // Without blocking, so that a FIFO or a device put under the name is
  // refused rather than waited for; a picture is a regular file.
  FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (fd.get() < 0) throw Error(CannotOpen(path, errno));
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) throw Error(CannotOpen(path, errno));
  if (S_ISDIR(st.st_mode)) throw Error(CannotOpen(path, EISDIR));
  if (!S_ISREG(st.st_mode)) throw Error(CannotOpen(path, "Not a regular file"));
  // Reads of the regular file block as usual (on a network file system too).
  const int flags = ::fcntl(fd.get(), F_GETFL);
  if (flags < 0 || ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK) != 0)
    throw Error(CannotOpen(path, errno));
  return fd.release();
}

bool IsLeftOverName(const char* name) {
  constexpr char kStart[] = ".kelvaro-", kEnd[] = ".tmp";
  constexpr std::size_t kDigits = 20;
  if (std::strncmp(name, kStart, sizeof kStart - 1) != 0) return false;
  const char* digits = name + sizeof kStart - 1;
  for (std::size_t i = 0; i < kDigits; ++i)
    if (!std::isdigit(static_cast<unsigned char>(digits[i])) && !(digits[i] >= 'a' && digits[i] <= 'f'))
      return false;
  return std::strcmp(digits + kDigits, kEnd) == 0;
}

void UseUnnamedTemporaries(bool use) { unnamedTemporaries.store(use); }

std::unique_ptr<OutputFile> CreateOutputFile(const std::string& path, const CreateOptions& options) {
  // A bare name or one right under / has its folder already.
  if (options.makeFolders && FolderPrefix(path).size() > 1) {
    if (const int errnum = MakeFolders(ParentFolder(path))) throw Error(CannotCreate(path, std::strerror(errnum)));
  }
  // What would stop a file from being created under the name is reported now,
  // before anything is written: a folder there, a name too long, a folder on
  // the way that is missing or not searchable.
  struct stat st {};
  if (::lstat(path.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) throw Error(CannotCreate(path, EISDIR));
  } else if (const int errnum = errno; errnum != ENOENT) {
    throw Error(CannotCreate(path, errnum));
  }
  const std::string folder = FolderPrefix(path);
  RemoveLeftOversOnce(folder);
  std::string temporary;
  // 0666 less the umask, as for any file the user creates. The unnamed file
  // needs /proc to be linked; without either, a named one is made.
  int fd = -1;
  if (unnamedTemporaries.load() && ::access("/proc/self/fd", X_OK) == 0)
    fd = ::open(folder.empty() ? "." : folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
  // Any failure there is tried again with a name, which reports the errors
  // of the folder itself.
  if (fd < 0) fd = CreateNamedTemporary(folder, path, temporary);
  try {
    return std::make_unique<PosixOutputFile>(path, folder, temporary, fd);
  } catch (...) {
    ::close(fd);
    if (!temporary.empty()) ::unlink(temporary.c_str());
    throw;
  }
}

}  // namespace kelvaro
