// Allocations that fail on request, for the tests of what a run does when
// memory runs short. A test program that links failing_allocation.cpp has
// every form of the global operator new and new[] (plain, nothrow, aligned,
// and their deletes) replaced by one that counts the allocations it makes
// and fails a chosen one: the Nth from the moment it is armed, and, if
// asked, every one after it. A failed allocation throws std::bad_alloc, or
// gives nullptr where the nothrow form is called, as a real shortage does.
// Unarmed, it allocates as the standard library does. The fakes of a
// host's calls are never failed (host_allocations.h). The count and the
// countdown are shared by all threads: whichever thread makes the Nth
// allocation gets the failure.
//
// A sweep fails allocation 1, 2, 3, … of the same work until the work ends
// without a failure: each allocation it makes has then failed once.
#pragma once

#include <cstddef>
#include <cstdint>

namespace qel::testing {

struct AllocationFailure {
  std::uint64_t nth = 1;     // the allocation that fails, counted from 1 when armed
  bool every_after = false;  // every counted allocation after the nth fails too
  // Only allocations of at least so many bytes are counted and fail: with
  // sizeof a large object, only its allocations.
  std::size_t at_least = 0;
};

// Arms the countdown anew (nth 0: disarms).
void FailAllocations(const AllocationFailure& failure);
// Disarms it: every allocation from now on is made.
void StopFailingAllocations();

// Allocations made since the program began (the failed ones not counted),
// and allocations failed.
std::uint64_t AllocationsMade();
std::uint64_t AllocationsFailed();

// Arms the countdown while it lives; disarms it when it ends.
class FailingAllocations {
 public:
  explicit FailingAllocations(const AllocationFailure& failure)
      : failed_before_(AllocationsFailed()) {
    FailAllocations(failure);
  }
  ~FailingAllocations() { StopFailingAllocations(); }
  FailingAllocations(const FailingAllocations&) = delete;
  FailingAllocations& operator=(const FailingAllocations&) = delete;

  // Whether an allocation has failed since it was armed.
  bool failed() const { return AllocationsFailed() != failed_before_; }

 private:
  std::uint64_t failed_before_;
};

}  // namespace qel::testing
