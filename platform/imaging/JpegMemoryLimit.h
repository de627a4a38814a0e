#pragma once

namespace kelvaro::jpeg {

// Memory libjpeg may use for one picture: whole-image buffers (progressive
// files) beyond it fail with a JPEG error instead of exhausting the machine.
long MemoryLimit();

}  // namespace kelvaro::jpeg
