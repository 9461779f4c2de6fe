// CLockWaitWatch: the EnterCriticalSection stand-in and the watched thread.
#include "CLockWaitWatch.h"

#include <objbase.h>

namespace {

CLockWaitWatch *volatile g_pWatch = nullptr;
void(WINAPI *volatile g_pfnEnter)(LPCRITICAL_SECTION) = nullptr;
void(WINAPI *volatile g_pfnLeave)(LPCRITICAL_SECTION) = nullptr;

} // namespace

CLockWaitWatch::CLockWaitWatch(HMODULE hModule)
    : m_Patch(hModule, "EnterCriticalSection", reinterpret_cast<void *>(&CLockWaitWatch::Enter)),
      m_LeavePatch(hModule, "LeaveCriticalSection",
                   reinterpret_cast<void *>(&CLockWaitWatch::Leave)),
      m_hWaiting(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {
    if (m_LeavePatch.Ok())
        g_pfnLeave = reinterpret_cast<void(WINAPI *)(LPCRITICAL_SECTION)>(m_LeavePatch.Original());
    g_pfnEnter = m_Patch.Ok()
                     ? reinterpret_cast<void(WINAPI *)(LPCRITICAL_SECTION)>(m_Patch.Original())
                     : nullptr;
    g_pWatch = this;
}

CLockWaitWatch::~CLockWaitWatch() {
    // Comes before the event is closed, since the watched thread may still signal it from Enter.
    Join();
    g_pWatch = nullptr;
    CloseHandle(m_hWaiting);
    // The patch goes with the member; a thread still inside Enter calls the
    // original through g_pfnEnter, which stays valid.
}

void WINAPI CLockWaitWatch::Enter(LPCRITICAL_SECTION pcs) {
    CLockWaitWatch *pWatch = g_pWatch;
    const DWORD self = GetCurrentThreadId();
    if (pWatch && pWatch->m_ThreadId == self) {
        if (TryEnterCriticalSection(pcs))
            return;
        // Only the first contended lock is kept; later ones just signal again.
        if (pWatch->m_pContended == nullptr)
            pWatch->m_pContended = pcs;
        SetEvent(pWatch->m_hWaiting);
    }
    // The watched thread also comes here after a failed try, now to block for real.
    g_pfnEnter(pcs);
    // Recorded once the lock is owned. A lock entered twice is listed twice, and entries beyond 32
    // are not listed.
    if (pWatch && pWatch->m_HolderId == self && pWatch->m_cHeld < 32)
        pWatch->m_Held[pWatch->m_cHeld++] = pcs;
}

void WINAPI CLockWaitWatch::Leave(LPCRITICAL_SECTION pcs) {
    CLockWaitWatch *pWatch = g_pWatch;
    if (pWatch && pWatch->m_HolderId == GetCurrentThreadId()) {
        // Locks are left in the reverse order of entry; the last entry of
        // this lock goes.
        for (LONG i = pWatch->m_cHeld - 1; i >= 0; --i) {
            if (pWatch->m_Held[i] == pcs) {
                // Closes the gap: leaving B from A, B, C moves C to index 1 and leaves A outermost
                // at index 0.
                for (LONG j = i; j + 1 < pWatch->m_cHeld; ++j)
                    pWatch->m_Held[j] = pWatch->m_Held[j + 1];
                --pWatch->m_cHeld;
                break;
            }
        }
    }
    g_pfnLeave(pcs);
}

void CLockWaitWatch::TrackHolder(DWORD threadId) {
    // Locks the thread took before this call are not in the list.
    m_cHeld = 0;
    m_HolderId = threadId;
}

LPCRITICAL_SECTION CLockWaitWatch::HolderOutermost() const {
    return m_cHeld > 0 ? m_Held[0] : nullptr;
}

DWORD WINAPI CLockWaitWatch::Body(void *pv) {
    CLockWaitWatch *pWatch = static_cast<CLockWaitWatch *>(pv);
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    pWatch->m_Call();
    CoUninitialize();
    return 0;
}

bool CLockWaitWatch::Start(std::function<void()> call) {
    if (m_hThread || !Ok())
        return false;
    m_Call = std::move(call);
    m_pContended = nullptr;
    ResetEvent(m_hWaiting);
    DWORD id = 0;
    // Created suspended so that m_ThreadId is set before the call can reach Enter; otherwise an
    // early wait would go unnoticed.
    m_hThread = CreateThread(nullptr, 0, &CLockWaitWatch::Body, this, CREATE_SUSPENDED, &id);
    if (!m_hThread)
        return false;
    m_ThreadId = id;
    ResumeThread(m_hThread);
    return true;
}

CLockWaitWatch::Outcome CLockWaitWatch::First(DWORD guardMs) {
    if (!m_hThread)
        return Neither;
    // The thread's end is looked at first: a call that met a lock and then
    // returned still counts as having waited, which the event tells.
    HANDLE handles[] = {m_hWaiting, m_hThread};
    // With both handles signalled the lower index is reported, so a wait on a lock wins over the
    // thread's end.
    const DWORD r = WaitForMultipleObjects(2, handles, FALSE, guardMs);
    if (r == WAIT_OBJECT_0)
        return Waited;
    if (r == WAIT_OBJECT_0 + 1)
        return WaitForSingleObject(m_hWaiting, 0) == WAIT_OBJECT_0 ? Waited : Returned;
    return Neither;
}

bool CLockWaitWatch::Join(DWORD guardMs) {
    if (!m_hThread)
        return true;
    // On a timeout the handle is kept, so Start refuses a new call until a later Join succeeds.
    if (WaitForSingleObject(m_hThread, guardMs) != WAIT_OBJECT_0)
        return false;
    CloseHandle(m_hThread);
    m_hThread = nullptr;
    // Windows reuses thread ids, so a stale one could match an unrelated thread in Enter.
    m_ThreadId = 0;
    return true;
}
