#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/Error.h"
#include "engine/PictureIo.h"
#include "platform/files/FileAccess.h"

namespace kelvaro {

// The regular file open for reading; "Cannot open file \"%s\". %s" when it
// cannot be, or when the name holds anything else (a FIFO, a device, a
// folder), which is never opened in a way that could wait.
int OpenForReading(const std::string& path);

// A new temporary file beside path, renamed over path on commit; removed when
// abandoned or destroyed uncommitted. "Cannot create file \"%s\". %s" (with
// path) when it cannot be created. The temporary is unnamed where the file
// system allows (O_TMPFILE), a hidden named file elsewhere; the first file
// created in a folder first removes the named temporaries that killed runs
// left there. A file replaced at path gives the new one its permission bits,
// and its owner and group where allowed. With options.makeFolders, the
// folders missing on the way to path are made first.
std::unique_ptr<OutputFile> CreateOutputFile(const std::string& path, const CreateOptions& options = {});

// Whether a file name is exactly that of a named temporary of ours.
bool IsLeftOverName(const char* name);

// Off: named temporaries everywhere, as on a file system without unnamed
// ones (for tests).
void UseUnnamedTemporaries(bool use);

}  // namespace kelvaro
