// Test hook that makes the program's global operator new fail on demand.
#pragma once

// The next `allowed` allocations succeed, the one after throws
// std::bad_alloc, and every later one succeeds again.
void FailAllocationAfter(int allowed);
// Cancels a pending failure; answers whether the failure was reached.
bool DisarmAllocationFailure();
