// Opening the window on a folder or a picture: from the command line
// (kelvaro PATH, the desktop's "Open With") and by dropping it on the window.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <vector>

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QShowEvent>
#include <QTimer>
#include <QUrl>

#include "app/UnitFormMain.h"
#include "engine/Error.h"
#include "engine/FileListing.h"
#include "engine/PathText.h"
#include "platform/files/Files.h"
#include "platform/shell/FileListBox.h"
#include "platform/shell/ShellTreeView.h"

namespace {

// An absolute path with "." and ".." parts and doubled separators taken out,
// kept as the bytes it was given in. Relative paths start at the working folder.
std::string AbsolutePath(const QByteArray& given) {
  std::string path(given.constData(), static_cast<std::size_t>(given.size()));
  if (path.empty() || path.front() != '/') {
    std::vector<char> cwd(4096);
    while (!getcwd(cwd.data(), cwd.size())) {
      if (errno != ERANGE) throw kelvaro::Error(kelvaro::CannotOpen(path, errno));
      cwd.resize(cwd.size() * 2);
    }
    path = kelvaro::JoinPath(cwd.data(), path);
  }
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (start <= path.size()) {
    const std::size_t end = std::min(path.find('/', start), path.size());
    const std::string part = path.substr(start, end - start);
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    start = end + 1;
  }
  std::string clean;
  for (const std::string& part : parts) clean += "/" + part;
  return clean.empty() ? "/" : clean;
}

struct Target {
  std::string folder;
  std::string entry;  // empty for a folder
};

// What the path names, checked before anything in the window changes: an
// existing folder the tree shows, or a picture the list shows in its folder.
Target Resolve(const QByteArray& given, kelvaro::ShellTreeView& tree) {
  const std::string path = AbsolutePath(given);
  struct stat st;
  if (stat(path.c_str(), &st) != 0) throw kelvaro::Error(kelvaro::CannotOpen(path, errno));
  Target target;
  if (S_ISDIR(st.st_mode)) {
    target.folder = path;
  } else {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) throw kelvaro::Error(kelvaro::CannotOpen(path, errno));
    close(fd);
    target.folder = kelvaro::ParentFolder(path);
    target.entry = kelvaro::NameOf(path);
  }
  // Throws when the folder cannot be read.
  const std::vector<std::string> entries = kelvaro::ListMatchingFiles(target.folder);
  if (!target.entry.empty() &&
      std::find(entries.begin(), entries.end(), target.entry) == entries.end())
    throw kelvaro::Error(
        kelvaro::CannotOpen(path, "The list shows only visible *.jpg and *.jpeg files"));
  const QByteArray folder = QByteArray::fromStdString(target.folder);
  const QModelIndex node = tree.folderModel()->indexForNativePath(folder);
  if (!node.isValid() || tree.folderModel()->nativePath(node) != folder)
    throw kelvaro::Error("Cannot open folder \"" + target.folder +
                         "\". The folder tree does not show hidden folders");
  return target;
}

// The one local file or folder a drag carries, as the bytes of its name; the
// URL's percent-encoding holds those bytes exactly, also when they are not UTF-8.
std::optional<QByteArray> DraggedPath(const QMimeData* data) {
  if (!data || !data->hasUrls()) return std::nullopt;
  const QList<QUrl> urls = data->urls();
  if (urls.size() != 1 || !urls.front().isLocalFile()) return std::nullopt;
  const QUrl& url = urls.front();
  if (!url.host().isEmpty() && url.host() != QStringLiteral("localhost")) return std::nullopt;
  return QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1());
}

// A folder, or a file the list would show (by its name); anything else dropped
// is turned away.
bool Droppable(const QByteArray& path) {
  struct stat st;
  if (stat(path.constData(), &st) != 0) return false;
  if (S_ISDIR(st.st_mode)) return true;
  return S_ISREG(st.st_mode) && kelvaro::TimesListed(kelvaro::NameOf(path.toStdString())) > 0;
}

}  // namespace

void TFormMain::openPath(const QByteArray& path) {
  try {
    const Target target = Resolve(path, *ShellTreeView1);
    const QByteArray folder = QByteArray::fromStdString(target.folder);
    const QModelIndex before = ShellTreeView1->selectedNode();
    ShellTreeView1->selectNativePath(folder);
    // The same folder again is read again, as a click on it would not.
    if (ShellTreeView1->selectedNode() == before) ShellTreeView1Change();
    if (!target.entry.empty()) {
      const QByteArray entry = QByteArray::fromStdString(target.entry);
      FileListBox1->setSelectedIndex(static_cast<int>(FileListBox1->nativeEntries().indexOf(entry)));
      FileListBox1->scrollToItem(FileListBox1->currentItem());
    }
  } catch (...) {
    reportError(std::current_exception());
  }
}

void TFormMain::openPathWhenShown(const QByteArray& path) {
  if (isVisible()) {
    openPath(path);
    return;
  }
  pendingPath_ = path;
}

void TFormMain::showEvent(QShowEvent* event) {
  QMainWindow::showEvent(event);
  if (pendingPath_) {
    // After the window is on the screen, so that a report shows above it.
    QTimer::singleShot(0, this, [this, path = *pendingPath_] {
      whenFree([this, path] { openPath(path); });
    });
    pendingPath_.reset();
  }
}

std::optional<QByteArray> TFormMain::droppedPath(const QMimeData* data) const {
  // Turned away while a batch runs, like any other input then.
  if (busy()) return std::nullopt;
  std::optional<QByteArray> path = DraggedPath(data);
  if (!path || !Droppable(*path)) return std::nullopt;
  return path;
}

// A drag that enters gets the answer of one that moves on the window.
void TFormMain::dragEnterEvent(QDragEnterEvent* event) { dragMoveEvent(event); }

void TFormMain::dragMoveEvent(QDragMoveEvent* event) {
  if (droppedPath(event->mimeData()))
    event->acceptProposedAction();
  else
    event->ignore();
}

void TFormMain::dropEvent(QDropEvent* event) {
  const std::optional<QByteArray> path = droppedPath(event->mimeData());
  if (!path) {
    event->ignore();
    return;
  }
  event->acceptProposedAction();
  openPath(*path);
}
