#pragma once

#include <condition_variable>
#include <mutex>

namespace kelvaro {

// How many pictures of a run are decoded and encoded at once: no more than
// there are processors, however many workers the run has. The workers beyond
// that read their files ahead (which hides a slow disk or network share) and
// wait here before decoding, instead of taking turns on the processors with
// the others and evicting each other's caches.
class ProcessorGate {
 public:
  explicit ProcessorGate(unsigned processors) : free_(processors == 0 ? 1 : processors) {}
  ProcessorGate(const ProcessorGate&) = delete;
  ProcessorGate& operator=(const ProcessorGate&) = delete;

  // Held while a picture is decoded and encoded; gives its processor back
  // when destroyed.
  class Pass {
   public:
    Pass() = default;
    Pass(Pass&& other) noexcept : gate_(other.gate_) { other.gate_ = nullptr; }
    Pass& operator=(Pass&& other) noexcept {
      if (this != &other) {
        release();
        gate_ = other.gate_;
        other.gate_ = nullptr;
      }
      return *this;
    }
    ~Pass() { release(); }
    void release() {
      if (gate_) gate_->leave();
      gate_ = nullptr;
    }

   private:
    friend class ProcessorGate;
    explicit Pass(ProcessorGate* gate) : gate_(gate) {}
    ProcessorGate* gate_ = nullptr;
  };

  // Waits for a free processor and takes it.
  Pass enter();

 private:
  void leave();

  std::mutex mutex_;
  std::condition_variable freed_;
  unsigned free_;
};

}  // namespace kelvaro
