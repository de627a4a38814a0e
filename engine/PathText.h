#pragma once

#include <string>

namespace kelvaro {

// Paths as text: a folder and a name joined, a path split at its last
// separator. The bytes are kept as they are; nothing here reaches the disk.

inline constexpr char kSeparator = '/';

// folder + "/" + name, without doubling a separator the folder ends with;
// the name alone for no folder.
std::string JoinPath(const std::string& folder, const std::string& name);

// The folder part of a path with its separator, ready to take a name ("" for
// a bare name): "a/b" gives "a/", "/b" gives "/".
std::string FolderPrefix(const std::string& path);

// The folder that holds path, as a path of its own: "a/b" gives "a", "/b"
// gives "/", a bare name ".".
std::string ParentFolder(const std::string& path);

// The last name of a path: what follows its last separator.
std::string NameOf(const std::string& path);

}  // namespace kelvaro
