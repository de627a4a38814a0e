/*
 * Runs draws on one worker thread and brings each outcome back to the object's thread by a queued
 * call. start() leaves a job in a single slot, replacing one not yet taken, and serve() picks it
 * up. Job numbers decide whether an outcome still counts when it arrives.
 */
#include "platform/shell/PreviewDraw.h"

#include <utility>

namespace kelvaro {

PreviewDraw::PreviewDraw() : thread_([this] { serve(); }) {}

PreviewDraw::~PreviewDraw() {
  {
    std::lock_guard lock(mutex_);
    quit_ = true;
    // Lets the draw end early; join() below waits for it.
    if (current_) *current_ = true;
  }
  wake_.notify_one();
  thread_.join();
}

void PreviewDraw::start(Work work, std::function<void(Raster&&)> done,
                        std::function<void(std::exception_ptr)> failed) {
  done_ = std::move(done);
  failed_ = std::move(failed);
  {
    std::lock_guard lock(mutex_);
    if (current_) *current_ = true;
    next_ = Job{std::move(work), std::make_shared<std::atomic<bool>>(false), ++latest_};
  }
  wake_.notify_one();
}

void PreviewDraw::cancel() {
  // Outdates an outcome already queued: if draw 3 has finished, latest_ becomes 4 and handOver()
  // drops it.
  ++latest_;
  done_ = nullptr;
  failed_ = nullptr;
  std::lock_guard lock(mutex_);
  if (current_) *current_ = true;
  next_.reset();
}

void PreviewDraw::serve() {
  for (;;) {
    Job job;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [this] { return quit_ || next_; });
      if (quit_) return;
      job = std::move(*next_);
      next_.reset();
      current_ = job.stop;
    }
    std::shared_ptr<Raster> raster;
    std::exception_ptr error;
    try {
      raster = std::make_shared<Raster>(job.work(*job.stop));
    } catch (...) {
      error = std::current_exception();
    }
    {
      std::lock_guard lock(mutex_);
      current_.reset();
    }
    // Dropped there when a newer draw was started meanwhile.
    QMetaObject::invokeMethod(
        this, [this, number = job.number, raster, error] { handOver(number, raster, error); },
        Qt::QueuedConnection);
  }
}

void PreviewDraw::handOver(std::uint64_t number, std::shared_ptr<Raster> raster,
                           std::exception_ptr error) {
  if (number != latest_) return;
  // Emptied before the call, so the callback may call start() without its new callbacks being
  // lost.
  auto done = std::exchange(done_, nullptr);
  auto failed = std::exchange(failed_, nullptr);
  if (error)
    failed(error);
  else
    done(std::move(*raster));
}

}  // namespace kelvaro
