// What the fakes of a test's host allocate stands for the host's own
// memory, not the program's: a fake counts itself in while it works, and
// an allocation that a test makes fail (failing_allocation.h) never fails
// there, as a real host's call allocates nothing of the program's.
#pragma once

namespace qel::testing {

// The host's calls under way on this thread.
inline thread_local int host_calls_under_way = 0;

// Counts one host call under way while it lives.
class HostCall {
 public:
  HostCall() { ++host_calls_under_way; }
  ~HostCall() { --host_calls_under_way; }
  HostCall(const HostCall&) = delete;
  HostCall& operator=(const HostCall&) = delete;
};

}  // namespace qel::testing
