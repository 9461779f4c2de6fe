// CAllocationCounter: counts the heap allocations one loaded module makes.
#pragma once

#include <windows.h>

// Redirects the allocation functions a module imports (the C runtime's
// malloc family, the Win32 heap, local/global/virtual memory and COM task
// memory) through counting wrappers by rewriting that module's import
// address table. Only calls made by the module's own code are seen: the
// DirectShow runtime's allocations and the system's internal ones are not,
// and operator new in a statically linked C++ runtime shows up as the
// malloc it calls. Counting is process-wide and lock-free (interlocked).
class CAllocationCounter {
public:
    // Patches hModule's imports; answers how many import slots were redirected.
    static int Hook(HMODULE hModule);
    static LONG Count() { return s_cAllocations; }
    static void Reset() { InterlockedExchange(&s_cAllocations, 0); }

    static volatile LONG s_cAllocations;
};
