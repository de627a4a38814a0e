#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include <QObject>

#include "engine/Raster.h"

namespace kelvaro {

// Draws the preview's picture on a thread of its own, one at a time, so that
// a slow decode (a huge photo, a tiny file that declares a huge size) never
// holds up the window. A newer draw abandons the one under way: its stop flag
// is raised, so that its picture stops at its next block of rows, and its
// outcome, whatever it is, is never handed over.
class PreviewDraw : public QObject {
 public:
  // The draw itself, on the draw's thread; stop is raised when it is
  // abandoned.
  using Work = std::function<Raster(const std::atomic<bool>& stop)>;

  PreviewDraw();
  // Abandons the draw under way and waits for its thread.
  ~PreviewDraw() override;

  // Abandons the draw before, if any, and starts this one. Exactly one of
  // done and failed is then called on this object's thread, unless a newer
  // start() or cancel() came first.
  void start(Work work, std::function<void(Raster&&)> done,
             std::function<void(std::exception_ptr)> failed);
  // Abandons the draw under way, if any.
  void cancel();
  // A draw was started and its outcome is not handed over yet.
  bool drawing() const { return static_cast<bool>(done_); }

 private:
  struct Job {
    Work work;
    std::shared_ptr<std::atomic<bool>> stop;
    std::uint64_t number = 0;
  };
  void serve();
  void handOver(std::uint64_t number, std::shared_ptr<Raster> raster, std::exception_ptr error);

  // The window thread's side: the latest draw and what to do with it.
  std::uint64_t latest_ = 0;
  std::function<void(Raster&&)> done_;
  std::function<void(std::exception_ptr)> failed_;

  // Shared with the draw's thread, guarded by mutex_.
  std::mutex mutex_;
  std::condition_variable wake_;
  std::optional<Job> next_;
  std::shared_ptr<std::atomic<bool>> current_;  // the stop of the draw under way
  bool quit_ = false;
  std::thread thread_;
};

}  // namespace kelvaro
