#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/PictureIo.h"

namespace kelvaro {

// The system's text for an errno value, without trailing blanks and periods.
std::string SystemErrorText(int errnum);

// The whole file; "Cannot open file \"%s\". %s" when it cannot be opened or read.
std::vector<std::uint8_t> ReadWholeFile(const std::string& path);

// At most limit bytes from the start of the file, with the same errors; fewer
// only when the file is shorter.
std::vector<std::uint8_t> ReadFileStart(const std::string& path, std::size_t limit);

// A new temporary file beside path, renamed over path on commit; removed when
// abandoned or destroyed uncommitted. "Cannot create file \"%s\". %s" (with
// path) when it cannot be created.
std::unique_ptr<OutputFile> CreateOutputFile(const std::string& path);

// The device and inode of the file at path (links followed); for a file not
// there yet, those of its folder and its name. See PictureIo::identity.
std::string FileIdentity(const std::string& path);

}  // namespace kelvaro
