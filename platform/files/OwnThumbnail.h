#pragma once

#include <sys/stat.h>

#include <string>

namespace kelvaro {

// Tells this program's thumbnails from every other file by a mark that only
// this program writes, never by their bytes: another tool's JPEG at quality
// 90 with no metadata (cjpeg, djpeg | cjpeg, jpegtran -copy none, Pillow) has
// the very header ours has. The mark is the user extended attribute
// "user.kelvaro.thumbnail", set on the complete file before it has its name
// and naming that file's inode, size and modification time: a copy (a new
// inode, even with its attributes), a file written or touched since (a new
// time or size) or a file of another program carries no mark that fits it.
// A file system that keeps no user extended attributes (vfat, exFAT, some
// network mounts) keeps no mark: there no file is ours, and a thumbnail at
// a name goes to the trash as any other file does. Thumbnails written before
// the mark existed have none either.

// The attribute's name, which the copy of a replaced file's attributes skips.
extern const char kOwnThumbnailMark[];

// Marks the complete regular file open as fd as one of ours. False where the
// file system keeps no mark; the file is then written unmarked.
bool MarkOwnThumbnail(int fd);

// Whether the file open as fd is a regular file that carries our mark.
bool IsOwnThumbnail(int fd);

// Whether the regular file at path is one of ours. Neither opens the file nor
// follows a link; false when it cannot be looked at. The look at the file
// that was judged goes to seen when given.
bool IsOwnThumbnailFile(const std::string& path, struct stat* seen = nullptr);

}  // namespace kelvaro
