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
#include <string>

#include "engine/OutputNaming.h"

namespace kelvaro {

namespace {

// Room for the name of a file in the trash: its .trashinfo must fit too.
constexpr std::size_t kLongestName = NAME_MAX - sizeof(".trashinfo") + 1;

std::string FolderOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string NameOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string HomeFolder() {
  if (const char* home = std::getenv("HOME"); home && *home) return home;
  struct passwd entry {};
  struct passwd* found = nullptr;
  char buffer[4096];
  if (getpwuid_r(::getuid(), &entry, buffer, sizeof buffer, &found) == 0 && found && found->pw_dir &&
      *found->pw_dir)
    return found->pw_dir;
  return "/";
}

// $XDG_DATA_HOME/Trash; a data home that is not absolute is ignored.
std::string HomeTrash() {
  const char* data = std::getenv("XDG_DATA_HOME");
  const std::string home = data && data[0] == '/' ? data : JoinPath(HomeFolder(), ".local/share");
  return JoinPath(home, "Trash");
}

// The device of the nearest folder of path that exists (path itself if it does).
bool DeviceOfNearest(std::string path, dev_t& device) {
  for (;;) {
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0) {
      device = st.st_dev;
      return true;
    }
    if (path == "/" || path == ".") return false;
    path = FolderOf(path);
  }
}

// Makes each missing folder of path, private to the user.
int MakeFolders(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0) return S_ISDIR(st.st_mode) ? 0 : ENOTDIR;
  if (path != "/" && path != ".")
    if (const int error = MakeFolders(FolderOf(path))) return error;
  if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return errno;
  return 0;
}

// A trash folder the user may put files in: made if missing, and then a real
// folder (not a link) owned by the user.
int OwnFolder(const std::string& path) {
  if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return errno;
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return errno;
  if (!S_ISDIR(st.st_mode)) return ENOTDIR;
  if (st.st_uid != ::getuid()) return EPERM;
  return 0;
}

// files and info inside a trash folder, made if missing.
int Subfolders(const std::string& trash) {
  for (const char* sub : {"files", "info"}) {
    const std::string path = JoinPath(trash, sub);
    if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return errno;
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return errno;
    if (!S_ISDIR(st.st_mode)) return ENOTDIR;
  }
  return 0;
}

// The top folder of the file system that holds folder: the highest folder
// above it on the same device.
std::string TopFolder(std::string folder, dev_t device) {
  while (folder != "/") {
    const std::string parent = FolderOf(folder);
    struct stat st {};
    if (::stat(parent.c_str(), &st) != 0 || st.st_dev != device) break;
    folder = parent;
  }
  return folder;
}

// The trash for a file on a file system other than the home's.
int TopTrash(const std::string& topdir, std::string& trash) {
  const std::string uid = std::to_string(::getuid());
  const std::string shared = JoinPath(topdir, ".Trash");
  struct stat st {};
  if (::lstat(shared.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && (st.st_mode & S_ISVTX) != 0) {
    trash = JoinPath(shared, uid);
    if (OwnFolder(trash) == 0) return 0;
  }
  trash = JoinPath(topdir, ".Trash-" + uid);
  return OwnFolder(trash);
}

// The name in the trash: the file's own, then with .2, .3 ... before its
// extension; shortened (at a character boundary) when its info would not fit.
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
    while (cut > 0 && (static_cast<unsigned char>(stem[cut]) & 0xC0) == 0x80) --cut;
    stem.resize(cut);
  }
  return stem + number + extension;
}

// A path as the Path line of a .trashinfo holds it: bytes outside the
// unreserved characters and "/" escaped as %XX.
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

int WriteAll(int fd, const std::string& text) {
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno;
    if (n == 0) return ENOSPC;
    done += static_cast<std::size_t>(n);
  }
  return 0;
}

// Renames without replacing anything at to; EEXIST when something is there.
int RenameNoReplace(const std::string& from, const std::string& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS) return errno;
  // A file system without the flag: the name was free when the info was made.
  struct stat st {};
  if (::lstat(to.c_str(), &st) == 0) return EEXIST;
  return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

}  // namespace

int MoveToTrash(const std::string& path, TrashedFile& moved) {
  struct stat file {};
  if (::lstat(path.c_str(), &file) != 0) return errno;
  const std::string name = NameOf(path);
  char* real = ::realpath(FolderOf(path).c_str(), nullptr);
  if (!real) return errno;
  const std::string folder = real;
  std::free(real);

  // The home trash for the home's file system; the file system's own elsewhere.
  std::string trash = HomeTrash();
  std::string location = JoinPath(folder, name);
  dev_t homeDevice{};
  if (DeviceOfNearest(trash, homeDevice) && homeDevice == file.st_dev) {
    if (const int error = MakeFolders(trash)) return error;
  } else {
    const std::string topdir = TopFolder(folder, file.st_dev);
    if (const int error = TopTrash(topdir, trash)) return error;
    // Relative to the top folder, so that it still holds when mounted elsewhere.
    location = location.substr(topdir == "/" ? 1 : topdir.size() + 1);
  }
  if (const int error = Subfolders(trash)) return error;

  const std::string text = InfoText(location);
  for (int attempt = 1; attempt <= 10000; ++attempt) {
    const std::string trashName = TrashName(name, attempt);
    const std::string target = JoinPath(JoinPath(trash, "files"), trashName);
    struct stat st {};
    if (::lstat(target.c_str(), &st) == 0) continue;
    const std::string info = JoinPath(JoinPath(trash, "info"), trashName + ".trashinfo");
    // Made exclusively: two programs trashing the same name at once get two names.
    const int fd = ::open(info.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      return errno;
    }
    int error = WriteAll(fd, text);
    if (::close(fd) != 0 && error == 0) error = errno;
    if (error == 0) error = RenameNoReplace(path, target);
    if (error == 0) {
      moved = TrashedFile{path, target, info};
      return 0;
    }
    ::unlink(info.c_str());
    if (error != EEXIST) return error;
  }
  return EEXIST;
}

bool PutBack(const TrashedFile& moved) {
  if (RenameNoReplace(moved.file, moved.original) != 0) return false;
  ::unlink(moved.info.c_str());
  return true;
}

}  // namespace kelvaro
