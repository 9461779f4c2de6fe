// The Win32 file sink: output bytes stored in a file through the Win32 file
// API, with the read-back side of the sink contract.
#pragma once

#include <windows.h>

#include <string>

#include "common/fileio/CBaseByteSink.h"
#include "common/fileio/CBaseFileIO32.h"
#include "dsbase/CCritSec.h"

// Stores every byte it is given, unbuffered: each Write is one synchronous
// WriteFile at the file's current position (a second one only for the rest
// of a write the system cut short), so the sink copies nothing and the
// write path allocates nothing. An open for writing creates a missing file and
// keeps an existing one at its full length (the filter rewrites its header in
// place and ends the file itself through SetEndOfFile). Other processes may
// read the file while the sink holds it, never write or delete it.
//
// The bases come in a fixed order (reader, byte path, controls) that fixes the
// object's layout for every user; the reader side serves plain synchronous
// reading of a finished file, which the filter itself never does. The byte
// sink comes last, so it leaves the layout of the three older bases alone;
// the output formats write through it.
class CDPFileIO32 : public CAsyncReader32,
                    public CBaseFileIO32Writer,
                    public CBaseFileIO32Controls,
                    public CBaseByteSink {
public:
    CDPFileIO32();

    // CAsyncReader32
    HRESULT ReadAt(LONGLONG llPosition, ULONG count, void *pBuffer, ULONG *pcbRead) override;
    HRESULT Read(ULONG count, void *pBuffer, ULONG *pcbRead) override;
    HRESULT GetLength(LONGLONG *pTotal, LONGLONG *pAvailable) override;
    HRESULT WaitIdle() override;
    HRESULT WaitIdle2() override;
    LONG Reserved() override;

    // Closes an open file.
    virtual ~CDPFileIO32();

    // CBaseFileIO32Writer. The count on success (always the whole count); -1
    // when closed; otherwise the system's error as an HRESULT, also when the
    // system took only part of the bytes (the file then holds that part).
    // It writes as PutBytes does and records the error for LastSinkError.
    LONG Write(const void *pData, ULONG count) override;

    // CBaseFileIO32Controls
    HRESULT Open(const WCHAR *pszFileName, DWORD dwAccess) override;
    HRESULT OpenA(const char *pszFileName, DWORD dwAccess) override;
    void Close() override;
    LONGLONG Seek64(LONGLONG llPosition, DWORD dwUnused) override;
    LONG Seek(LONG lPosition, DWORD dwUnused) override;
    LONG GetSize() override;
    LONGLONG GetSectorCount() override;
    LONGLONG GetSize64() override;
    const char *GetFileNameA() override;
    DWORD GetAccess() override;

    // Ends the file at the current position, dropping any older bytes beyond
    // it. S_OK; E_FAIL when no file is open; the system's error as an HRESULT
    // when it refuses.
    HRESULT SetEndOfFile();
    // Pushes what the system holds of the file to the device
    // (FlushFileBuffers). S_OK; E_FAIL when no file is open; the system's
    // error as an HRESULT.
    HRESULT FlushBuffers();

    // CBaseByteSink: the same file through the narrow contract of the output
    // formats, with Win32 errors kept.
    HRESULT PutBytes(const void *pData, ULONG count) override;
    HRESULT SeekTo(ULONGLONG position) override;
    HRESULT TruncateHere() override;
    void CloseOutput() override;
    DWORD LastSinkError() const override;
    HRESULT FlushToDevice() override { return FlushBuffers(); }

private:
    CDPFileIO32(const CDPFileIO32 &) = delete;
    CDPFileIO32 &operator=(const CDPFileIO32 &) = delete;

    // The one write loop of both contracts (the file is open, the pointer
    // valid): all count bytes, or the Win32 error as an HRESULT, which
    // m_dwSinkError then holds.
    HRESULT WriteWhole(const void *pData, ULONG count);
    // Opens an already-validated name with CreateFileW or CreateFileA.
    HRESULT OpenCommon(const WCHAR *pszNameW, const char *pszNameA, DWORD dwAccess);

    HANDLE m_hFile;       // INVALID_HANDLE_VALUE while closed
    DWORD m_dwAccess;     // access of the last successful open; Close keeps it
    std::string m_NameA;  // name given to OpenA, or the converted wide name
    std::wstring m_NameW; // name given to Open
    LONGLONG m_llLength;  // size read at an open for reading, for GetLength
    DWORD m_dwSinkError;  // last failure of a byte-sink operation; cleared by an open

    // Guards every member above. Held for the whole of every operation except
    // Reserved; re-entrant because operations call one another (Open calls
    // Close and GetSize64, ReadAt calls Seek64). It is the innermost lock of
    // the filter: the sink calls nothing outside itself while holding it.
    CCritSec m_Lock;
};
