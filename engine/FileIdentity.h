#pragma once

#include <sys/stat.h>

#include <string>

namespace kelvaro {

// Whether two looks at files (stat, lstat, fstat) saw the same file: the same
// device and inode.
bool SameFile(const struct stat& a, const struct stat& b);

// The device and inode a look saw, as a key: "device:inode".
std::string FileKey(const struct stat& st);

// Whether both paths reach the same file or folder on disk (links followed);
// false when either is not there. As std::filesystem::equivalent, a device,
// FIFO or socket is the same as nothing.
bool ReachSameFile(const std::string& a, const std::string& b);

// The device and inode of the file at path (links followed); for a file not
// there yet, those of its folder and its name. See PictureIo::identity.
std::string FileIdentity(const std::string& path);

}  // namespace kelvaro
