#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <set>

namespace kelvaro {

// Every memory limit of a run, derived from its budget in this one place:
// - the budget itself, shared by the run's pictures (MemoryBudget);
// - the largest raster (RasterLimit): half of it, since the picture and its
//   encoding need room beside it;
// - what libjpeg may take for one picture (jpeg::MemoryLimit): the budget,
//   and never less than 256 MB, what a large progressive photo needs.
// With the default budget, half the machine's memory, these are a quarter and
// a half of the machine.
struct MemoryLimits {
  std::uint64_t budget = 0;
  std::uint64_t raster = 0;
  std::uint64_t library = 0;
};
MemoryLimits LimitsFor(std::uint64_t budget);

// The memory one run may take for its pictures at once, shared by every
// worker and by the preview. A picture reserves what it needs before it is
// decoded and gives it back when its raster is no longer needed.
//
// Reservations are granted in the order they are asked for, so a large
// picture is never overtaken for ever by small ones: anything that fits the
// whole budget alone is granted once the reservations before it are released.
class MemoryBudget {
 public:
  explicit MemoryBudget(std::uint64_t totalBytes) : total_(totalBytes) {}
  MemoryBudget(const MemoryBudget&) = delete;
  MemoryBudget& operator=(const MemoryBudget&) = delete;

  // Releases its bytes when destroyed.
  class Reservation {
   public:
    Reservation() = default;
    Reservation(Reservation&& other) noexcept
        : budget_(other.budget_), bytes_(other.bytes_) {
      other.budget_ = nullptr;
    }
    Reservation& operator=(Reservation&& other) noexcept;
    ~Reservation() { release(); }
    void release();
    // Keeps only this many of its bytes (no more than it has), giving the
    // rest back.
    void shrinkTo(std::uint64_t bytes);
    std::uint64_t bytes() const { return budget_ ? bytes_ : 0; }

   private:
    friend class MemoryBudget;
    Reservation(MemoryBudget* budget, std::uint64_t bytes) : budget_(budget), bytes_(bytes) {}
    MemoryBudget* budget_ = nullptr;
    std::uint64_t bytes_ = 0;
  };

  // A place in the line of reservations, taken before the need is known. A
  // run takes one per picture in list order, so that its pictures are
  // granted in that order whatever order their workers ask in: the picture
  // to be written next is never kept waiting by later ones holding their
  // thumbnails. Unused, it passes its turn when destroyed.
  class Turn {
   public:
    Turn() = default;
    Turn(Turn&& other) noexcept : budget_(other.budget_), ticket_(other.ticket_) {
      other.budget_ = nullptr;
    }
    Turn& operator=(Turn&& other) noexcept;
    ~Turn() { pass(); }
    void pass();

   private:
    friend class MemoryBudget;
    Turn(MemoryBudget* budget, std::uint64_t ticket) : budget_(budget), ticket_(ticket) {}
    MemoryBudget* budget_ = nullptr;
    std::uint64_t ticket_ = 0;
  };
  Turn takeTurn();

  // Waits until the bytes fit in what is left, then reserves them. A need
  // larger than the whole budget throws Error("Out of memory") at once.
  // A thread must not hold one reservation while asking for another.
  Reservation reserve(std::uint64_t bytes);
  // The same in the given turn, which is used up (passed, when it throws).
  Reservation reserve(Turn& turn, std::uint64_t bytes);

  std::uint64_t total() const { return total_; }

 private:
  void give(std::uint64_t bytes);
  void passTicket(std::uint64_t ticket);
  // Moves past the tickets passed before their turn; with the mutex held.
  void skipPassed();

  const std::uint64_t total_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::uint64_t used_ = 0;
  std::uint64_t nextTicket_ = 0;
  std::uint64_t serving_ = 0;
  std::set<std::uint64_t> passed_;  // tickets given up before their turn
};

}  // namespace kelvaro
