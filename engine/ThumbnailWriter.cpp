#include "ThumbnailWriter.h"

#include <algorithm>

namespace kelvaro {

std::string WrittenLine(const std::string& src, const std::string& dest) {
  return "缩略图生成:" + src + "-->" + dest;
}

std::string RefusedLine(const std::string& src) { return "缩略图失败：" + src + "只能缩小！"; }

PreparedThumbnail PrepareThumbnail(PictureIo& io, const std::string& src,
                                   const ThumbnailRequest& request, MemoryBudget* budget) {
  PreparedThumbnail result;
  std::unique_ptr<SourcePicture> source = io.load(src);
  if (!IsAdmitted(request, source->width(), source->height())) {
    result.refused = true;
    return result;
  }
  const PixelSize size = TargetSize(request, source->width(), source->height());
  // A rule can yield a zero side (rate 1 on a narrow picture); the file then
  // gets one pixel on that side, so that it is still a valid JPEG.
  const int w = std::max(size.w, 1), h = std::max(size.h, 1);
  MemoryBudget::Reservation reservation;
  if (budget) reservation = budget->reserve(source->memoryNeed(w, h));
  EncodedThumbnail thumbnail = source->drawEncoded(w, h, io);
  source.reset();
  result.encoded = std::move(thumbnail.bytes);
  result.encodeError = thumbnail.error;
  return result;
}

void CommitThumbnail(PictureIo& io, Log& log, const std::string& src, const std::string& dest,
                     const PreparedThumbnail& prepared) {
  if (prepared.refused) {
    log.append(RefusedLine(src));
    return;
  }
  // An error on any step throws the output away whole: the destination keeps
  // what it had before.
  std::unique_ptr<OutputFile> file = io.create(dest);
  if (prepared.encodeError) std::rethrow_exception(prepared.encodeError);
  file->write(prepared.encoded);
  file->commit();
  log.append(WrittenLine(src, dest));
}

void MakeThumbnail(PictureIo& io, Log& log, const std::string& src, const std::string& dest,
                   const ThumbnailRequest& request, MemoryBudget* budget) {
  CommitThumbnail(io, log, src, dest, PrepareThumbnail(io, src, request, budget));
}

}  // namespace kelvaro
