// CTestStream: an IStream over bytes in memory that records how far its
// readers asked to read, and can be made to run out of room.
#pragma once

#include <windows.h>

#include <objidl.h>

#include <vector>

// A stack object with a COM face: AddRef and Release count, but the test
// owns the object, and checks that every reference was given back. Reads
// give what the bytes hold from the position on; FurthestAsked() is the
// largest position + count a Read asked for, so a test sees whether a
// reader wanted more than it was entitled to. Writes stop at Capacity.
class CTestStream : public IStream {
public:
    explicit CTestStream(std::vector<BYTE> bytes = {});
    virtual ~CTestStream() = default;

    const std::vector<BYTE> &Bytes() const { return m_Bytes; }
    ULONG Position() const { return m_Pos; }
    ULONG FurthestAsked() const { return m_FurthestAsked; }
    LONG References() const { return m_cRef; }
    // Writes beyond this many bytes are cut short.
    void SetCapacity(ULONG cb) { m_Capacity = cb; }
    void Rewind() { m_Pos = 0; }

    // IUnknown
    STDMETHODIMP QueryInterface(REFIID riid, void **ppv) override;
    STDMETHODIMP_(ULONG) AddRef() override;
    STDMETHODIMP_(ULONG) Release() override;
    // ISequentialStream
    STDMETHODIMP Read(void *pv, ULONG cb, ULONG *pcbRead) override;
    STDMETHODIMP Write(const void *pv, ULONG cb, ULONG *pcbWritten) override;
    // IStream
    STDMETHODIMP Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER *pNewPos) override;
    STDMETHODIMP SetSize(ULARGE_INTEGER cb) override;
    STDMETHODIMP CopyTo(IStream *, ULARGE_INTEGER, ULARGE_INTEGER *, ULARGE_INTEGER *) override;
    STDMETHODIMP Commit(DWORD) override;
    STDMETHODIMP Revert() override;
    STDMETHODIMP LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override;
    STDMETHODIMP UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override;
    STDMETHODIMP Stat(STATSTG *pStat, DWORD flags) override;
    STDMETHODIMP Clone(IStream **ppStream) override;

private:
    std::vector<BYTE> m_Bytes;
    ULONG m_Pos = 0;
    ULONG m_FurthestAsked = 0;
    ULONG m_Capacity = 0xFFFFFFFFu;
    LONG m_cRef = 0;
};
