// Global memory blocks as the host and the module exchange settings records.
// One process-wide handle table lives in this shared library. A freed or
// unknown handle is refused (null or 0), never dereferenced.
#pragma once

#include "platform/win/WinTypes.h"

// GlobalFlags results: the lock count in the low byte, and these bits.
constexpr UINT GMEM_DISCARDED = 0x4000;
constexpr UINT GMEM_INVALID_HANDLE = 0x8000;

extern "C" {
VEX_EXPORT HGLOBAL GlobalAlloc(UINT flags, size_t bytes);
// Movable blocks count their locks (at most 255); a fixed block's address is
// its handle and it counts none. A movable block of size 0 locks to null.
VEX_EXPORT void* GlobalLock(HGLOBAL block);
// Nonzero while the block is still locked after this unlock; 0 when it is
// now unlocked, was not locked, or is unknown.
VEX_EXPORT BOOL GlobalUnlock(HGLOBAL block);
VEX_EXPORT size_t GlobalSize(HGLOBAL block);
// Lock count of a block, GMEM_DISCARDED for a movable block of size 0,
// GMEM_INVALID_HANDLE for a freed or unknown handle.
VEX_EXPORT UINT GlobalFlags(HGLOBAL block);
// Returns null on success and the handle itself on failure, as Windows does.
// A locked block is freed too; its address is then no longer valid.
VEX_EXPORT HGLOBAL GlobalFree(HGLOBAL block);
}

namespace win {
// Test hook: after this many more successful allocations, GlobalAlloc fails
// (negative: never). Lets tests reach every out-of-memory path.
VEX_EXPORT void SetGlobalAllocFailAfter(long count);
// Number of blocks allocated and not yet freed (leak checks in tests).
VEX_EXPORT size_t LiveGlobalBlocks();
}  // namespace win
