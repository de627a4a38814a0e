#pragma once

#include <atomic>
#include <cstdint>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "MemoryBudget.h"
#include "Raster.h"
#include "ThumbnailStyle.h"

namespace kelvaro {

class PictureIo;

// The encoded file of a thumbnail, or the error that stopped its encoding.
// An encoding error is kept rather than thrown: one at a time, it comes after
// the destination was created.
struct EncodedThumbnail {
  std::vector<std::uint8_t> bytes;
  std::exception_ptr error;
};

// A loaded JPEG file: its header facts, read at the load. Pixels are decoded
// when it is drawn (or kept from a draw before), from the file or the bytes
// it was loaded from, which a picture need not hold whole. Errors are thrown
// as Error.
class SourcePicture {
 public:
  virtual ~SourcePicture() = default;
  virtual int width() const = 0;
  virtual int height() const = 0;
  virtual bool grey() const = 0;
  // The EXIF orientation of the file (1 to 8); 1, the picture as stored, when
  // the file has none.
  virtual int orientation() const { return 1; }
  // Decodes if needed and point-samples the picture so that it exactly fills
  // the whole target raster (see Sampling.h), or resamples it with the
  // style's filter.
  virtual void draw(Raster& target) = 0;
  // As draw, for a picture that is drawn only this once: nothing is kept for
  // later draws (no second copy of a picture decoded at its own size).
  virtual void drawOnce(Raster& target) { draw(target); }
  // The most memory drawing into a new width x height raster takes, in bytes,
  // estimated from the headers: the file's bytes, the decoder's buffers and
  // the target raster itself.
  virtual std::uint64_t memoryNeed(int width, int height) const {
    return RasterBytes(width, height);
  }
  // Draws the picture at w x h, as drawOnce does, and encodes it with io.
  // Errors of the draw are thrown, also when the encoding failed earlier.
  // This one draws into a whole raster and encodes that; a picture may
  // instead encode the rows as it draws them, giving the same bytes within
  // the same memoryNeed.
  virtual EncodedThumbnail drawEncoded(int w, int h, PictureIo& io);
  // As drawEncoded, for the picture turned by an EXIF orientation (2 to 8):
  // w x h is the turned size. This one draws the stored picture whole, turns
  // it as DrawTurned does and encodes it with io.
  virtual EncodedThumbnail drawEncodedTurned(int orientation, int w, int h, PictureIo& io);
  // The most memory drawEncodedTurned takes; this one, the stored picture's
  // need at its own size and the turned raster.
  virtual std::uint64_t memoryNeedTurned(int orientation, int w, int h) const;
  // The library's words for the first warning of the last draw (data cut
  // short, corrupt data: the picture is still drawn); empty when there was
  // none.
  virtual std::string warning() const { return {}; }

  // Whether the draws of this picture take a second thread beside the
  // calling one, the calling one decoding while the other encodes (or
  // dithers). WhenItPays is for a picture made while processors are idle
  // (one picture alone, or a run with few workers): the picture takes one
  // where that part is large enough to gain from it. The result is the same;
  // memoryNeed then counts what the hand-over holds. Set before memoryNeed is
  // asked.
  enum class SecondThread { Never, WhenItPays, Always };
  void setSecondThread(SecondThread use) { secondThread_ = use; }

  // When set and it becomes true (from any thread), a draw under way throws
  // Stopped at its next block of rows, so that even a huge picture stops
  // quickly. The flag must outlive the draws.
  void setStop(const std::atomic<bool>* stop) { stop_ = stop; }

  // How the draws make the thumbnail's pixels (the filter, the colour
  // profile) and drawEncoded and drawEncodedTurned its file (the quality, the
  // profile); the turn is the caller's choice of draw. Set before memoryNeed
  // is asked.
  void setStyle(const ThumbnailStyle& style) { style_ = style; }
  const ThumbnailStyle& style() const { return style_; }

