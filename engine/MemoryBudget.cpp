#include "MemoryBudget.h"

#include "Error.h"

namespace kelvaro {

MemoryBudget::Reservation& MemoryBudget::Reservation::operator=(Reservation&& other) noexcept {
  if (this != &other) {
    release();
    budget_ = other.budget_;
    bytes_ = other.bytes_;
    other.budget_ = nullptr;
  }
  return *this;
}

void MemoryBudget::Reservation::release() {
  if (budget_) budget_->give(bytes_);
  budget_ = nullptr;
}

MemoryBudget::Reservation MemoryBudget::reserve(std::uint64_t bytes) {
  if (bytes > total_) throw Error("Out of memory");
  std::unique_lock lock(mutex_);
  const std::uint64_t ticket = nextTicket_++;
  changed_.wait(lock, [&] { return serving_ == ticket && bytes <= total_ - used_; });
  ++serving_;
  used_ += bytes;
  lock.unlock();
  // The next in line may fit in what is left too.
  changed_.notify_all();
  return Reservation(this, bytes);
}

void MemoryBudget::give(std::uint64_t bytes) {
  {
    std::lock_guard lock(mutex_);
    used_ -= bytes;
  }
  changed_.notify_all();
}

}  // namespace kelvaro
