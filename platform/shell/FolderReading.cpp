/*
 * Reads from the system what the folder tree needs: subfolder names, mounted volumes and whether a
 * folder has subfolders. That last question goes through a queue to one detached worker, which
 * calls Subfolders() and posts each finding to the receiver's thread. Probe and worker hold the
 * same Shared state, so either can go first; its mutex guards the queue, the working flag and the
 * receiver.
 */
#include "platform/shell/FolderReading.h"

#include <dirent.h>
#include <sys/stat.h>

#include <deque>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

#include <QDir>
#include <QFileInfo>
#include <QStorageInfo>

namespace kelvaro {

QByteArrayList Subfolders(const QByteArray& folder, bool showHidden, bool firstOnly) {
  QByteArrayList names;
  std::unique_ptr<DIR, int (*)(DIR*)> dir(opendir(folder.constData()), closedir);
  // A folder that cannot be opened looks the same as one without subfolders.
  if (!dir) return names;
  while (const dirent* e = readdir(dir.get())) {
    const QByteArray name(e->d_name);
    if (name == "." || name == "..") continue;
    if (!showHidden && name.startsWith('.')) continue;
    // Plain directories need no further call. Links, and entries whose type the file system does
    // not report, are settled by stat(), which follows links; a broken link fails there and is
    // left out.
    if (e->d_type != DT_DIR) {
      if (e->d_type != DT_LNK && e->d_type != DT_UNKNOWN) continue;
      struct stat st;
      if (stat(FolderTree::join(folder, name).constData(), &st) != 0 || !S_ISDIR(st.st_mode))
        continue;
    }
    names << name;
    if (firstOnly) break;
  }
  return names;
}

std::vector<MountedVolume> ReadyVolumes() {
  std::vector<MountedVolume> volumes;
  for (const QStorageInfo& volume : QStorageInfo::mountedVolumes()) {
    if (!volume.isValid() || !volume.isReady()) continue;
    const QString root = QDir::cleanPath(volume.rootPath());
    if (!QFileInfo(root).isDir()) continue;
    // A root mounted twice can appear twice here; FolderTree::computerChildren() drops repeats.
    volumes.push_back({volume.displayName(), root, volume.fileSystemType()});
  }
  return volumes;
}

// What the probe and its worker share; the probe leaves it when it goes,
// under the lock, so that nothing is reported afterwards.
struct SubfolderProbe::Shared {
  struct Request {
    std::uint64_t id;
    QByteArrayList paths;
  };
  std::mutex mutex;
  QObject* receiver = nullptr;  // null once the probe is gone
  Report report;
  bool showHidden = false;
  std::deque<Request> requests;
  bool working = false;  // a worker thread is running

  // Hands one finding to the receiver's thread; false once the probe is gone.
  bool post(std::uint64_t id, const QByteArray& path, bool hasSubfolders) {
    // Held over both the test and the posting, so the destructor cannot clear the receiver in
    // between. The receiver must outlive the probe, whose destructor is what clears it.
    const std::lock_guard<std::mutex> lock(mutex);
    if (!receiver) return false;
    QMetaObject::invokeMethod(
        receiver, [report = report, id, path, hasSubfolders] { report(id, path, hasSubfolders); },
        Qt::QueuedConnection);
    return true;
  }

  static void work(const std::shared_ptr<Shared>& shared) {
    for (;;) {
      Request request;
      {
        const std::lock_guard<std::mutex> lock(shared->mutex);
        // Finding the queue empty and clearing the flag happen under one lock, so probe() either
        // leaves its request to a live worker or starts a new one.
        if (!shared->receiver || shared->requests.empty()) {
          shared->working = false;
          return;
        }
        request = std::move(shared->requests.front());
        shared->requests.pop_front();
      }
      // The folders are read without the lock, so a slow one blocks neither probe() nor the
      // destructor. A request with 3 paths yields 4 reports, the last being the end mark.
      for (const QByteArray& path : request.paths)
        if (!shared->post(request.id, path,
                          !Subfolders(path, shared->showHidden, /*firstOnly=*/true).isEmpty()))
          break;
      shared->post(request.id, QByteArray(), false);  // done
    }
  }
};

SubfolderProbe::SubfolderProbe(QObject* receiver, bool showHidden, Report report)
    : shared_(std::make_shared<Shared>()) {
  shared_->receiver = receiver;
  shared_->showHidden = showHidden;
  shared_->report = std::move(report);
}

SubfolderProbe::~SubfolderProbe() {
  const std::lock_guard<std::mutex> lock(shared_->mutex);
  shared_->receiver = nullptr;
  shared_->requests.clear();
}

bool SubfolderProbe::probe(std::uint64_t request, const QByteArrayList& paths) {
  const std::lock_guard<std::mutex> lock(shared_->mutex);
  shared_->requests.push_back({request, paths});
  if (shared_->working) return true;
  try {
    // The thread holds its own reference to the shared state. It waits for the lock held here, so
    // it cannot look at the flag before it is set below.
    std::thread([shared = shared_] { Shared::work(shared); }).detach();
  } catch (const std::system_error&) {
    // Still under the same lock, so the last request is the one just added.
    shared_->requests.pop_back();
    return false;
  }
  shared_->working = true;
  return true;
}

}  // namespace kelvaro
