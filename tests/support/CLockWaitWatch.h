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
    bool Ok() const { return m_Patch.Ok() && m_LeavePatch.Ok(); }

    // Starts call on a new thread (in the multithreaded apartment).
    bool Start(std::function<void()> call);
    // Waits until the call waits for a lock or returns; guardMs only keeps a
    // broken test from hanging.
    Outcome First(DWORD guardMs = 20000);
    // Waits for the call to return (true) and forgets it.
    bool Join(DWORD guardMs = 20000);

    // Keeps the list of the module's locks that thread holds, outermost
    // first (entered and left through the module's imports). With it a test
    // can tell whether a call waited for that thread's whole operation (its
    // outermost lock) or only for an inner step of it.
    void TrackHolder(DWORD threadId);
    // The lock the watched call found held, once First answered Waited.
    LPCRITICAL_SECTION Contended() const { return m_pContended; }
    // The outermost lock the tracked thread holds now; NULL for none.
    LPCRITICAL_SECTION HolderOutermost() const;

private:
    CLockWaitWatch(const CLockWaitWatch &) = delete;
    CLockWaitWatch &operator=(const CLockWaitWatch &) = delete;
    static void WINAPI Enter(LPCRITICAL_SECTION pcs);
    static void WINAPI Leave(LPCRITICAL_SECTION pcs);
    static DWORD WINAPI Body(void *pv);

    CImportPatch m_Patch;
    CImportPatch m_LeavePatch;
    HANDLE m_hWaiting;
    LPCRITICAL_SECTION volatile m_pContended = nullptr;
    volatile DWORD m_HolderId = 0;
    // The tracked thread's locks; written only on that thread, read while it
    // is known to be stopped (held inside an operation).
    LPCRITICAL_SECTION m_Held[32] = {};
    volatile LONG m_cHeld = 0;
    HANDLE m_hThread = nullptr;
    volatile DWORD m_ThreadId = 0;
    std::function<void()> m_Call;
};
