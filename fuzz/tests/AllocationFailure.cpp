#include "fuzz/tests/AllocationFailure.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace fuzztest {
namespace {

std::atomic<long> g_failAfter{-1};
std::atomic<bool> g_failed{false};
std::atomic<long> g_live{0};

void* Allocate(size_t size, size_t alignment) {
  long left = g_failAfter.load();
  if (left >= 0) {
    if (left == 0) {
      g_failAfter = -1;
      g_failed = true;
      return nullptr;
    }
    g_failAfter = left - 1;
  }
  if (size == 0) size = 1;
  void* p = alignment <= alignof(std::max_align_t)
                ? std::malloc(size)
                : std::aligned_alloc(alignment, (size + alignment - 1) / alignment * alignment);
  if (p != nullptr) ++g_live;
  return p;
}

void Release(void* p) noexcept {
  if (p == nullptr) return;
  --g_live;

  std::free(p);
}

}  // namespace

void FailAllocationAfter(long count) {
  g_failed = false;
  g_failAfter = count;
}

bool AllocationFailed() {
  g_failAfter = -1;
  return g_failed.exchange(false);
}

void Disarm() { AllocationFailed(); }

long LiveAllocations() { return g_live.load(); }

}  // namespace fuzztest

using fuzztest::Allocate;
using fuzztest::Release;

void* operator new(size_t size) {
  if (void* p = Allocate(size, 0)) return p;
  throw std::bad_alloc();
}
void* operator new[](size_t size) {
  if (void* p = Allocate(size, 0)) return p;
  throw std::bad_alloc();
}
void* operator new(size_t size, const std::nothrow_t&) noexcept { return Allocate(size, 0); }
void* operator new[](size_t size, const std::nothrow_t&) noexcept { return Allocate(size, 0); }
void* operator new(size_t size, std::align_val_t alignment) {
  if (void* p = Allocate(size, static_cast<size_t>(alignment))) return p;
  throw std::bad_alloc();
}
void* operator new[](size_t size, std::align_val_t alignment) {
  if (void* p = Allocate(size, static_cast<size_t>(alignment))) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { Release(p); }
void operator delete[](void* p) noexcept { Release(p); }
void operator delete(void* p, size_t) noexcept { Release(p); }
void operator delete[](void* p, size_t) noexcept { Release(p); }
void operator delete(void* p, std::align_val_t) noexcept { Release(p); }
void operator delete[](void* p, std::align_val_t) noexcept { Release(p); }
void operator delete(void* p, size_t, std::align_val_t) noexcept { Release(p); }
void operator delete[](void* p, size_t, std::align_val_t) noexcept { Release(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { Release(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { Release(p); }
