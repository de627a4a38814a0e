/*
 * Hands out a byte budget in ticket order. takeTurn numbers the callers; reserve waits until
 * serving_ reaches its ticket and the bytes fit, then adds them to used_, and a Reservation
 * returns them through give. A ticket dropped early is kept in passed_ so that the line can move
 * past it. mutex_ guards all these counters, and waiters are woken after each change that may let
 * one proceed.
 */
#include "MemoryBudget.h"

#include "Error.h"

namespace kelvaro {

MemoryLimits LimitsFor(std::uint64_t budget) {
  // A budget of 100 MB gives 50 MB for the raster but 256 MB for the library.
  constexpr std::uint64_t kLibraryFloor = std::uint64_t{256} << 20;
  return {budget, budget / 2, budget > kLibraryFloor ? budget : kLibraryFloor};
}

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

void MemoryBudget::Reservation::shrinkTo(std::uint64_t bytes) {
  if (!budget_ || bytes >= bytes_) return;
  budget_->give(bytes_ - bytes);
  bytes_ = bytes;
}

MemoryBudget::Turn& MemoryBudget::Turn::operator=(Turn&& other) noexcept {
  if (this != &other) {
    pass();
    budget_ = other.budget_;
    ticket_ = other.ticket_;
    other.budget_ = nullptr;
  }
  return *this;
}

void MemoryBudget::Turn::pass() {
  if (budget_) budget_->passTicket(ticket_);
  budget_ = nullptr;
}

MemoryBudget::Turn MemoryBudget::takeTurn() {
  std::lock_guard lock(mutex_);
  return Turn(this, nextTicket_++);
}

MemoryBudget::Reservation MemoryBudget::reserve(std::uint64_t bytes) {
  Turn turn = takeTurn();
  return reserve(turn, bytes);
}

MemoryBudget::Reservation MemoryBudget::reserve(Turn& turn, std::uint64_t bytes) {
  // Without a turn of this budget, one at the end of the line.
  if (turn.budget_ != this) turn = takeTurn();
  // Such a request could never be granted and would block every ticket behind it.
  if (bytes > total_) {
    turn.pass();
    throw Error("Out of memory");
  }
  const std::uint64_t ticket = turn.ticket_;
  // The ticket is spent by the wait below, so the Turn's destructor must not pass it again.
  turn.budget_ = nullptr;
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [&] { return serving_ == ticket && bytes <= total_ - used_; });
  ++serving_;
  skipPassed();
  used_ += bytes;
  lock.unlock();
  // The next in line may fit in what is left too.
  changed_.notify_all();
  return Reservation(this, bytes);
}

void MemoryBudget::passTicket(std::uint64_t ticket) {
  {
    std::lock_guard lock(mutex_);
    if (ticket != serving_) {
      passed_.insert(ticket);
      return;
    }
    ++serving_;
    skipPassed();
  }
  changed_.notify_all();
}

// With serving_ at 5 and passed_ holding 5, 6 and 8, this stops at 7 and keeps 8.
void MemoryBudget::skipPassed() {
  while (!passed_.empty() && *passed_.begin() == serving_) {
    passed_.erase(passed_.begin());
    ++serving_;
  }
}

void MemoryBudget::give(std::uint64_t bytes) {
  {
    std::lock_guard lock(mutex_);
    used_ -= bytes;
  }
  changed_.notify_all();
}

}  // namespace kelvaro
