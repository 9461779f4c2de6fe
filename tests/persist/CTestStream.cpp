// CTestStream: the in-memory stream of the persistence tests.
#include "CTestStream.h"

#include <algorithm>
#include <cstring>

// Implements IStream over a byte vector, with Read, Write and Seek sharing a single position.
// After writing, a caller must rewind or seek back to read the same bytes. Reads also record how
// far they reached, and writes are bounded by the capacity, so a test can watch a greedy reader or
// provoke a full medium. The reference count is only tallied and never frees the object.
CTestStream::CTestStream(std::vector<BYTE> bytes) : m_Bytes(std::move(bytes)) {}

STDMETHODIMP CTestStream::QueryInterface(REFIID riid, void **ppv) {
    if (!ppv)
        return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_ISequentialStream || riid == IID_IStream) {
        *ppv = static_cast<IStream *>(this);
        AddRef();
        return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
}

STDMETHODIMP_(ULONG) CTestStream::AddRef() {
    return static_cast<ULONG>(InterlockedIncrement(&m_cRef));
}

STDMETHODIMP_(ULONG) CTestStream::Release() {
    return static_cast<ULONG>(InterlockedDecrement(&m_cRef));
}

STDMETHODIMP CTestStream::Read(void *pv, ULONG cb, ULONG *pcbRead) {
    if (!pv)
        return STG_E_INVALIDPOINTER;
    // The sum is taken in 64 bits so it cannot wrap, and recorded before the read is cut short.
    // With 100 bytes held and the position at 90, a Read of 20 returns 10 but records 110.
    const ULONGLONG asked = static_cast<ULONGLONG>(m_Pos) + cb;
    m_FurthestAsked = static_cast<ULONG>(
        std::max<ULONGLONG>(m_FurthestAsked, std::min<ULONGLONG>(asked, 0xFFFFFFFFu)));
    // A Seek may leave the position past the end; the test keeps the unsigned subtraction from
    // wrapping.
    const ULONG have = m_Pos < m_Bytes.size() ? static_cast<ULONG>(m_Bytes.size()) - m_Pos : 0;
    const ULONG n = std::min(cb, have);
    if (n)
        std::memcpy(pv, m_Bytes.data() + m_Pos, n);
    m_Pos += n;
    if (pcbRead)
        *pcbRead = n;
    // Like the system's memory streams: a short read is still a success.
    return S_OK;
}

STDMETHODIMP CTestStream::Write(const void *pv, ULONG cb, ULONG *pcbWritten) {
    if (!pv)
        return STG_E_INVALIDPOINTER;
    // What fits is still stored: with capacity 10 and position 8, writing 5 bytes keeps 2 and
    // returns STG_E_MEDIUMFULL.
    const ULONG room = m_Pos < m_Capacity ? m_Capacity - m_Pos : 0;
    const ULONG n = std::min(cb, room);
    if (m_Bytes.size() < static_cast<size_t>(m_Pos) + n)
        m_Bytes.resize(static_cast<size_t>(m_Pos) + n);
    if (n)
        std::memcpy(m_Bytes.data() + m_Pos, pv, n);
    m_Pos += n;
    if (pcbWritten)
        *pcbWritten = n;
    return n == cb ? S_OK : STG_E_MEDIUMFULL;
}

STDMETHODIMP CTestStream::Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER *pNewPos) {
    LONGLONG base = 0;
    if (origin == STREAM_SEEK_CUR)
        base = m_Pos;
    else if (origin == STREAM_SEEK_END)
        base = static_cast<LONGLONG>(m_Bytes.size());
    else if (origin != STREAM_SEEK_SET)
        return STG_E_INVALIDFUNCTION;
    const LONGLONG pos = base + move.QuadPart;
    // The range is checked before m_Pos changes, so a refused Seek leaves the position as it was.
    if (pos < 0 || pos > 0xFFFFFFFFLL)
        return STG_E_INVALIDFUNCTION;
    m_Pos = static_cast<ULONG>(pos);
    if (pNewPos)
        pNewPos->QuadPart = m_Pos;
    return S_OK;
}

STDMETHODIMP CTestStream::SetSize(ULARGE_INTEGER cb) {
    if (cb.QuadPart > m_Capacity)
        return STG_E_MEDIUMFULL;
    // The position is not moved, even when shrinking puts it past the end.
    m_Bytes.resize(static_cast<size_t>(cb.QuadPart));
    return S_OK;
}

STDMETHODIMP CTestStream::CopyTo(IStream *, ULARGE_INTEGER, ULARGE_INTEGER *, ULARGE_INTEGER *) {
    return E_NOTIMPL;
}

STDMETHODIMP CTestStream::Commit(DWORD) {
    return S_OK;
}

STDMETHODIMP CTestStream::Revert() {
    return S_OK;
}

STDMETHODIMP CTestStream::LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) {
    return STG_E_INVALIDFUNCTION;
}

STDMETHODIMP CTestStream::UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) {
    return STG_E_INVALIDFUNCTION;
}

STDMETHODIMP CTestStream::Stat(STATSTG *pStat, DWORD) {
    if (!pStat)
        return STG_E_INVALIDPOINTER;
    // Zeroing also leaves pwcsName null, so the caller has no name to free.
    std::memset(pStat, 0, sizeof(*pStat));
    pStat->type = STGTY_STREAM;
    pStat->cbSize.QuadPart = m_Bytes.size();
    return S_OK;
}

STDMETHODIMP CTestStream::Clone(IStream **ppStream) {
    if (ppStream)
        *ppStream = nullptr;
    return E_NOTIMPL;
}
