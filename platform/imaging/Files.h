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

// Creates or truncates the file; "Cannot create file \"%s\". %s" on failure.
std::unique_ptr<OutputFile> CreateOutputFile(const std::string& path);

}  // namespace kelvaro
