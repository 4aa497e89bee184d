/*
 * Replaces the global operator new and delete, sending each new through one allocator that a
 * per-thread plan can make refuse. A scope's constructor derives the plan from a hash of the
 * input, each request then advances it, and the destructor clears it. The scope object holds
 * nothing itself, so scopes must not nest on a thread: the inner one would overwrite the outer
 * one's plan and disarm it on leaving.
 */
#include "failing_allocations.h"

#include <cstdlib>

namespace varkel::fuzz {

namespace {

struct Plan {
  uint64_t state = 0;  // xorshift64
  uint32_t oneIn = 0;  // 0: nothing fails
  size_t failed = 0;
};

thread_local Plan t_plan;

bool FailThisOne() {
  Plan& plan = t_plan;
  if (plan.oneIn == 0) return false;
  plan.state ^= plan.state << 13;
  plan.state ^= plan.state >> 7;
  plan.state ^= plan.state << 17;
  if (plan.state % plan.oneIn != 0) return false;
  ++plan.failed;
  return true;
}

void* Allocate(size_t size, size_t alignment) {
  if (FailThisOne()) return nullptr;
  // malloc(0) may return null, which AllocateOrThrow would take for a failure that no plan caused.
  if (size == 0) size = 1;
  if (alignment <= __STDCPP_DEFAULT_NEW_ALIGNMENT__) return std::malloc(size);
  // aligned_alloc wants a multiple of the alignment: 100 bytes at 64 become 163 / 64 * 64 = 128.
  return std::aligned_alloc(alignment, (size + alignment - 1) / alignment * alignment);
}

void* AllocateOrThrow(size_t size, size_t alignment) {
  void* p = Allocate(size, alignment);
  if (!p) throw std::bad_alloc();
  return p;
}

}  // namespace

FailingAllocations::FailingAllocations(const uint8_t* data, size_t size) {
  uint64_t hash = 0xcbf29ce484222325;  // FNV-1a
  for (size_t i = 0; i < size; ++i) hash = (hash ^ data[i]) * 0x100000001b3;
  t_plan = {};
  if (hash & 1) return;
  // Xorshift never leaves zero, and a zero state would fail every request; the set bit rules that
  // out.
  t_plan.state = hash | 1;
  // From 8 to 63. Bit 0 is known to be clear here, so it is shifted out: a hash of 200 gives 8 +
  // 100 % 56 = 52.
  t_plan.oneIn = 8 + static_cast<uint32_t>((hash >> 1) % 56);
}

FailingAllocations::~FailingAllocations() {
  t_plan = {};
}

bool FailingAllocations::Armed() const {
  return t_plan.oneIn != 0;
}

size_t FailingAllocations::Failed() const {
  return t_plan.failed;
}

// Answers only while the scope lives, since its destructor zeroes the count.
bool AnAllocationFailed() {
  return t_plan.failed != 0;
}

}  // namespace varkel::fuzz

// Every form, delete included, so that no other definition (ASan's among
// them) is linked beside these.
using varkel::fuzz::Allocate;
using varkel::fuzz::AllocateOrThrow;
constexpr size_t kPlain = __STDCPP_DEFAULT_NEW_ALIGNMENT__;

void* operator new(size_t size) {
  return AllocateOrThrow(size, kPlain);
}
void* operator new[](size_t size) {
  return AllocateOrThrow(size, kPlain);
}
void* operator new(size_t size, const std::nothrow_t&) noexcept {
  return Allocate(size, kPlain);
}
void* operator new[](size_t size, const std::nothrow_t&) noexcept {
  return Allocate(size, kPlain);
}
void* operator new(size_t size, std::align_val_t alignment) {
  return AllocateOrThrow(size, static_cast<size_t>(alignment));
}
void* operator new[](size_t size, std::align_val_t alignment) {
  return AllocateOrThrow(size, static_cast<size_t>(alignment));
}
void* operator new(size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
  return Allocate(size, static_cast<size_t>(alignment));
}
void* operator new[](size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
  return Allocate(size, static_cast<size_t>(alignment));
}
// free takes back what malloc and aligned_alloc gave alike, so the delete forms can ignore size
// and alignment.
void operator delete(void* p) noexcept {
  std::free(p);
}
void operator delete[](void* p) noexcept {
  std::free(p);
}
void operator delete(void* p, size_t) noexcept {
  std::free(p);
}
void operator delete[](void* p, size_t) noexcept {
  std::free(p);
}
void operator delete(void* p, const std::nothrow_t&) noexcept {
  std::free(p);
}
void operator delete[](void* p, const std::nothrow_t&) noexcept {
  std::free(p);
}
void operator delete(void* p, std::align_val_t) noexcept {
  std::free(p);
}
void operator delete[](void* p, std::align_val_t) noexcept {
  std::free(p);
}
void operator delete(void* p, size_t, std::align_val_t) noexcept {
  std::free(p);
}
void operator delete[](void* p, size_t, std::align_val_t) noexcept {
  std::free(p);
}
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept {
  std::free(p);
}
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept {
  std::free(p);
}