 protected:
  SecondThread secondThread() const { return secondThread_; }
  const std::atomic<bool>* stop() const { return stop_; }

 private:
  SecondThread secondThread_ = SecondThread::Never;
  const std::atomic<bool>* stop_ = nullptr;
  ThumbnailStyle style_;
};

// Draws the source turned by an EXIF orientation (Orientation.h) so that it
// exactly fills the target, sampling the turned picture as the draw samples a
// stored one. The source is decoded at its full size first.
void DrawTurned(SourcePicture& source, int orientation, Raster& target);

// What commit() did with a file that had the name before.
struct Committed {
  // A file of another program was there; it went to the trash first.
  bool trashedOriginal = false;
};

// How a destination file is started.
struct CreateOptions {
  // The folders missing on the way to the file are made first (the tree that
  // --out mirrors), as mkdir -p makes them.
  bool makeFolders = false;
};

// A destination file in the making. Nothing appears under its name until
// commit(): an output thrown away (an error, an interrupted run) leaves the
// name as it was. Implementations abandon in their destructor when not
// committed.
class OutputFile {
 public:
  virtual ~OutputFile() = default;
  // Writes all the bytes; "Stream write error" when short.
  virtual void write(const std::vector<std::uint8_t>& bytes) = 0;
  // Closes and puts the complete file under its name. A thumbnail of ours, a
  // link or a FIFO there is replaced; any other file is first moved to the
  // trash. "Stream write error" when the close fails, "Cannot create file
  // \"%s\". %s" when the name cannot be taken or the file there cannot be
  // moved to the trash (it then stays).
  virtual Committed commit() = 0;
  // Throws the file away; the name stays as it was. May be called again.
  virtual void abandon() noexcept = 0;
};

// Picture and file operations the thumbnail writer needs. Implementations
// must allow load() and encode() to run on several threads at once.
class PictureIo {
 public:
  virtual ~PictureIo() = default;
  // Takes the run's limits (LimitsFor): the largest raster, and what the
  // layer's decoder may take for one picture. This one sets the raster's.
  virtual void limitMemory(const MemoryLimits& limits);
  // "Cannot open file \"%s\". %s", or "JPEG error #%d" from the headers.
  virtual std::unique_ptr<SourcePicture> load(const std::string& path) = 0;
  // As load, for a picture that is never drawn: only as much of the file is
  // read as its headers take. This one is load itself, for a layer whose load
  // reads no more than that.
  virtual std::unique_ptr<SourcePicture> loadHeader(const std::string& path) { return load(path); }
  // As load, or loadHeader when headerOnly, with the stop watched from the
  // first byte read: a stop while the file is read (however long its headers
  // or the junk among them) throws Stopped, and the picture's draws watch it
  // as SourcePicture::setStop makes them. This one loads and then sets the
  // stop, for a layer whose load never reads for long.
  virtual std::unique_ptr<SourcePicture> loadWatching(const std::string& path,
                                                      const std::atomic<bool>* stop, bool headerOnly);
  // A baseline JFIF file of quality 90, built in memory.
  virtual std::vector<std::uint8_t> encode(const Raster& raster) = 0;
  // Starts a file to be put at the path; "Cannot create file \"%s\". %s"
  // when the path cannot take one (no such folder, not writable, a folder).
  virtual std::unique_ptr<OutputFile> create(const std::string& path, const CreateOptions& options) = 0;
  // A key that is equal for two paths that reach the same file, however they
  // are spelled (letter case on a card, links, "." and ".."), and for a file
  // not yet there, equal for two spellings of its folder. This one compares
  // the normal spelling only.
  virtual std::string identity(const std::string& path);
  // Whether a commit over the file now at path would replace it as it is,
  // without sending it to the trash: a thumbnail this program made, or no
  // regular file (a link is replaced, not what it points to). This one knows
  // no thumbnail of ours: every file is another program's.
  virtual bool replacedWithoutTrash(const std::string& path);
};

}  // namespace kelvaro
