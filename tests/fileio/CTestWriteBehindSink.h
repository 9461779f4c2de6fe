// CTestWriteBehindSink: a write-behind sink in memory that can hold a write
// until the test lets it go, fail one, and keep a clock of the test's own.
#pragma once

#include <windows.h>

#include <vector>

#include "common/fileio/CBaseWriteBehindSink.h"

// Keeps every byte written and each write's file offset and length (from the
// data start the test gives). HoldNext makes the next write signal that it is
// held and wait for Release, so a test can act while the disk "stalls";
// FailNext makes the next write answer a failure without storing anything.
// The state is guarded by a critical section of its own; the held write waits
// outside it.
class CTestWriteBehindSink : public CBaseWriteBehindSink {
public:
    struct Write {
        ULONGLONG offset;
        ULONG cb;
    };

    explicit CTestWriteBehindSink(ULONGLONG dataStart = 0);
    ~CTestWriteBehindSink();

    void HoldNext();
    // Waits until a write is held (true); guardMs only keeps a broken test
    // from hanging.
    bool WaitHeld(DWORD guardMs = 20000);
    void Release();
    void FailNext(HRESULT hr);
    // Writes report a size refresh (for the flush cadence) while this is set.
    void SetRefreshes(bool refreshes);
    void SetClock(ULONGLONG ms);
    // Off: writes are only counted (Written), so the sink allocates nothing.
    void SetRecording(bool record);
    ULONGLONG Written() const;
    // A new file begins at dataStart: later offsets count from there.
    void NewFile(ULONGLONG dataStart);

    std::vector<BYTE> Bytes() const;
    std::vector<Write> Writes() const;
    ULONG Flushes() const;
    // Threads other than expected that called the sink.
    ULONG CallsFromOtherThreads(DWORD expected) const;

    // CBaseWriteBehindSink
    HRESULT WriteBehind(const BYTE *pData, ULONG cb, bool *pSizesRefreshed) override;
    HRESULT FlushToDevice() override;
    ULONGLONG WriterClockMs() override;

private:
    CTestWriteBehindSink(const CTestWriteBehindSink &) = delete;
    CTestWriteBehindSink &operator=(const CTestWriteBehindSink &) = delete;

    mutable CRITICAL_SECTION m_cs;
    HANDLE m_hHeld;
    HANDLE m_hRelease;
    bool m_Hold = false;
    HRESULT m_Fail = S_OK;
    bool m_Refreshes = false;
    bool m_Record = true;
    ULONGLONG m_Written = 0;
    ULONGLONG m_Clock = 0;
    ULONGLONG m_Offset;
    std::vector<BYTE> m_Bytes;
    std::vector<Write> m_Writes;
    ULONG m_Flushes = 0;
    std::vector<DWORD> m_Threads;
};
