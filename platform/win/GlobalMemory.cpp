// Global memory blocks.
//
// Settings records cross the host boundary in these blocks, so the table of
// live blocks is one per process and lives here, in the shared platform
// library, never in a static library that two binaries would each carry.
//
// Handles of movable blocks are tokens, not addresses: they count up and are
// never reused, so a stale handle held by the host or the module after
// GlobalFree is simply unknown, and every function refuses it (null, 0)
// instead of touching freed memory. A fixed block's handle is its address, as
// on Windows, so a host may use it directly. The table is guarded by a mutex;
// the calls are cheap and rare (a settings exchange now and then).
#include "platform/win/GlobalMemory.h"

#include <cstdlib>
#include <memory>
#include <mutex>
#include <new>
#include <unordered_map>

namespace {

// Larger requests fail as Windows fails a request that memory cannot meet;
// no block of this system comes near it, and it keeps a wrapped size from a
// caller from reaching the allocator.
constexpr size_t kMaxBlockBytes = size_t{1} << 31;
// Windows keeps lock counts in a byte; a lock beyond it fails.
constexpr unsigned kMaxLockCount = 0xFF;

struct FreeDeleter {
  void operator()(std::byte* p) const noexcept { std::free(p); }
};

struct Block {
  std::unique_ptr<std::byte, FreeDeleter> data;
  size_t size = 0;
  unsigned lockCount = 0;
  bool moveable = false;
};

struct Table {
  std::mutex mutex;
  std::unordered_map<uintptr_t, Block> blocks;
  // Token handles have bit 3 set and count in steps of 16; malloc results are
  // 16-byte aligned, so a token never equals a fixed block's address.
  uintptr_t nextToken = 0x10008;
  long failAfter = -1;
};

// Built on first use and never destroyed: other libraries' static
// destructors may still free their blocks while the process ends.
Table& GetTable() {
  alignas(Table) static std::byte storage[sizeof(Table)];
  static Table* table = ::new (storage) Table;
  return *table;
}

uintptr_t Key(HGLOBAL block) { return reinterpret_cast<uintptr_t>(block); }

}  // namespace

extern "C" {

HGLOBAL GlobalAlloc(UINT flags, size_t bytes) {
  if (bytes > kMaxBlockBytes) return nullptr;
  Table& table = GetTable();
  std::lock_guard lock(table.mutex);
  if (table.failAfter == 0) return nullptr;
  // One byte at least, so a zero-sized block still has an address of its own.
  const size_t storage = bytes == 0 ? 1 : bytes;
  std::unique_ptr<std::byte, FreeDeleter> data(static_cast<std::byte*>(
      (flags & GMEM_ZEROINIT) ? std::calloc(storage, 1) : std::malloc(storage)));
  if (!data) return nullptr;
  Block block;
  block.size = bytes;
  block.moveable = (flags & GMEM_MOVEABLE) != 0;
  uintptr_t key = 0;
  if (block.moveable) {
    key = table.nextToken;
    table.nextToken += 16;
  } else {
    key = reinterpret_cast<uintptr_t>(data.get());
  }
  block.data = std::move(data);
  try {
    table.blocks.emplace(key, std::move(block));
  } catch (...) {
    return nullptr;
  }
  if (table.failAfter > 0) --table.failAfter;
  return reinterpret_cast<HGLOBAL>(key);
}

void* GlobalLock(HGLOBAL block) {
  Table& table = GetTable();
  std::lock_guard lock(table.mutex);
  auto it = table.blocks.find(Key(block));
  if (it == table.blocks.end()) return nullptr;
  Block& b = it->second;
  if (!b.moveable) return b.data.get();
  // A movable block of size 0 is a discarded block: it has no memory to show.
  if (b.size == 0 || b.lockCount >= kMaxLockCount) return nullptr;
  ++b.lockCount;
  return b.data.get();
}

BOOL GlobalUnlock(HGLOBAL block) {
  Table& table = GetTable();
  std::lock_guard lock(table.mutex);
  auto it = table.blocks.find(Key(block));
  if (it == table.blocks.end()) return 0;
  Block& b = it->second;
  if (b.lockCount == 0) return 0;
  --b.lockCount;
  return b.lockCount != 0 ? 1 : 0;
}

size_t GlobalSize(HGLOBAL block) {
  Table& table = GetTable();
  std::lock_guard lock(table.mutex);
  auto it = table.blocks.find(Key(block));
  return it == table.blocks.end() ? 0 : it->second.size;
}

UINT GlobalFlags(HGLOBAL block) {
  Table& table = GetTable();
  std::lock_guard lock(table.mutex);
  auto it = table.blocks.find(Key(block));
  if (it == table.blocks.end()) return GMEM_INVALID_HANDLE;
  const Block& b = it->second;
  return (b.moveable && b.size == 0 ? GMEM_DISCARDED : 0u) | b.lockCount;
}

HGLOBAL GlobalFree(HGLOBAL block) {
  if (!block) return nullptr;
  Table& table = GetTable();
  std::lock_guard lock(table.mutex);
  auto it = table.blocks.find(Key(block));
  if (it == table.blocks.end()) return block;
  table.blocks.erase(it);
  return nullptr;
}

}  // extern "C"

namespace win {

void SetGlobalAllocFailAfter(long count) {
  Table& table = GetTable();
  std::lock_guard lock(table.mutex);
  table.failAfter = count < 0 ? -1 : count;
}

size_t LiveGlobalBlocks() {
  Table& table = GetTable();
  std::lock_guard lock(table.mutex);
  return table.blocks.size();
}

}  // namespace win
