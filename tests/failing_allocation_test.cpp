// The allocations that fail on request: exactly the Nth counted one from
// the moment it is armed (and every one after, if asked), in every form of
// operator new, from whichever thread, and none once disarmed.
#include "tests/support/failing_allocation.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <new>
#include <string>
#include <thread>
#include <vector>

namespace qel::testing {
namespace {

// Each form of operator new, asked for once: whether it gave memory (the
// throwing forms: whether they did not throw).
struct Form {
  const char* name;
  bool (*allocates)();
};

struct alignas(64) Wide {
  unsigned char bytes[64];
};

// Where each allocation's address goes before it is freed: an allocation
// whose memory no one sees may be left out by the compiler altogether.
std::atomic<void*> seen{nullptr};

template <typename Allocate, typename Free>
bool Gives(Allocate allocate, Free free) {
  try {
    auto* memory = allocate();
    if (memory == nullptr) return false;
    seen = memory;
    free(memory);
    return true;
  } catch (const std::bad_alloc&) {
    return false;
  }
}

const Form kForms[] = {
    {"new", [] { return Gives([] { return new int(1); }, [](int* p) { delete p; }); }},
    {"new[]", [] { return Gives([] { return new int[3]; }, [](int* p) { delete[] p; }); }},
    {"nothrow new",
     [] { return Gives([] { return new (std::nothrow) int(1); }, [](int* p) { delete p; }); }},
    {"nothrow new[]",
     [] { return Gives([] { return new (std::nothrow) int[3]; }, [](int* p) { delete[] p; }); }},
    {"aligned new", [] { return Gives([] { return new Wide; }, [](Wide* p) { delete p; }); }},
    {"aligned new[]",
     [] { return Gives([] { return new Wide[2]; }, [](Wide* p) { delete[] p; }); }},
    {"nothrow aligned new",
     [] { return Gives([] { return new (std::nothrow) Wide; }, [](Wide* p) { delete p; }); }},
    {"nothrow aligned new[]",
     [] { return Gives([] { return new (std::nothrow) Wide[2]; }, [](Wide* p) { delete[] p; }); }},
};

TEST(FailingAllocationTest, EachFormFailsAtTheNthAllocationOnlyOrFromThenOn) {
  for (const Form& form : kForms) {
    for (const bool every_after : {false, true}) {
      SCOPED_TRACE(std::string(form.name) + (every_after ? ", every after" : ", once"));
      std::array<bool, 6> gave{};
      bool failed = false;
      const std::uint64_t made_before = AllocationsMade();
      {
        const FailingAllocations failing({.nth = 3, .every_after = every_after});
        for (bool& given : gave) given = form.allocates();
        failed = failing.failed();
      }
      EXPECT_TRUE(failed);
      const std::array<bool, 6> expected =
          every_after ? std::array<bool, 6>{true, true, false, false, false, false}
                      : std::array<bool, 6>{true, true, false, true, true, true};
      EXPECT_EQ(gave, expected);
      // Only what was given counts as made.
      EXPECT_EQ(AllocationsMade() - made_before, every_after ? 2U : 5U);
      EXPECT_TRUE(form.allocates()) << "disarmed";
    }
  }
}

TEST(FailingAllocationTest, AlignedMemoryIsAligned) {
  const auto wide = std::make_unique<Wide[]>(3);
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(wide.get()) % alignof(Wide), 0U);
}

// The growth of a vector is an allocation of its own: the third push of
// one element after another is its third allocation (capacities 1, 2, 4),
// and the vector keeps what it held.
TEST(FailingAllocationTest, AVectorsGrowthThrowsAtTheNthAllocation) {
  for (const std::uint64_t nth : {1U, 2U, 3U, 4U}) {
    SCOPED_TRACE("nth " + std::to_string(nth));
    std::vector<int> values;
    std::size_t size_at_failure = SIZE_MAX;
    {
      const FailingAllocations failing({.nth = nth});
      try {
        for (int i = 0; i < 20; ++i) values.push_back(i);
      } catch (const std::bad_alloc&) {
        size_at_failure = values.size();
      }
    }
    // Growth to 1, 2, 4, 8 elements: the nth allocation comes at size 0, 1, 2, 4.
    const std::size_t expected_size = nth == 1 ? 0 : std::size_t{1} << (nth - 2);
    EXPECT_EQ(size_at_failure, expected_size);
    for (std::size_t i = 0; i < values.size(); ++i) EXPECT_EQ(values[i], static_cast<int>(i));
  }
}

// Allocations smaller than `at_least` are neither counted nor failed.
TEST(FailingAllocationTest, OnlyLargeAllocationsCountWhenAsked) {
  const FailingAllocations failing({.nth = 2, .every_after = true, .at_least = 4096});
  const auto small_ok = [] {
    return Gives([] { return new char[16]; }, [](char* p) { delete[] p; });
  };
  const auto large_ok = [] {
    return Gives([] { return new char[4096]; }, [](char* p) { delete[] p; });
  };
  EXPECT_TRUE(small_ok());
  EXPECT_TRUE(large_ok());
  EXPECT_TRUE(small_ok());
  EXPECT_FALSE(large_ok());
  EXPECT_TRUE(small_ok());
  EXPECT_FALSE(large_ok());
}

// Threads that allocate at once share one countdown: exactly one of all
// their allocations fails, and all the others are made.
TEST(FailingAllocationTest, ThreadsShareOneCountdown) {
  constexpr int kThreads = 4;
  constexpr int kEach = 2000;
  std::vector<int> failures(kThreads, 0);
  std::vector<std::thread> threads;
  threads.reserve(kThreads);
  const std::uint64_t made_before = AllocationsMade();
  {
    const FailingAllocations failing({.nth = 3 * kEach});
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&failures, t] {
        for (int i = 0; i < kEach; ++i) {
          int* value = new (std::nothrow) int(i);
          seen = value;
          if (value == nullptr) ++failures[static_cast<std::size_t>(t)];
          delete value;
        }
      });
    }
    for (std::thread& thread : threads) thread.join();
  }
  int total = 0;
  for (const int count : failures) total += count;
  EXPECT_EQ(total, 1);
  // The threads' own states are allocations too.
  EXPECT_GE(AllocationsMade() - made_before, std::uint64_t{kThreads} * kEach - 1);
}

}  // namespace
}  // namespace qel::testing
