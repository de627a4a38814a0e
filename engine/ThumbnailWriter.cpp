#include "ThumbnailWriter.h"

#include <algorithm>

#include "Orientation.h"

namespace kelvaro {

std::string WrittenLine(const std::string& src, const std::string& dest) {
  return "缩略图生成:" + src + "-->" + dest;
}

std::string RefusedLine(const std::string& src) { return "缩略图失败：" + src + "只能缩小！"; }

std::string TrashedLine(const std::string& dest) { return "原文件已移到回收站:" + dest; }

std::string ExistingLine(const std::string& src, const std::string& dest) {
  return "缩略图已存在:" + src + "-->" + dest;
}

PreparedThumbnail PrepareThumbnail(PictureIo& io, const std::string& src,
                                   const ThumbnailRequest& request, const PrepareOptions& options,
                                   MemoryBudget::Turn* turn) {
  PreparedThumbnail result;
  std::unique_ptr<SourcePicture> source = io.loadWatching(src, options.stop, options.planOnly);
  source->setSecondThread(options.secondThread ? SourcePicture::SecondThread::WhenItPays
                                               : SourcePicture::SecondThread::Never);
  source->setStyle(options.style);
  // Orientation 1 is the picture as stored. For one that swaps sides, a stored 4000 x 3000 is
  // admitted and sized as 3000 x 4000.
  const int orientation = options.style.autoOrient ? source->orientation() : 1;
  const int width = SwapsSides(orientation) ? source->height() : source->width();
  const int height = SwapsSides(orientation) ? source->width() : source->height();
  if (!IsAdmitted(request, width, height)) {
    result.refused = true;
    return result;
  }
  if (options.planOnly) {
    result.planned = true;
    return result;
  }
  // At rate 1, a 40 x 3000 picture gives 0.4 and 30, rounded to 0 x 30 and then raised to 1 x 30.
  const PixelSize size = TargetSize(request, width, height);
  // A rule can yield a zero side (rate 1 on a narrow picture); the file then
  // gets one pixel on that side, so that it is still a valid JPEG.
  const int w = std::max(size.w, 1), h = std::max(size.h, 1);
  MemoryBudget::Reservation reservation;
  if (options.budget) {
    const std::uint64_t need = orientation == 1 ? source->memoryNeed(w, h)
                                                : source->memoryNeedTurned(orientation, w, h);
    MemoryBudget::Turn own;
    reservation = options.budget->reserve(turn ? *turn : own, need);
  }
  EncodedThumbnail thumbnail = orientation == 1 ? source->drawEncoded(w, h, io)
                                                      : source->drawEncodedTurned(orientation, w, h, io);
  // Read while the source still exists; the next line destroys it, before the reservation shrinks,
  // so the budget does not give back memory the source still holds.
  result.warning = source->warning();
  source.reset();
  result.encoded = std::move(thumbnail.bytes);
  result.encodeError = thumbnail.error;
  // The need covered the thumbnail's raster; its encoded bytes are less.
  reservation.shrinkTo(result.encoded.capacity());
  result.held = std::move(reservation);
  return result;
}

std::optional<CommitFailure> TryCommitThumbnail(PictureIo& io, Log& log, const std::string& src,
                                                const std::string& dest,
                                                const PreparedThumbnail& prepared,
                                                const CreateOptions& create) {
  if (prepared.refused) {
    log.append(RefusedLine(src));
    return std::nullopt;
  }
  if (prepared.planned) {
    log.append(WrittenLine(src, dest));
    return std::nullopt;
  }
  // An error on any step throws the output away whole: the destination keeps
  // what it had before. The destination is created before an encoding error
  // is told, as when the picture is encoded straight into it.
  Committed committed;
  try {
    std::unique_ptr<OutputFile> file = io.create(dest, create);
    if (!prepared.encodeError) {
      file->write(prepared.encoded);
      committed = file->commit();
    }
  } catch (...) {
    return CommitFailure{std::current_exception(), true};
  }
  // The file started for it is thrown away by now.
  if (prepared.encodeError) return CommitFailure{prepared.encodeError, false};
  if (committed.trashedOriginal) log.append(TrashedLine(dest));
  log.append(WrittenLine(src, dest));
  return std::nullopt;
}

void CommitThumbnail(PictureIo& io, Log& log, const std::string& src, const std::string& dest,
                     const PreparedThumbnail& prepared, const CreateOptions& create) {
  if (const auto failure = TryCommitThumbnail(io, log, src, dest, prepared, create))
    std::rethrow_exception(failure->error);
}

void MakeThumbnail(PictureIo& io, Log& log, const std::string& src, const std::string& dest,
                   const ThumbnailRequest& request, MemoryBudget* budget, bool secondThread,
                   const ThumbnailStyle& style) {
  PrepareOptions options;
  options.style = style;
  options.budget = budget;
  options.secondThread = secondThread;
  // No stop flag and no turn are passed, and the temporary result keeps its reservation until the
  // commit returns or throws.
  CommitThumbnail(io, log, src, dest, PrepareThumbnail(io, src, request, options));
}

}  // namespace kelvaro
