// The sink contract: the byte path, the controls and the read-back side of an
// output sink. Plain abstract classes, not COM interfaces, with no reference count.
#pragma once

#include <windows.h>

// Every operation that returns a number follows one rule: a negative value is
// a failure (an HRESULT error code, or -1/-2/-3 where a sink says so), 0 or
// more is success. 64-bit results carry error codes sign-extended.

// The byte path: every output byte goes through Write.
class CBaseFileIO32Writer {
public:
    // Takes count bytes at the current position; answers the count taken or a
    // negative value. The sink does not keep the pointer.
    virtual LONG Write(const void *pData, ULONG count) = 0;

protected:
    // Sinks are destroyed through their own class, never through this one.
    ~CBaseFileIO32Writer() = default;
};

// Opening, closing, positioning, sizes and identity of the output.
class CBaseFileIO32Controls {
public:
    // Closes whatever was open, then opens the named file (GENERIC_WRITE or GENERIC_READ).
    virtual HRESULT Open(const WCHAR *pszFileName, DWORD dwAccess) = 0;
    // As Open, with a name in the ANSI code page.
    virtual HRESULT OpenA(const char *pszFileName, DWORD dwAccess) = 0;
    // Closes the output; nothing happens on a closed sink.
    virtual void Close() = 0;
    // Moves to an absolute position; the second argument is unused (pass 0).
    virtual LONGLONG Seek64(LONGLONG llPosition, DWORD dwUnused) = 0;
    // 32-bit form of Seek64.
    virtual LONG Seek(LONG lPosition, DWORD dwUnused) = 0;
    // Low 32 bits of the size, or -1.
    virtual LONG GetSize() = 0;
    // Size in whole 2048-byte sectors, or a negative value.
    virtual LONGLONG GetSectorCount() = 0;
    // Size in bytes, or a negative value.
    virtual LONGLONG GetSize64() = 0;
    // The name in narrow form, owned by the sink; may be NULL for sinks without one.
    virtual const char *GetFileNameA() = 0;
    // Access flags of the last successful open.
    virtual DWORD GetAccess() = 0;

protected:
    ~CBaseFileIO32Controls() = default;
};

// Reading a file back; only the Win32 file sink implements it.
class CAsyncReader32 {
public:
    // Reads count bytes at a position: S_OK for all, S_FALSE for fewer.
    virtual HRESULT ReadAt(LONGLONG llPosition, ULONG count, void *pBuffer, ULONG *pcbRead) = 0;
    // As ReadAt, at the current position.
    virtual HRESULT Read(ULONG count, void *pBuffer, ULONG *pcbRead) = 0;
    // Total and available length of the file.
    virtual HRESULT GetLength(LONGLONG *pTotal, LONGLONG *pAvailable) = 0;
    // Returns once no other operation of the sink runs; S_FALSE.
    virtual HRESULT WaitIdle() = 0;
    // Same as WaitIdle.
    virtual HRESULT WaitIdle2() = 0;
    // Reserved; answers 0.
    virtual LONG Reserved() = 0;

protected:
    ~CAsyncReader32() = default;
};
