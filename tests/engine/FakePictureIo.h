#pragma once

// An in-memory stand-in for the picture and file operations. A "file" holding
// "W H" is a picture of that size; "bad" fails at load with "JPEG error #53";
// "undecodable" fails at the draw with "JPEG error #35"; "unencodable" is
// drawn, and its encoding fails with "JPEG error #24"; "W H N" also reports
// a memory need of N bytes, held while it is drawn. Encoding a raster
// gives the text of its size, so a written thumbnail can be read again. An
// output reaches its name only on commit, as a real one does.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "engine/Error.h"
#include "engine/Log.h"
#include "engine/PictureIo.h"

namespace kelvaro::testing {

class FakePictureIo : public PictureIo {
 public:
  // Files are keyed by their normal spelling, as the file system would resolve them.
  static std::string Key(const std::string& path) {
    return std::filesystem::path(path).lexically_normal().string();
  }

  void put(const std::string& path, const std::string& content) {
    std::lock_guard lock(mutex_);
    files_[Resolve(path)] = content;
  }
  bool exists(const std::string& path) const {
    std::lock_guard lock(mutex_);
    return files_.count(Resolve(path)) != 0;
  }
  std::string content(const std::string& path) const {
    std::lock_guard lock(mutex_);
    auto it = files_.find(Resolve(path));
    return it == files_.end() ? std::string() : it->second;
  }
  std::vector<std::string> events() const {
    std::lock_guard lock(mutex_);
    return events_;
  }
  void forbidCreate(const std::string& path) {
    std::lock_guard lock(mutex_);
    forbidden_.push_back(path);
  }
  // The file at path is another program's: a commit over it first moves it to
  // the trash (trashed() lists those), or fails as a trash that cannot take
  // it does when untrashable.
  void markForeign(const std::string& path, bool untrashable = false) {
    std::lock_guard lock(mutex_);
    foreign_[Resolve(path)] = untrashable;
  }
  std::vector<std::string> trashed() const {
    std::lock_guard lock(mutex_);
    return trashed_;
  }
  // Every write fails with "Stream write error" once this many bytes in all
  // have been written: a disk that fills mid-run.
  void setDiskSpace(std::size_t bytes) {
    std::lock_guard lock(mutex_);
    space_ = bytes;
  }
  // Makes the two spellings reach one file, as letter case does on a memory card.
  void alias(const std::string& path, const std::string& same) {
    std::lock_guard lock(mutex_);
    aliases_[Key(path)] = Key(same);
  }
  std::string identity(const std::string& path) override {
    std::lock_guard lock(mutex_);
    return Resolve(path);
  }
  // Every file is our thumbnail but those marked foreign.
  bool replacedWithoutTrash(const std::string& path) override {
    std::lock_guard lock(mutex_);
    const std::string key = Resolve(path);
    return files_.count(key) != 0 && foreign_.count(key) == 0;
  }
  // Makes every load sleep a little, with varying lengths, to shake out races.
  void setJitter(bool on) { jitter_ = on; }
  int maxConcurrentLoads() const { return maxConcurrent_; }
  // The most memory, by the pictures' own needs, that draws took at once.
  std::uint64_t peakDrawingBytes() const { return peakDrawing_; }
  int draws() const { return draws_; }
  // The most draws under way at once, and the draws allowed a second thread.
  int maxConcurrentDraws() const { return maxDrawing_; }
  int secondThreadDraws() const { return secondThreadDraws_; }
  // Makes each load wait until `loads` loads are in flight at once, so that a
  // run that never overlaps its loads shows as one at most in flight. A wait
  // that times out gives the meeting up: later loads no longer wait.
  void setRendezvous(int loads, std::chrono::milliseconds timeout) {
    std::lock_guard lock(meetMutex_);
    meetAt_ = loads;
    meetTimeout_ = timeout;
  }

  std::unique_ptr<SourcePicture> load(const std::string& path) override {
    const int now = ++inFlight_;
    for (int seen = maxConcurrent_; now > seen && !maxConcurrent_.compare_exchange_weak(seen, now);) {
    }
    struct Leave {
      std::atomic<int>& n;
      ~Leave() { --n; }
    } leave{inFlight_};
    meet(now);
    if (jitter_) std::this_thread::sleep_for(std::chrono::microseconds(path.size() * 37 % 400));
    std::string text;
    {
      std::lock_guard lock(mutex_);
      events_.push_back("load " + path);
      auto it = files_.find(Resolve(path));
      if (it == files_.end()) throw Error("Cannot open file \"" + path + "\". No such file or directory");
      text = it->second;
    }
    if (text == "bad") throw Error("JPEG error #53");
    auto picture = std::make_unique<Picture>(*this);
    if (text == "undecodable" || text == "unencodable") {
      picture->w = picture->h = 64;
      (text == "undecodable" ? picture->undecodable : picture->unencodable) = true;
    } else {
      std::istringstream(text) >> picture->w >> picture->h >> picture->need;
    }
    return picture;
  }

  std::vector<std::uint8_t> encode(const Raster& raster) override {
    const std::string text = std::to_string(raster.width()) + " " + std::to_string(raster.height());
    return {text.begin(), text.end()};
  }

  std::unique_ptr<OutputFile> create(const std::string& path, const CreateOptions&) override {
    std::lock_guard lock(mutex_);
    events_.push_back("create " + path);
    for (const std::string& f : forbidden_)
      if (f == path) throw Error("Cannot create file \"" + path + "\". Permission denied");
    return std::make_unique<File>(*this, path);
  }

