#pragma once

// The real JPEG files and encoder, with pictures whose draws take a chosen
// time. A draw waits in steps of a millisecond or two and, like the real
// decoder between blocks of rows, throws Stopped once its stop flag is raised.

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>

#include "engine/Error.h"
#include "platform/imaging/JpegPictureIo.h"

class SlowPictureIo : public kelvaro::PictureIo {
 public:
  using Ms = std::chrono::milliseconds;
  // Every draw of a picture whose file name is `name` (or of any, when
  // empty) takes this long.
  void setDrawTime(Ms time, const std::string& name = {}) {
    std::lock_guard lock(mutex_);
    times_[name] = time;
  }
  // Preview draws (drawOnce) of that file fail with "JPEG error #35" once
  // their time is over; its thumbnail is made.
  void setDrawFails(const std::string& name) {
    std::lock_guard lock(mutex_);
    failing_ = name;
  }
  // Called on the writing thread as each file is written (its path), and as
  // a file fails to load; then the write or the error goes on.
  std::function<void(const std::string&)> onWrite;
  std::function<void(const std::string&)> onLoadError;

  int thumbnailDraws() const { return thumbnailDraws_; }
  int stoppedDraws() const { return stoppedDraws_; }
  // The stop flag of the latest draw is raised.
  bool stopSeen() const {
    const std::atomic<bool>* stop = lastStop_;
    return stop && stop->load();
  }

  std::unique_ptr<kelvaro::SourcePicture> load(const std::string& path) override {
    return loadWatching(path, nullptr, false);
  }
  // The real file read watches the stop too: a hole in the file ends at the stop.
  std::unique_ptr<kelvaro::SourcePicture> loadWatching(const std::string& path,
                                                       const std::atomic<bool>* stop,
                                                       bool headerOnly) override {
    std::unique_ptr<kelvaro::SourcePicture> inner;
    try {
      inner = real_.loadWatching(path, stop, headerOnly);
    } catch (...) {
      if (onLoadError) onLoadError(path);
      throw;
    }
    const std::string name = path.substr(path.rfind('/') + 1);
    std::lock_guard lock(mutex_);
    auto it = times_.find(name);
    if (it == times_.end()) it = times_.find({});
    auto picture = std::make_unique<Picture>(*this, std::move(inner),
                                             it == times_.end() ? Ms(0) : it->second, name == failing_);
    picture->setStop(stop);
    return picture;
  }
  std::vector<std::uint8_t> encode(const kelvaro::Raster& raster) override {
    return real_.encode(raster);
  }
  std::unique_ptr<kelvaro::OutputFile> create(const std::string& path, const kelvaro::CreateOptions& options) override {
    return std::make_unique<File>(*this, real_.create(path, options), path);
  }
  std::string identity(const std::string& path) override { return real_.identity(path); }
  bool replacedWithoutTrash(const std::string& path) override { return real_.replacedWithoutTrash(path); }

 private:
  struct Picture : kelvaro::SourcePicture {
    Picture(SlowPictureIo& io, std::unique_ptr<kelvaro::SourcePicture> inner, Ms time, bool fails)
        : io(io), inner(std::move(inner)), time(time), fails(fails) {}
    int width() const override { return inner->width(); }
    int height() const override { return inner->height(); }
    bool grey() const override { return inner->grey(); }
    int orientation() const override { return inner->orientation(); }
    std::uint64_t memoryNeed(int w, int h) const override { return inner->memoryNeed(w, h); }
    void draw(kelvaro::Raster& target) override {
      wait();
      inner->draw(target);
    }
    void drawOnce(kelvaro::Raster& target) override {
      wait();
      if (fails) throw kelvaro::Error("JPEG error #35");
      inner->drawOnce(target);
    }
    kelvaro::EncodedThumbnail drawEncoded(int w, int h, kelvaro::PictureIo& encoder) override {
      ++io.thumbnailDraws_;
      wait();
      return inner->drawEncoded(w, h, encoder);
    }
    void wait() {
      io.lastStop_ = stop();
      const auto end = std::chrono::steady_clock::now() + time;
      while (std::chrono::steady_clock::now() < end) {
        if (stop() && stop()->load()) {
          ++io.stoppedDraws_;
          throw kelvaro::Stopped();
        }
        std::this_thread::sleep_for(Ms(1));
      }
    }
    SlowPictureIo& io;
    std::unique_ptr<kelvaro::SourcePicture> inner;
    Ms time;
    bool fails;
  };
  struct File : kelvaro::OutputFile {
    File(SlowPictureIo& io, std::unique_ptr<kelvaro::OutputFile> inner, std::string path)
        : io(io), inner(std::move(inner)), path(std::move(path)) {}
    void write(const std::vector<std::uint8_t>& bytes) override {
      if (io.onWrite) io.onWrite(path);
      inner->write(bytes);
    }
    kelvaro::Committed commit() override { return inner->commit(); }
    void abandon() noexcept override { inner->abandon(); }
    SlowPictureIo& io;
    std::unique_ptr<kelvaro::OutputFile> inner;
    std::string path;
  };

  kelvaro::JpegPictureIo real_;
  std::mutex mutex_;
  std::map<std::string, Ms> times_;
  std::string failing_;
  std::atomic<int> thumbnailDraws_{0};
  std::atomic<int> stoppedDraws_{0};
  std::atomic<const std::atomic<bool>*> lastStop_{nullptr};
};
