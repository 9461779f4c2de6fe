// CLockWaitWatch: the EnterCriticalSection stand-in and the watched thread.
#include "CLockWaitWatch.h"

#include <objbase.h>

namespace {

CLockWaitWatch *volatile g_pWatch = nullptr;
void(WINAPI *volatile g_pfnEnter)(LPCRITICAL_SECTION) = nullptr;

} // namespace

CLockWaitWatch::CLockWaitWatch(HMODULE hModule)
    : m_Patch(hModule, "EnterCriticalSection", reinterpret_cast<void *>(&CLockWaitWatch::Enter)),
      m_hWaiting(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {
    g_pfnEnter = m_Patch.Ok()
                     ? reinterpret_cast<void(WINAPI *)(LPCRITICAL_SECTION)>(m_Patch.Original())
                     : nullptr;
    g_pWatch = this;
}

CLockWaitWatch::~CLockWaitWatch() {
    Join();
    g_pWatch = nullptr;
    CloseHandle(m_hWaiting);
    // The patch goes with the member; a thread still inside Enter calls the
    // original through g_pfnEnter, which stays valid.
}

void WINAPI CLockWaitWatch::Enter(LPCRITICAL_SECTION pcs) {
    CLockWaitWatch *pWatch = g_pWatch;
    if (pWatch && pWatch->m_ThreadId == GetCurrentThreadId()) {
        if (TryEnterCriticalSection(pcs))
            return;
        SetEvent(pWatch->m_hWaiting);
    }
    g_pfnEnter(pcs);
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
    ResetEvent(m_hWaiting);
    DWORD id = 0;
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
    if (WaitForSingleObject(m_hThread, guardMs) != WAIT_OBJECT_0)
        return false;
    CloseHandle(m_hThread);
    m_hThread = nullptr;
    m_ThreadId = 0;
    return true;
}
