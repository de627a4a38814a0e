#include "Trash.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "FileAccess.h"
#include "engine/PathText.h"

namespace kelvaro {

// The files and info folders of the trash a file went to, held open so that
// putting it back looks no path of the trash up again.
struct TrashFolders {
  FileDescriptor files;
  FileDescriptor info;
};

namespace {

// Room for the name of a file in the trash: its .trashinfo must fit too.
constexpr std::size_t kLongestName = NAME_MAX - sizeof(".trashinfo") + 1;

// A trash folder is opened only as itself: a link at its name is refused.
constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

// One move into a trash at a time in this process: an attempt that fails
// removes the folders it made, which another could be using meanwhile.
std::mutex trashing;

// The home of the password database's entry for the user.
std::string AccountHome() {
  struct passwd entry {};
  struct passwd* found = nullptr;
  char buffer[4096];
  if (getpwuid_r(::geteuid(), &entry, buffer, sizeof buffer, &found) == 0 && found && found->pw_dir &&
      *found->pw_dir)
    return found->pw_dir;
  return "/";
}

// Whether the nearest folder of path that exists and every folder above it
// belong to root: a folder of root's inside a user's home (left by an earlier
// run as root) is still in that user's home.
bool OwnedByRoot(std::string path) {
  bool found = false;
  for (;;) {
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0) {
      if (st.st_uid != 0) return false;
      found = true;
    } else if (found) {
      return false;
    }
    if (path == "/" || path == ".") return found;
    path = ParentFolder(path);
  }
}

// $XDG_DATA_HOME when absolute, else ~/.local/share. Root takes neither from
// an environment that names another user's folders (sudo without -H keeps the
// user's HOME): its trash would be made there, owned by root and out of that
// user's hands. Root's own home is used instead.
std::string DataHome() {
  const char* data = std::getenv("XDG_DATA_HOME");
  const char* home = std::getenv("HOME");
  std::string folder = data && data[0] == '/'
                           ? std::string(data)
                           : JoinPath(home && *home ? home : AccountHome(), ".local/share");
  if (::geteuid() == 0 && !OwnedByRoot(folder)) folder = JoinPath(AccountHome(), ".local/share");
  return folder;
}

// Root makes no folder inside another user's: that user could never remove it.
int MayMakeIn(int parent) {
  if (::geteuid() != 0) return 0;
  struct stat st {};
  if (::fstat(parent, &st) != 0) return errno;
  return st.st_uid == 0 ? 0 : EPERM;
}

// The folders opened on the way to a trash, each through the descriptor of the
// one before, and those of them this attempt made. Unless the attempt is kept,
// the folders it made are removed again, newest first, when the walk ends
// (those still empty and still at their names); its descriptors are closed.
class FolderWalk {
 public:
  FolderWalk() = default;
  FolderWalk(const FolderWalk&) = delete;
  FolderWalk& operator=(const FolderWalk&) = delete;
  ~FolderWalk() {
    for (auto it = made_.rbegin(); !kept_ && it != made_.rend(); ++it) {
      struct stat st {};
      if (::fstatat(it->parent, it->name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && st.st_ino == it->inode)
        ::unlinkat(it->parent, it->name.c_str(), AT_REMOVEDIR);
    }
    for (const int fd : fds_)
      if (fd >= 0) ::close(fd);
  }

  // An open folder the walk closes; fd < 0 is passed on, errno untouched.
  int adopt(int fd) {
    if (fd >= 0) fds_.push_back(fd);
    return fd;
  }

  // The folder name in parent, made private to the user when missing. A link
  // or anything but a folder is ENOTDIR; with own, one that is not the user's
  // is EPERM. Returns its descriptor (closed with the walk), or -errno.
  int open(int parent, const std::string& name, bool own) {
    bool made = false;
    int fd = ::openat(parent, name.c_str(), kFolderFlags);
    if (fd < 0 && errno == ENOENT) {
      if (const int error = MayMakeIn(parent)) return -error;
      made = ::mkdirat(parent, name.c_str(), 0700) == 0;
      if (!made && errno != EEXIST) return -errno;
      fd = ::openat(parent, name.c_str(), kFolderFlags);
    }
    if (adopt(fd) < 0) return -(errno == ELOOP ? ENOTDIR : errno);
    struct stat st {};
    if (::fstat(fd, &st) != 0) return -errno;
    if (made) made_.push_back({parent, name, st.st_ino});
    if (own && st.st_uid != ::geteuid()) return -EPERM;
    return fd;
  }

  // Keeps what was made, and hands fd over to the caller.
  int keep(int fd) {
    kept_ = true;
    for (int& held : fds_)
      if (held == fd) held = -1;
    return fd;
  }

 private:
  struct Made {
    int parent;
    std::string name;
    ino_t inode;
  };
  std::vector<int> fds_;
  std::vector<Made> made_;
  bool kept_ = false;
};

// A trash ready to take a file: its files and info folders open.
struct OpenTrash {
  std::string path;
  int files = -1;
  int info = -1;
};

// The files and info folders of the trash open at trash, each the user's own.
int OpenSubfolders(FolderWalk& walk, int trash, OpenTrash& open) {
  open.files = walk.open(trash, "files", true);
  if (open.files < 0) return -open.files;
  open.info = walk.open(trash, "info", true);
  return open.info < 0 ? -open.info : 0;
}

// The nearest entry of path that exists, opened as any lookup would (the
// data home may well be a link) and only to find its device and make folders
// in (a file there refuses them); the names below it that are missing,
// outermost first, go to missing.
int OpenNearest(std::string path, std::vector<std::string>& missing) {
  for (;;) {
    const int fd = ::open(path.c_str(), O_PATH | O_CLOEXEC);
    if (fd >= 0 || (errno != ENOENT && errno != ENOTDIR) || path == "/" || path == ".") return fd;
    if (const std::string name = NameOf(path); !name.empty() && name != ".")
      missing.insert(missing.begin(), name);
    path = ParentFolder(path);
  }
}

// Trash in the data home, made with the folders missing on the way there.
int OpenHomeTrash(FolderWalk& walk, int folder, const std::vector<std::string>& missing, OpenTrash& open) {
  for (const std::string& name : missing)
    if ((folder = walk.open(folder, name, false)) < 0) return -folder;
  const int trash = walk.open(folder, "Trash", true);
  return trash < 0 ? -trash : OpenSubfolders(walk, trash, open);
}

// $topdir/.Trash/$uid, where the administrator made $topdir/.Trash: root's,
// sticky (no user can move another's folder out of it) and not a link.
int OpenSharedTrash(FolderWalk& walk, int top, const std::string& uid, OpenTrash& open) {
  const int shared = walk.adopt(::openat(top, ".Trash", kFolderFlags));
  if (shared < 0) return errno;
  struct stat st {};
  if (::fstat(shared, &st) != 0) return errno;
  if (st.st_uid != 0 || (st.st_mode & S_ISVTX) == 0) return EPERM;
  const int trash = walk.open(shared, uid, true);
  return trash < 0 ? -trash : OpenSubfolders(walk, trash, open);
}

// $topdir/.Trash-$uid.
int OpenUserTrash(FolderWalk& walk, int top, const std::string& uid, OpenTrash& open) {
  const int trash = walk.open(top, ".Trash-" + uid, true);
  return trash < 0 ? -trash : OpenSubfolders(walk, trash, open);
}

// The top folder of the file system that holds folder: the highest folder
// above it on the same device.
std::string TopFolder(std::string folder, dev_t device) {
  while (folder != "/") {
    const std::string parent = ParentFolder(folder);
    struct stat st {};
    if (::stat(parent.c_str(), &st) != 0 || st.st_dev != device) break;
    folder = parent;
  }
  return folder;
}

// The trash of the file system at topdir: the shared one where it is safe,
// else the user's own. Each attempt leaves nothing it made when it fails.
int OpenTopTrash(FolderWalk& base, std::optional<FolderWalk>& walk, const std::string& topdir, dev_t device,
                 OpenTrash& open) {
  const int top = base.adopt(::open(topdir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (top < 0) return errno;
  struct stat st {};
  if (::fstat(top, &st) != 0) return errno;
  if (st.st_dev != device) return EXDEV;
  const std::string uid = std::to_string(::geteuid());
  walk.emplace();
  open.path = JoinPath(topdir, ".Trash/" + uid);
  if (OpenSharedTrash(*walk, top, uid, open) == 0) return 0;
  walk.emplace();
  open.path = JoinPath(topdir, ".Trash-" + uid);
  return OpenUserTrash(*walk, top, uid, open);
}

// The name in the trash: the file's own, then with .2, .3 ... before its
// extension; shortened when its info would not fit, not inside a UTF-8
// character (a name of other bytes is cut where it must).
std::string TrashName(const std::string& name, int attempt) {
  std::string stem = name, extension;
  const std::size_t dot = name.rfind('.');
  if (dot != std::string::npos && dot > 0 && name.size() - dot <= 16) {
    stem = name.substr(0, dot);
    extension = name.substr(dot);
  }
  const std::string number = attempt > 1 ? "." + std::to_string(attempt) : "";
  const std::size_t room = kLongestName - number.size() - extension.size();
  if (stem.size() > room) {
    std::size_t cut = room;
    while (cut > 0 && room - cut < 3 && (static_cast<unsigned char>(stem[cut]) & 0xC0) == 0x80) --cut;
    if ((static_cast<unsigned char>(stem[cut]) & 0xC0) == 0x80) cut = room;
    stem.resize(cut);
  }
  return stem + number + extension;
}

// A path as the Path line of a .trashinfo holds it: bytes outside the
// unreserved characters and "/" escaped as %XX, whatever their encoding.
std::string Escaped(const std::string& path) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string text;
  for (const char c : path) {
    const unsigned char b = static_cast<unsigned char>(c);
    if ((b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || (b >= '0' && b <= '9') || b == '-' ||
        b == '_' || b == '.' || b == '~' || b == '/') {
      text += c;
    } else {
      text += '%';
      text += kHex[b >> 4];
      text += kHex[b & 15];
    }
  }
  return text;
}

std::string InfoText(const std::string& location) {
  const std::time_t now = std::time(nullptr);
  struct tm local {};
  char date[32] = {};
  if (localtime_r(&now, &local)) std::strftime(date, sizeof date, "%Y-%m-%dT%H:%M:%S", &local);
  return "[Trash Info]\nPath=" + Escaped(location) + "\nDeletionDate=" + date + "\n";
}

// Renames without replacing anything at to; EEXIST when something is there.
int RenameNoReplace(int fromFolder, const std::string& from, int toFolder, const std::string& to) {
  if (::renameat2(fromFolder, from.c_str(), toFolder, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS) return errno;
  // Without the flag: a second name, which cannot replace anything, then the
  // first one goes.
  if (::linkat(fromFolder, from.c_str(), toFolder, to.c_str(), 0) == 0) {
    if (::unlinkat(fromFolder, from.c_str(), 0) == 0) return 0;
    const int error = errno;
    ::unlinkat(toFolder, to.c_str(), 0);
    return error;
  }
  if (errno == EEXIST) return EEXIST;
  // Nor hard links (vfat): the name was free when the info was made.
  struct stat st {};
  if (::fstatat(toFolder, to.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) return EEXIST;
  return ::renameat(fromFolder, from.c_str(), toFolder, to.c_str()) == 0 ? 0 : errno;
}

// Makes the .trashinfo under a name that neither folder of the trash has,
// then renames the file in beside it. The name used goes to chosen.
int MoveUnderFreeName(const OpenTrash& trash, const std::string& path, const std::string& text,
                      std::string& chosen) {
  const std::string name = NameOf(path);
  for (int attempt = 1; attempt <= 10000; ++attempt) {
    const std::string trashName = TrashName(name, attempt);
    struct stat st {};
    if (::fstatat(trash.files, trashName.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) continue;
    const std::string info = trashName + ".trashinfo";
    // Made exclusively: two programs trashing the same name at once get two names.
    const int fd =
        ::openat(trash.info, info.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      return errno;
    }
    // A write that takes no byte and says nothing is a full disk.
    int error = WriteAll(fd, text.data(), text.size());
    if (error < 0) error = ENOSPC;
    if (::close(fd) != 0 && error == 0) error = errno;
    if (error == 0) error = RenameNoReplace(AT_FDCWD, path, trash.files, trashName);
    if (error == 0) {
      chosen = trashName;
      return 0;
    }
    ::unlinkat(trash.info, info.c_str(), 0);
    if (error != EEXIST) return error;
  }
  return EEXIST;
}

}  // namespace

int MoveToTrash(const std::string& path, TrashedFile& moved) {
  const std::lock_guard<std::mutex> lock(trashing);
  struct stat file {};
  if (::lstat(path.c_str(), &file) != 0) return errno;
  char* real = ::realpath(ParentFolder(path).c_str(), nullptr);
  if (!real) return errno;
  const std::string folder = real;
  std::free(real);
  std::string location = JoinPath(folder, NameOf(path));

  // The home trash for the home's file system; the file system's own elsewhere.
  FolderWalk base;
  std::optional<FolderWalk> walk;
  OpenTrash trash;
  const std::string dataHome = DataHome();
  std::vector<std::string> missing;
  const int nearest = base.adopt(OpenNearest(dataHome, missing));
  struct stat home {};
  int error = 0;
  if (nearest >= 0 && ::fstat(nearest, &home) == 0 && home.st_dev == file.st_dev) {
    trash.path = JoinPath(dataHome, "Trash");
    error = OpenHomeTrash(walk.emplace(), nearest, missing, trash);
  } else {
    const std::string topdir = TopFolder(folder, file.st_dev);
    error = OpenTopTrash(base, walk, topdir, file.st_dev, trash);
    // Relative to the top folder, so that it still holds when mounted elsewhere.
    location = location.substr(topdir == "/" ? 1 : topdir.size() + 1);
  }
  std::string name;
  if (error == 0) error = MoveUnderFreeName(trash, path, InfoText(location), name);
  if (error != 0) return error;
  moved = TrashedFile{path, JoinPath(trash.path, "files/" + name),
                      JoinPath(trash.path, "info/" + name + ".trashinfo"),
                      std::shared_ptr<const TrashFolders>(new TrashFolders{
                          FileDescriptor(walk->keep(trash.files)), FileDescriptor(walk->keep(trash.info))})};
  return 0;
}

bool PutBack(const TrashedFile& moved) {
  const std::lock_guard<std::mutex> lock(trashing);
  const bool open = moved.folders != nullptr;
  const int files = open ? moved.folders->files.get() : AT_FDCWD;
  const int info = open ? moved.folders->info.get() : AT_FDCWD;
  if (RenameNoReplace(files, open ? NameOf(moved.file) : moved.file, AT_FDCWD, moved.original) != 0)
    return false;
  ::unlinkat(info, (open ? NameOf(moved.info) : moved.info).c_str(), 0);
  return true;
}

}  // namespace kelvaro
