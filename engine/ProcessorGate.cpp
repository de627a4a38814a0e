/*
 * Counts free processors under a mutex: enter sleeps until one is left, and dropping its Pass
 * wakes one waiter.
 */
#include "ProcessorGate.h"

namespace kelvaro {

ProcessorGate::Pass ProcessorGate::enter() {
  std::unique_lock lock(mutex_);
  freed_.wait(lock, [&] { return free_ > 0; });
  --free_;
  return Pass(this);
}

void ProcessorGate::leave() {
  {
    std::lock_guard lock(mutex_);
    ++free_;
  }
  freed_.notify_one();
}

}  // namespace kelvaro
