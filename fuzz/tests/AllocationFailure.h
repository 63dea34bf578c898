// Allocation failure injection for one test program: this program's own
// operator new and delete (which every library of the process then uses)
// count the blocks alive and fail exactly the n-th allocation once armed.
// A failed allocation throws std::bad_alloc (nullptr for the nothrow forms),
// as a real shortage does.
#pragma once

#include <cstddef>

namespace fuzztest {

// Arms the failure: the allocation after `count` more successful ones fails
// (0: the next one). Disarmed by AllocationFailed() or Disarm().
void FailAllocationAfter(long count);
// Disarms; true when the armed failure happened.
bool AllocationFailed();
void Disarm();
// Blocks from operator new that are not yet deleted.
long LiveAllocations();

}  // namespace fuzztest
