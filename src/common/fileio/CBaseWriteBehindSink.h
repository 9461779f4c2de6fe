// The write-behind sink: what the writer thread of a write-behind queue
// writes the queued bytes to, and how it flushes them to the device.
#pragma once

#include <windows.h>

// Implemented by the owner of the output (the format that lays out the file,
// or a plain file for the benchmark). Every call comes on the queue's writer
// thread and never under the queue's lock, so an implementation may block on
// the disk for as long as the disk takes. Not a COM interface and not
// reference-counted: the owner keeps the sink alive until the queue's Stop
// has returned.
class CBaseWriteBehindSink {
public:
    // Writes the next cb stream bytes behind all those written before (the
    // queue never skips or repeats a byte). *pSizesRefreshed is false on
    // entry; set it when this write also brought the file's size fields up to
    // date, so a flush to the device after it keeps a consistent file. S_OK,
    // or the failure (the Win32 error as HRESULT_FROM_WIN32).
    virtual HRESULT WriteBehind(const BYTE *pData, ULONG cb, bool *pSizesRefreshed) = 0;
    // Pushes what the system holds of the file to the device (FlushFileBuffers).
    virtual HRESULT FlushToDevice() = 0;
    // The clock the flush cadence is measured with, in milliseconds. Tests
    // give a manual clock so the cadence is checked without waiting.
    virtual ULONGLONG WriterClockMs() { return GetTickCount64(); }

protected:
    // Sinks are destroyed through their own class, never through this one.
    ~CBaseWriteBehindSink() = default;
};
