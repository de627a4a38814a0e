#pragma once

#include <QByteArray>

namespace kelvaro {

// Whether `name` can name a folder inside its parent: not empty, not "." or
// "..", without "/".
bool IsFolderName(const QByteArray& name);

// The folder's path once renamed to `name` in the same parent folder.
QByteArray RenamedPath(const QByteArray& path, const QByteArray& name);

// Renames the folder at `path` to `name` in the same parent folder, never over
// an existing name (rename(2) alone would replace an empty folder). Returns 0,
// or the system's error number: EEXIST when the name is taken, EINVAL for a
// name that IsFolderName refuses.
int RenameFolder(const QByteArray& path, const QByteArray& name);

}  // namespace kelvaro