 private:
  // The key of the file a path reaches; mutex_ is held.
  std::string Resolve(const std::string& path) const {
    auto it = aliases_.find(Key(path));
    return it == aliases_.end() ? Key(path) : it->second;
  }

  struct Picture : SourcePicture {
    explicit Picture(FakePictureIo& i) : io(i) {}
    FakePictureIo& io;
    int w = 0, h = 0;
    std::uint64_t need = 0;
    bool undecodable = false;
    bool unencodable = false;
    int width() const override { return w; }
    int height() const override { return h; }
    bool grey() const override { return false; }
    std::uint64_t memoryNeed(int width, int height) const override {
      return need != 0 ? need : SourcePicture::memoryNeed(width, height);
    }
    void draw(Raster&) override {
      if (stop() && stop()->load()) throw Stopped();
      ++io.draws_;
      if (secondThread() != SecondThread::Never) ++io.secondThreadDraws_;
      const int drawsNow = ++io.drawsNow_;
      for (int seen = io.maxDrawing_; drawsNow > seen && !io.maxDrawing_.compare_exchange_weak(seen, drawsNow);) {
      }
      struct Leave {
        std::atomic<int>& n;
        ~Leave() { --n; }
      } leave{io.drawsNow_};
      const std::uint64_t now = io.drawing_ += need;
      for (std::uint64_t seen = io.peakDrawing_;
           now > seen && !io.peakDrawing_.compare_exchange_weak(seen, now);) {
      }
      if (io.jitter_ && need != 0) std::this_thread::sleep_for(std::chrono::milliseconds(2));
      io.drawing_ -= need;
      if (undecodable) throw Error("JPEG error #35");
    }
    EncodedThumbnail drawEncoded(int width, int height, PictureIo& i) override {
      EncodedThumbnail result = SourcePicture::drawEncoded(width, height, i);
      if (unencodable) result = {{}, std::make_exception_ptr(Error("JPEG error #24"))};
      return result;
    }
  };
  struct File : OutputFile {
    FakePictureIo& io;
    std::string path;
    std::string written;
    File(FakePictureIo& i, std::string p) : io(i), path(std::move(p)) {}
    void write(const std::vector<std::uint8_t>& bytes) override {
      std::lock_guard lock(io.mutex_);
      io.events_.push_back("write " + path);
      if (bytes.size() > io.space_) {
        io.space_ = 0;
        throw Error("Stream write error");
      }
      io.space_ -= bytes.size();
      written.append(bytes.begin(), bytes.end());
    }
    Committed commit() override {
      std::lock_guard lock(io.mutex_);
      io.events_.push_back("commit " + path);
      const std::string key = io.Resolve(path);
      Committed committed;
      if (auto it = io.foreign_.find(key); it != io.foreign_.end()) {
        if (it->second)
          throw Error("Cannot create file \"" + path +
                      "\". The file there cannot be moved to the trash: Not a directory");
        io.events_.push_back("trash " + path);
        io.trashed_.push_back(io.files_[key]);
        io.foreign_.erase(it);
        committed.trashedOriginal = true;
      }
      io.files_[key] = written;
      return committed;
    }
    void abandon() noexcept override {}
  };

  void meet(int inFlightNow) {
    std::unique_lock lock(meetMutex_);
    if (meetAt_ <= 1) return;
    if (inFlightNow >= meetAt_) {
      meetAt_ = 0;  // met: everyone goes on, and nobody waits any more
      met_.notify_all();
      return;
    }
    if (!met_.wait_for(lock, meetTimeout_, [&] { return meetAt_ <= 1; })) meetAt_ = 0;
  }

  std::mutex meetMutex_;
  std::condition_variable met_;
  int meetAt_ = 0;
  std::chrono::milliseconds meetTimeout_{0};

  mutable std::mutex mutex_;
  std::map<std::string, std::string> files_;
  std::vector<std::string> events_;
  std::vector<std::string> forbidden_;
  std::map<std::string, bool> foreign_;  // untrashable when true
  std::vector<std::string> trashed_;
  std::map<std::string, std::string> aliases_;
  std::size_t space_ = static_cast<std::size_t>(-1);
  std::atomic<bool> jitter_{false};
  std::atomic<int> inFlight_{0};
  std::atomic<int> maxConcurrent_{0};
  std::atomic<std::uint64_t> drawing_{0};
  std::atomic<std::uint64_t> peakDrawing_{0};
  std::atomic<int> draws_{0};
  std::atomic<int> drawsNow_{0};
  std::atomic<int> maxDrawing_{0};
  std::atomic<int> secondThreadDraws_{0};
};

class RecordingLog : public Log {
 public:
  void clear() override {
    lines.clear();
    ++clears;
  }
  void append(const std::string& line) override { lines.push_back(line); }
  std::vector<std::string> lines;
  int clears = 0;
};

class RecordingMessages : public Messages {
 public:
  void show(const std::string& text) override { shown.push_back(text); }
  std::vector<std::string> shown;
};

class RecordingProgress : public Progress {
 public:
  void start(int maximum) override {
    visible = true;
    max = maximum;
    position = 0;
    positions.push_back(0);
  }
  void advance() override { positions.push_back(++position); }
  void finish() override { visible = false; }
  bool visible = false;
  int max = -1;
  int position = 0;
  std::vector<int> positions;
};

}  // namespace kelvaro::testing
