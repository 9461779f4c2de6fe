// CHeldWrites: the WriteFile stand-in.
#include "CHeldWrites.h"

namespace {

// Replaces a module's WriteFile so that a test can stop one write midway. HoldNext arms the hold,
// Write takes it and signals m_hHeld, and the writing thread then sleeps until Release. Write is
// static and finds the instance through g_pHeld.
CHeldWrites *volatile g_pHeld = nullptr;
BOOL(WINAPI *volatile g_pfnWrite)(HANDLE, LPCVOID, DWORD, LPDWORD, LPOVERLAPPED) = nullptr;

} // namespace

CHeldWrites::CHeldWrites(HMODULE hModule)
    : m_Patch(hModule, "WriteFile", reinterpret_cast<void *>(&CHeldWrites::Write)),
      m_hHeld(CreateEventW(nullptr, TRUE, FALSE, nullptr)),
      m_hRelease(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {
    if (m_Patch.Ok())
        g_pfnWrite =
            reinterpret_cast<BOOL(WINAPI *)(HANDLE, LPCVOID, DWORD, LPDWORD, LPOVERLAPPED)>(
                m_Patch.Original());
    g_pHeld = this;
}

CHeldWrites::~CHeldWrites() {
    // A write still held would wait for ever.
    SetEvent(m_hRelease);
    g_pHeld = nullptr;
    CloseHandle(m_hHeld);
    CloseHandle(m_hRelease);
}

void CHeldWrites::HoldNext(DWORD cbOnly) {
    ResetEvent(m_hHeld);
    ResetEvent(m_hRelease);
    m_cbOnly = cbOnly;
    // Armed last, so a write that takes the hold finds the events reset and the size set.
    InterlockedExchange(&m_Armed, 1);
}

bool CHeldWrites::WaitHeld(DWORD guardMs) {
    return WaitForSingleObject(m_hHeld, guardMs) == WAIT_OBJECT_0;
}

void CHeldWrites::Release() {
    SetEvent(m_hRelease);
}

BOOL WINAPI CHeldWrites::Write(HANDLE hFile, LPCVOID pData, DWORD cb, LPDWORD pcbWritten,
                               LPOVERLAPPED pOverlapped) {
    CHeldWrites *pHeld = g_pHeld;
    // The size is tested before the exchange disarms: after HoldNext(4096) a 512-byte write passes
    // and leaves the hold armed. The exchange lets only one thread take it.
    if (pHeld && (pHeld->m_cbOnly == 0 || pHeld->m_cbOnly == cb) &&
        InterlockedExchange(&pHeld->m_Armed, 0) != 0) {
        // Set before the event, so a write begun once WaitHeld returns is counted.
        InterlockedExchange(&pHeld->m_Holding, 1);
        SetEvent(pHeld->m_hHeld);
        WaitForSingleObject(pHeld->m_hRelease, INFINITE);
        const BOOL ok = g_pfnWrite(hFile, pData, cb, pcbWritten, pOverlapped);
        InterlockedExchange(&pHeld->m_Holding, 0);
        return ok;
    }
    if (pHeld && pHeld->m_Holding != 0)
        InterlockedIncrement(&pHeld->m_WritesWhileHeld);
    return g_pfnWrite(hFile, pData, cb, pcbWritten, pOverlapped);
}
