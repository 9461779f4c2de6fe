// The byte sink: the narrow path through which a file format lays out its
// file (write, seek, truncate, close, and the error of the last failure).
#pragma once

#include <windows.h>

// What a file format needs of its output and nothing more. The Win32 file
// sink implements it beside the wider sink contract; an in-memory sink
// implements it for tests of the file layouts. Not a COM interface and not
// reference-counted: the owner of the sink outlives the format that writes
// to it. The names differ from the older contract's on purpose, so one class
// can implement both without an overload between the two.
class CBaseByteSink {
public:
    // Writes all count bytes at the current position and moves past them.
    // S_OK, or a failure (the Win32 error as HRESULT_FROM_WIN32); a write
    // that stores only part of the bytes is a failure too, and the position
    // is then wherever the system left it.
    virtual HRESULT PutBytes(const void *pData, ULONG count) = 0;
    // Moves the position to an absolute offset; the output does not grow.
    virtual HRESULT SeekTo(ULONGLONG position) = 0;
    // Ends the output at the current position: anything beyond it is dropped.
    virtual HRESULT TruncateHere() = 0;
    // Closes the output; nothing happens when it is closed already.
    virtual void CloseOutput() = 0;
    // The Win32 error of the last operation above that failed; NO_ERROR when
    // none has failed since the output was opened.
    virtual DWORD LastSinkError() const = 0;
    // Pushes what the system holds of the output to the device; S_OK, or the
    // system's error. An output that has no device behind it does nothing.
    virtual HRESULT FlushToDevice() { return S_OK; }

protected:
    // Sinks are destroyed through their own class, never through this one.
    ~CBaseByteSink() = default;
};
