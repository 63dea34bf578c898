// Global memory blocks as the host and the module exchange settings records.
// One process-wide handle table lives in this shared library. A freed or
// unknown handle is refused (null or 0), never dereferenced.
#pragma once

#include "platform/win/WinTypes.h"

extern "C" {
VEX_EXPORT HGLOBAL GlobalAlloc(UINT flags, size_t bytes);
VEX_EXPORT void* GlobalLock(HGLOBAL block);
VEX_EXPORT BOOL GlobalUnlock(HGLOBAL block);
VEX_EXPORT size_t GlobalSize(HGLOBAL block);
// Returns null on success and the handle itself on failure, as Windows does.
VEX_EXPORT HGLOBAL GlobalFree(HGLOBAL block);
}

namespace win {
// Test hook: after this many more successful allocations, GlobalAlloc fails
// (negative: never). Lets tests reach every out-of-memory path.
VEX_EXPORT void SetGlobalAllocFailAfter(long count);
}  // namespace win
