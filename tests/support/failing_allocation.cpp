// The global operator new and delete of a test program, replaced by forms
// that count the allocations and fail the one a test asks for
// (failing_allocation.h). The memory itself comes from malloc, and aligned
// memory from posix_memalign (_aligned_malloc on Windows).
#include "tests/support/failing_allocation.h"

#include "tests/support/host_allocations.h"

#include <atomic>
#include <cstdlib>
#include <new>

#if defined(_WIN32)
#include <malloc.h>
#endif

namespace qel::testing {

namespace {

// Counted allocations still to make before the one that fails; 0: none
// fails (disarmed, or the failing one is past).
std::atomic<std::uint64_t> remaining{0};
std::atomic<bool> failing_all{false};  // the failing one is past, and every one after fails
std::atomic<bool> every_after{false};
std::atomic<std::size_t> at_least{0};
std::atomic<std::uint64_t> made{0};
std::atomic<std::uint64_t> failed{0};

// Whether the allocation of `size` bytes asked now is to fail; counts it
// failed if so.
bool FailsNow(std::size_t size) {
  if (remaining.load() == 0 && !failing_all.load()) return false;
  if (host_calls_under_way > 0) return false;  // the host's own memory
  if (size < at_least.load()) return false;
  bool fails = failing_all.load();
  std::uint64_t left = remaining.load();
  while (!fails && left != 0) {
    if (remaining.compare_exchange_weak(left, left - 1)) {
      fails = left == 1;
      if (fails && every_after.load()) failing_all.store(true);
      break;
    }
  }
  if (fails) failed.fetch_add(1);
  return fails;
}

// The memory of an allocation that does not fail by request, or nullptr
// when the system has none.
void* Obtain(std::size_t size, std::size_t alignment) {
  if (size == 0) size = 1;  // every allocation has an address of its own
  if (alignment <= alignof(std::max_align_t)) return std::malloc(size);
#if defined(_WIN32)
  return _aligned_malloc(size, alignment);
#else
  void* memory = nullptr;
  return posix_memalign(&memory, alignment, size) == 0 ? memory : nullptr;
#endif
}

void Release(void* memory, std::size_t alignment) {
#if defined(_WIN32)
  if (alignment > alignof(std::max_align_t)) {
    _aligned_free(memory);
    return;
  }
#endif
  static_cast<void>(alignment);
  std::free(memory);
}

// The throwing form: a failure on request throws at once; a real shortage
// asks the new handler, as the standard's operator new does.
void* Allocate(std::size_t size, std::size_t alignment) {
  if (FailsNow(size)) throw std::bad_alloc();
  while (true) {
    if (void* memory = Obtain(size, alignment)) {
      made.fetch_add(1);
      return memory;
    }
    const std::new_handler handler = std::get_new_handler();
    if (handler == nullptr) throw std::bad_alloc();
    handler();
  }
}

void* AllocateOrNull(std::size_t size, std::size_t alignment) noexcept {
  try {
    return Allocate(size, alignment);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

}  // namespace

void FailAllocations(const AllocationFailure& failure) {
  remaining.store(0);
  failing_all.store(false);
  every_after.store(failure.every_after);
  at_least.store(failure.at_least);
  remaining.store(failure.nth);
}

void StopFailingAllocations() {
  remaining.store(0);
  failing_all.store(false);
}

std::uint64_t AllocationsMade() { return made.load(); }
std::uint64_t AllocationsFailed() { return failed.load(); }

}  // namespace qel::testing

namespace {

constexpr std::size_t kPlain = alignof(std::max_align_t);

std::size_t Alignment(std::align_val_t alignment) { return static_cast<std::size_t>(alignment); }

}  // namespace

using qel::testing::Allocate;
using qel::testing::AllocateOrNull;
using qel::testing::Release;

void* operator new(std::size_t size) { return Allocate(size, kPlain); }
void* operator new[](std::size_t size) { return Allocate(size, kPlain); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  return AllocateOrNull(size, kPlain);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  return AllocateOrNull(size, kPlain);
}
void* operator new(std::size_t size, std::align_val_t alignment) {
  return Allocate(size, Alignment(alignment));
}
void* operator new[](std::size_t size, std::align_val_t alignment) {
  return Allocate(size, Alignment(alignment));
}
void* operator new(std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
  return AllocateOrNull(size, Alignment(alignment));
}
void* operator new[](std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
  return AllocateOrNull(size, Alignment(alignment));
}

void operator delete(void* memory) noexcept { Release(memory, kPlain); }
void operator delete[](void* memory) noexcept { Release(memory, kPlain); }
void operator delete(void* memory, std::size_t) noexcept { Release(memory, kPlain); }
void operator delete[](void* memory, std::size_t) noexcept { Release(memory, kPlain); }
void operator delete(void* memory, const std::nothrow_t&) noexcept { Release(memory, kPlain); }
void operator delete[](void* memory, const std::nothrow_t&) noexcept { Release(memory, kPlain); }
void operator delete(void* memory, std::align_val_t alignment) noexcept {
  Release(memory, Alignment(alignment));
}
void operator delete[](void* memory, std::align_val_t alignment) noexcept {
  Release(memory, Alignment(alignment));
}
void operator delete(void* memory, std::size_t, std::align_val_t alignment) noexcept {
  Release(memory, Alignment(alignment));
}
void operator delete[](void* memory, std::size_t, std::align_val_t alignment) noexcept {
  Release(memory, Alignment(alignment));
}
void operator delete(void* memory, std::align_val_t alignment, const std::nothrow_t&) noexcept {
  Release(memory, Alignment(alignment));
}
void operator delete[](void* memory, std::align_val_t alignment, const std::nothrow_t&) noexcept {
  Release(memory, Alignment(alignment));
}
