// Out-of-memory on demand, as libfido2's fuzz/wrap.c fails malloc: the fuzz
// targets link a replaced operator new, which fails now and then while a
// FailingAllocations is in scope on the calling thread. Which allocations
// fail follows from the input, so a finding replays. The branches that
// handle a failed allocation (kNoMemory, E_OUTOFMEMORY, nothrow) run, and
// ASan's leak check sees what each of them leaves behind.
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>

namespace varkel::fuzz {

class FailingAllocations {
 public:
  // For about half the inputs (Armed()): from here on one allocation in a
  // few dozen fails on this thread, at points the input's bytes choose.
  FailingAllocations(const uint8_t* data, size_t size);
  ~FailingAllocations();
  FailingAllocations(const FailingAllocations&) = delete;
  FailingAllocations& operator=(const FailingAllocations&) = delete;

  bool Armed() const;
  // How many allocations have failed in this scope.
  size_t Failed() const;
};

// Whether an allocation on this thread was made to fail in the scope at hand.
bool AnAllocationFailed();

// An oracle: traps unless it holds, or an allocation was made to fail before
// it, which may rightly change the outcome (kNoMemory, E_OUTOFMEMORY, a
// refusal).
inline void Check(bool holds) {
  if (!holds && !AnAllocationFailed()) __builtin_trap();
}

// Runs body as it is, then, for the inputs that arm it, again with
// allocations failing. Out of that second run a std::bad_alloc may come, as
// the code under test gives a failed allocation to its caller, but only
// after an allocation failed.
template <class Body>
void RunAndRunShortOfMemory(const uint8_t* data, size_t size, Body body) {
  body();
  FailingAllocations failures(data, size);
  if (!failures.Armed()) return;
  try {
    body();
  } catch (const std::bad_alloc&) {
    if (failures.Failed() == 0) __builtin_trap();
  }
}

}  // namespace varkel::fuzz
