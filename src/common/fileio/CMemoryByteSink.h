// An in-memory byte sink for tests of file layouts: sparse, so offsets past
// 4 GiB cost no memory, and able to fail on request like a real file.
#pragma once

#include <windows.h>

#include <map>
#include <memory>
#include <vector>

#include "common/fileio/CBaseByteSink.h"

// Holds the output as pages of 64 KiB; a page that holds only zero bytes is
// not stored, so an output of several GiB of silence lives in a few pages
// while the layout around it (headers, sizes, trailers) is exact. Reads see
// zero bytes wherever nothing non-zero was written.
//
// Faults can be armed the way a disk shows them: the n-th PutBytes from now
// fails with a Win32 error after storing part of its bytes, or every
// operation fails from some point on. Not thread-safe: a test drives it from
// one thread.
class CMemoryByteSink : public CBaseByteSink {
public:
    CMemoryByteSink();
    virtual ~CMemoryByteSink();

    // CBaseByteSink
    HRESULT PutBytes(const void *pData, ULONG count) override;
    HRESULT SeekTo(ULONGLONG position) override;
    HRESULT TruncateHere() override;
    void CloseOutput() override;
    DWORD LastSinkError() const override;

    // Opens again with the content kept (a file opened without shortening).
    void Reopen();
    bool IsOpen() const { return m_bOpen; }
    ULONGLONG Size() const { return m_cbSize; }
    ULONGLONG Position() const { return m_llPosition; }
    // count bytes from an offset; zero bytes beyond the end.
    std::vector<BYTE> Read(ULONGLONG offset, size_t count) const;
    // The whole output (for outputs small enough to hold).
    std::vector<BYTE> Bytes() const { return Read(0, static_cast<size_t>(m_cbSize)); }
    // Replaces the content (the file found at an open).
    void Preset(const std::vector<BYTE> &bytes);

    // The PutBytes after `skip` successful ones fails with `error`, having
    // stored its first `stored` bytes. Once.
    void FailWrite(unsigned skip, DWORD error, ULONG stored = 0);
    // Every operation fails with `error` from now on (0 lifts it).
    void FailAll(DWORD error) { m_dwFailAll = error; }
    // How many PutBytes, SeekTo and TruncateHere calls have succeeded.
    unsigned Writes() const { return m_cWrites; }
    unsigned Seeks() const { return m_cSeeks; }
    unsigned Truncates() const { return m_cTruncates; }

private:
    CMemoryByteSink(const CMemoryByteSink &) = delete;
    CMemoryByteSink &operator=(const CMemoryByteSink &) = delete;

    static const ULONG kPage = 64 * 1024;

    HRESULT Fail(DWORD error);
    void Store(ULONGLONG offset, const BYTE *pData, size_t count);
    void DropBeyond(ULONGLONG size);

    std::map<ULONGLONG, std::vector<BYTE>> m_Pages; // page index -> kPage bytes
    ULONGLONG m_cbSize;
    ULONGLONG m_llPosition;
    bool m_bOpen;
    DWORD m_dwLastError;
    DWORD m_dwFailAll;
    bool m_bFailArmed;
    unsigned m_cFailSkip;
    DWORD m_dwFailError;
    ULONG m_cbFailStored;
    unsigned m_cWrites;
    unsigned m_cSeeks;
    unsigned m_cTruncates;
};
