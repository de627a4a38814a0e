#pragma once

#include <memory>
#include <string>

namespace kelvaro {

struct TrashFolders;

// A file moved into the desktop's trash, as file managers that follow the
// freedesktop.org trash layout expect it: the file under <trash>/files and a
// .trashinfo of the same name under <trash>/info giving where it came from
// and when, so that the file manager can put it back.
struct TrashedFile {
  std::string original;  // the path as given
  std::string file;      // <trash>/files/<name>
  std::string info;      // <trash>/info/<name>.trashinfo
  std::shared_ptr<const TrashFolders> folders = {};  // files and info, open
};

// Moves the file at path (a link is moved, not followed) into the trash of
// its file system: the home trash ($XDG_DATA_HOME/Trash, by default
// ~/.local/share/Trash, made as needed) when the file is on the same file
// system; otherwise $topdir/.Trash/$uid when root made $topdir/.Trash (a
// folder with the sticky bit, not a link), else $topdir/.Trash-$uid, $topdir
// being the top folder of the file's file system. Each trash folder and its
// files and info must be a folder, not a link, and the user's own; each is
// opened once and used only through its descriptor, so that nobody can swap
// one for a link between the check and the move. Root never makes a folder
// inside another user's, nor takes its home trash from a HOME that is not
// root's all the way from /. The .trashinfo is made first, under a name no file of that trash
// has, then the file is renamed into place under the same name, its bytes
// kept; nothing is ever copied. Returns 0, or the errno of the step that
// failed, the file then being where it was and no folder made for the
// attempt left behind.
int MoveToTrash(const std::string& path, TrashedFile& moved);

// Puts a file that MoveToTrash moved back at its name, if nothing has taken
// the name since, and removes its .trashinfo. True when it is back.
bool PutBack(const TrashedFile& moved);

}  // namespace kelvaro
