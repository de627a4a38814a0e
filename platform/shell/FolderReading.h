#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include <QByteArray>
#include <QByteArrayList>
#include <QObject>

#include "platform/shell/FolderTree.h"

namespace kelvaro {

// The names of a folder's subfolders (and links to folders) as stored on disk:
// a name that is not UTF-8 keeps its bytes, so the path built from it opens.
// Dot folders only when asked for; stops after the first when firstOnly.
// Safe on any thread.
QByteArrayList Subfolders(const QByteArray& folder, bool showHidden, bool firstOnly = false);

// The mounted volumes that are there to be browsed now.
std::vector<MountedVolume> ReadyVolumes();

// Finds out whether folders have subfolders, on one worker thread, so that a
// slow or network folder never holds up the window. Requests are taken in the
// order they came; each finding, and then the end of its request (an empty
// path), is handed to `report` on the receiver's thread. The worker runs only
// while there is work. Destroying the probe never waits for it: a worker held
// up in a slow folder finds the probe gone and reports nothing more.
class SubfolderProbe {
 public:
  using Report = std::function<void(std::uint64_t request, const QByteArray& path, bool hasSubfolders)>;

  SubfolderProbe(QObject* receiver, bool showHidden, Report report);
  ~SubfolderProbe();
  SubfolderProbe(const SubfolderProbe&) = delete;
  SubfolderProbe& operator=(const SubfolderProbe&) = delete;

  // False when no thread can be had: nothing will be reported for it.
  bool probe(std::uint64_t request, const QByteArrayList& paths);

 private:
  struct Shared;
  std::shared_ptr<Shared> shared_;
};

}  // namespace kelvaro
