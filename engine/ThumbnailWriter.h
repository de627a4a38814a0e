#pragma once

#include <exception>
#include <optional>
#include <string>
#include <vector>

#include "Log.h"
#include "MemoryBudget.h"
#include "PictureIo.h"
#include "SizeRules.h"
#include "ThumbnailStyle.h"

namespace kelvaro {

std::string WrittenLine(const std::string& src, const std::string& dest);
std::string RefusedLine(const std::string& src);
// A file of another program that was at Dest and went to the trash.
std::string TrashedLine(const std::string& dest);
// A destination left alone because it exists already.
std::string ExistingLine(const std::string& src, const std::string& dest);

// The work of one thumbnail that needs no file to be created: load, admission,
// sizing, the reduced draw and the encoding. Load and decode errors are thrown;
// an encoding error is kept, because one at a time it comes after the
// destination was created. With a budget, the picture's need is reserved
// before anything is decoded and held until the encoding is done; the
// encoded bytes then stay counted, until the prepared thumbnail is dropped
// (after it is written).
struct PreparedThumbnail {
  bool refused = false;
  // Planned only (a dry run): nothing drawn, and committing it only logs.
  bool planned = false;
  std::vector<std::uint8_t> encoded;
  std::exception_ptr encodeError;
  // The library's first warning while drawing (SourcePicture::warning).
  std::string warning;
  MemoryBudget::Reservation held;  // the encoded bytes, in the budget
};

struct PrepareOptions {
  // Where the picture's need is reserved; none when null.
  MemoryBudget* budget = nullptr;
  // The filter, quality and colour profile of the thumbnail; with autoOrient
  // the picture is turned by its EXIF orientation, and the size rules see the
  // turned width and height.
  ThumbnailStyle style;
  // The draw may take a second thread where it pays (SourcePicture::setSecondThread).
  bool secondThread = false;
  // When set and true, the load and the draw throw Stopped
  // (PictureIo::loadWatching).
  const std::atomic<bool>* stop = nullptr;
  // Only the headers are read, for the admission test: nothing is drawn.
  bool planOnly = false;
};

// With a turn, the reservation is made in it (MemoryBudget::Turn).
PreparedThumbnail PrepareThumbnail(PictureIo& io, const std::string& src,
                                   const ThumbnailRequest& request,
                                   const PrepareOptions& options = {},
                                   MemoryBudget::Turn* turn = nullptr);

// Writes the encoded bytes to Dest, which gets them only once they are all
// written, and logs the line (or logs the refusal; for a planned thumbnail,
// logs the line and touches nothing). The file is started with create's
// options. Errors propagate.
void CommitThumbnail(PictureIo& io, Log& log, const std::string& src, const std::string& dest,
                     const PreparedThumbnail& prepared, const CreateOptions& create = {});

// The error of a commit, and whether it concerns the destination (creating,
// writing or committing it) rather than the source.
struct CommitFailure {
  std::exception_ptr error;
  bool atDestination = false;
};

// CommitThumbnail, which hands back the error of the picture's own file or
// encoding instead of throwing it. An error of the log propagates.
std::optional<CommitFailure> TryCommitThumbnail(PictureIo& io, Log& log, const std::string& src,
                                                const std::string& dest,
                                                const PreparedThumbnail& prepared,
                                                const CreateOptions& create = {});

// One source file into one thumbnail file, with its log line. Errors propagate.
void MakeThumbnail(PictureIo& io, Log& log, const std::string& src, const std::string& dest,
                   const ThumbnailRequest& request, MemoryBudget* budget = nullptr,
                   bool secondThread = false, const ThumbnailStyle& style = {});

}  // namespace kelvaro
