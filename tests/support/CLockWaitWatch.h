// CLockWaitWatch: runs a call on a thread of its own and tells whether that
// call came to a lock another thread held, or returned without.
#pragma once

#include <windows.h>

#include "CImportPatch.h"

#include <functional>

// Watches the critical sections a module enters (through its import of
// EnterCriticalSection). While a call runs, the first time its thread finds
// one taken by another thread, the watch says so before the thread waits.
// This is the handshake for "the call waits for the operation in progress":
// no sleeping and hoping the other thread has got there. One watch per
// process at a time.
class CLockWaitWatch {
public:
    // What the watched call did first.
    enum Outcome {
        Waited,   // came to a lock held by another thread, and waits for it
        Returned, // returned without meeting a held lock
        Neither,  // neither within the guard time: the test is stuck
    };

    explicit CLockWaitWatch(HMODULE hModule);
    ~CLockWaitWatch();
    bool Ok() const { return m_Patch.Ok(); }

    // Starts call on a new thread (in the multithreaded apartment).
    bool Start(std::function<void()> call);
    // Waits until the call waits for a lock or returns; guardMs only keeps a
    // broken test from hanging.
    Outcome First(DWORD guardMs = 20000);
    // Waits for the call to return (true) and forgets it.
    bool Join(DWORD guardMs = 20000);

private:
    CLockWaitWatch(const CLockWaitWatch &) = delete;
    CLockWaitWatch &operator=(const CLockWaitWatch &) = delete;
    static void WINAPI Enter(LPCRITICAL_SECTION pcs);
    static DWORD WINAPI Body(void *pv);

    CImportPatch m_Patch;
    HANDLE m_hWaiting;
    HANDLE m_hThread = nullptr;
    volatile DWORD m_ThreadId = 0;
    std::function<void()> m_Call;
};
