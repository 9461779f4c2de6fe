// Test hook that makes the program's global operator new fail or wait on demand.
#pragma once

#include <windows.h>

// The next `allowed` allocations succeed, the one after throws
// std::bad_alloc, and every later one succeeds again.
void FailAllocationAfter(int allowed);
// Cancels a pending failure; answers whether the failure was reached.
bool DisarmAllocationFailure();
// The calling thread's next allocation first signals hEntered and waits
// (at most 10 s) for hRelease; other threads are not affected.
void PauseNextAllocationOnThisThread(HANDLE hEntered, HANDLE hRelease);
