// CTestWriteBehindSink: the in-memory sink with its hold and failure switches.
#include "CTestWriteBehindSink.h"

// Stores written bytes in memory and lets a test stall or fail a chosen write. The setters arm
// switches under m_cs, WriteBehind consumes the hold and the failure once each, and the getters
// return copies taken under the same lock. For a stall, call HoldNext before the write starts,
// then WaitHeld, then Release.
CTestWriteBehindSink::CTestWriteBehindSink(ULONGLONG dataStart)
    : m_hHeld(CreateEventW(nullptr, TRUE, FALSE, nullptr)),
      m_hRelease(CreateEventW(nullptr, TRUE, FALSE, nullptr)), m_Offset(dataStart) {
    InitializeCriticalSection(&m_cs);
    m_Bytes.reserve(4 * 1048576);
}

CTestWriteBehindSink::~CTestWriteBehindSink() {
    SetEvent(m_hRelease); // a write still held would wait for ever
    CloseHandle(m_hHeld);
    CloseHandle(m_hRelease);
    DeleteCriticalSection(&m_cs);
}

void CTestWriteBehindSink::HoldNext() {
    EnterCriticalSection(&m_cs);
    // Both events are manual-reset and stay set after an earlier round. Without these resets
    // WaitHeld would return at once and the next held write would not stop.
    ResetEvent(m_hHeld);
    ResetEvent(m_hRelease);
    m_Hold = true;
    LeaveCriticalSection(&m_cs);
}

bool CTestWriteBehindSink::WaitHeld(DWORD guardMs) {
    return WaitForSingleObject(m_hHeld, guardMs) == WAIT_OBJECT_0;
}

void CTestWriteBehindSink::Release() {
    SetEvent(m_hRelease);
}

void CTestWriteBehindSink::FailNext(HRESULT hr) {
    EnterCriticalSection(&m_cs);
    m_Fail = hr;
    LeaveCriticalSection(&m_cs);
}

void CTestWriteBehindSink::SetRefreshes(bool refreshes) {
    EnterCriticalSection(&m_cs);
    m_Refreshes = refreshes;
    LeaveCriticalSection(&m_cs);
}

void CTestWriteBehindSink::SetClock(ULONGLONG ms) {
    EnterCriticalSection(&m_cs);
    m_Clock = ms;
    LeaveCriticalSection(&m_cs);
}

void CTestWriteBehindSink::SetRecording(bool record) {
    EnterCriticalSection(&m_cs);
    m_Record = record;
    LeaveCriticalSection(&m_cs);
}

ULONGLONG CTestWriteBehindSink::Written() const {
    EnterCriticalSection(&m_cs);
    const ULONGLONG written = m_Written;
    LeaveCriticalSection(&m_cs);
    return written;
}

// Only the offset restarts; the stored bytes, write list and Written total run on across files.
void CTestWriteBehindSink::NewFile(ULONGLONG dataStart) {
    EnterCriticalSection(&m_cs);
    m_Offset = dataStart;
    LeaveCriticalSection(&m_cs);
}

std::vector<BYTE> CTestWriteBehindSink::Bytes() const {
    EnterCriticalSection(&m_cs);
    std::vector<BYTE> bytes = m_Bytes;
    LeaveCriticalSection(&m_cs);
    return bytes;
}

std::vector<CTestWriteBehindSink::Write> CTestWriteBehindSink::Writes() const {
    EnterCriticalSection(&m_cs);
    std::vector<Write> writes = m_Writes;
    LeaveCriticalSection(&m_cs);
    return writes;
}

ULONG CTestWriteBehindSink::Flushes() const {
    EnterCriticalSection(&m_cs);
    const ULONG flushes = m_Flushes;
    LeaveCriticalSection(&m_cs);
    return flushes;
}

ULONG CTestWriteBehindSink::CallsFromOtherThreads(DWORD expected) const {
    EnterCriticalSection(&m_cs);
    ULONG count = 0;
    // Counts calls, not distinct threads: ids 7, 9, 9 with 7 expected give 2. Calls made while
    // recording is off are not in the list.
    for (DWORD id : m_Threads)
        count += id != expected ? 1 : 0;
    LeaveCriticalSection(&m_cs);
    return count;
}

HRESULT CTestWriteBehindSink::WriteBehind(const BYTE *pData, ULONG cb, bool *pSizesRefreshed) {
    EnterCriticalSection(&m_cs);
    const bool hold = m_Hold;
    m_Hold = false;
    if (m_Record)
        m_Threads.push_back(GetCurrentThreadId());
    LeaveCriticalSection(&m_cs);
    // The wait is outside m_cs, so the test can still use the setters and getters during a stall.
    if (hold) {
        SetEvent(m_hHeld);
        WaitForSingleObject(m_hRelease, INFINITE);
    }
    EnterCriticalSection(&m_cs);
    // Read after the wait, so a FailNext issued during the stall fails the held write itself. A
    // failed write leaves the offset, the total and *pSizesRefreshed untouched.
    HRESULT hr = m_Fail;
    m_Fail = S_OK;
    if (SUCCEEDED(hr)) {
        if (m_Record) {
            // From a data start of 44, writes of 100 and 50 bytes record {44, 100} and {144, 50}.
            m_Writes.push_back({m_Offset, cb});
            m_Bytes.insert(m_Bytes.end(), pData, pData + cb);
        }
        m_Offset += cb;
        m_Written += cb;
        *pSizesRefreshed = m_Refreshes;
    }
    LeaveCriticalSection(&m_cs);
    return hr;
}

HRESULT CTestWriteBehindSink::FlushToDevice() {
    EnterCriticalSection(&m_cs);
    // Counted even with recording off, unlike the thread id.
    ++m_Flushes;
    if (m_Record)
        m_Threads.push_back(GetCurrentThreadId());
    LeaveCriticalSection(&m_cs);
    return S_OK;
}

ULONGLONG CTestWriteBehindSink::WriterClockMs() {
    EnterCriticalSection(&m_cs);
    const ULONGLONG ms = m_Clock;
    LeaveCriticalSection(&m_cs);
    return ms;
}
