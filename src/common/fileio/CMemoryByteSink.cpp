// CMemoryByteSink: sparse pages, a position, and armed faults.
#include "common/fileio/CMemoryByteSink.h"

#include <algorithm>
#include <cstring>

// Imitates an output file in memory: a map of non-zero pages holds the content, while size and
// position are tracked apart from it. PutBytes, SeekTo and TruncateHere first refuse a closed
// sink, then apply the standing fault, and only then touch the content. Store and DropBeyond
// change the pages, and Read fills whatever no page covers with zero. Closing only bars those
// three operations, so the content can still be inspected afterwards.
CMemoryByteSink::CMemoryByteSink()
    : m_cbSize(0), m_llPosition(0), m_bOpen(true), m_dwLastError(NO_ERROR), m_dwFailAll(0),
      m_bFailArmed(false), m_cFailSkip(0), m_dwFailError(0), m_cbFailStored(0), m_cWrites(0),
      m_cSeeks(0), m_cTruncates(0) {}

CMemoryByteSink::~CMemoryByteSink() = default;

HRESULT CMemoryByteSink::Fail(DWORD error) {
    m_dwLastError = error;
    return HRESULT_FROM_WIN32(error);
}

// Works page by page: 10 bytes at offset 65530 put 6 at the end of page 0 and 4 at the start of
// page 1. Size and position are left to the caller.
void CMemoryByteSink::Store(ULONGLONG offset, const BYTE *pData, size_t count) {
    while (count != 0) {
        const ULONGLONG page = offset / kPage;
        const size_t at = static_cast<size_t>(offset % kPage);
        const size_t n = std::min<size_t>(count, kPage - at);
        const bool bZero = std::all_of(pData, pData + n, [](BYTE b) { return b == 0; });
        auto found = m_Pages.find(page);
        if (found != m_Pages.end()) {
            std::memcpy(found->second.data() + at, pData, n);
            // Only a zero piece can turn a stored page all zero, so other writes skip the scan of
            // the whole page.
            if (bZero && std::all_of(found->second.begin(), found->second.end(),
                                     [](BYTE b) { return b == 0; }))
                m_Pages.erase(found);
        } else if (!bZero) {
            std::vector<BYTE> &bytes = m_Pages[page];
            bytes.assign(kPage, 0);
            std::memcpy(bytes.data() + at, pData, n);
        }
        offset += n;
        pData += n;
        count -= n;
    }
}

// For a size of 70000 the walk starts at page 1 (offset 65536), keeps its first 4464 bytes, zeroes
// the rest and erases every later page. A size on a page boundary erases from that page on.
void CMemoryByteSink::DropBeyond(ULONGLONG size) {
    // Bytes past the end read as zero again if the output grows later.
    for (auto it = m_Pages.lower_bound(size / kPage); it != m_Pages.end();) {
        const ULONGLONG start = it->first * kPage;
        if (start >= size) {
            it = m_Pages.erase(it);
            continue;
        }
        const size_t keep = static_cast<size_t>(size - start);
        std::fill(it->second.begin() + keep, it->second.end(), 0);
        ++it;
    }
}

HRESULT CMemoryByteSink::PutBytes(const void *pData, ULONG count) {
    if (!m_bOpen)
        return Fail(ERROR_INVALID_HANDLE);
    if (m_dwFailAll != 0)
        return Fail(m_dwFailAll);
    if (pData == nullptr && count != 0)
        return E_POINTER;
    ULONG cbStore = count;
    DWORD error = NO_ERROR;
    // With a skip of 2, two calls pass and the third fails. The fault is disarmed as it fires, so
    // the call after it goes through.
    if (m_bFailArmed) {
        if (m_cFailSkip == 0) {
            m_bFailArmed = false;
            cbStore = std::min(count, m_cbFailStored);
            error = m_dwFailError;
        } else {
            --m_cFailSkip;
        }
    }
    // As on a file, a position beyond the end leaves a gap that reads as zero.
    Store(m_llPosition, static_cast<const BYTE *>(pData), cbStore);
    // Moves past the stored part even when the call is about to fail, as after a short write to a
    // file.
    m_llPosition += cbStore;
    m_cbSize = std::max(m_cbSize, m_llPosition);
    if (error != NO_ERROR)
        return Fail(error);
    ++m_cWrites;
    return S_OK;
}

HRESULT CMemoryByteSink::SeekTo(ULONGLONG position) {
    if (!m_bOpen)
        return Fail(ERROR_INVALID_HANDLE);
    if (m_dwFailAll != 0)
        return Fail(m_dwFailAll);
    // The largest offset a signed 64-bit file position can express.
    if (position > 0x7FFFFFFFFFFFFFFFull)
        return Fail(ERROR_NEGATIVE_SEEK);
    m_llPosition = position;
    ++m_cSeeks;
    return S_OK;
}

HRESULT CMemoryByteSink::TruncateHere() {
    if (!m_bOpen)
        return Fail(ERROR_INVALID_HANDLE);
    if (m_dwFailAll != 0)
        return Fail(m_dwFailAll);
    if (m_llPosition < m_cbSize)
        DropBeyond(m_llPosition);
    // A position beyond the end makes the output longer; no page is needed, since the gap reads as
    // zero.
    m_cbSize = m_llPosition;
    ++m_cTruncates;
    return S_OK;
}

void CMemoryByteSink::CloseOutput() {
    m_bOpen = false;
}

DWORD CMemoryByteSink::LastSinkError() const {
    return m_dwLastError;
}

// Faults set by FailWrite or FailAll stay in force, and the success counters keep running.
void CMemoryByteSink::Reopen() {
    m_bOpen = true;
    m_llPosition = 0;
    m_dwLastError = NO_ERROR;
}

std::vector<BYTE> CMemoryByteSink::Read(ULONGLONG offset, size_t count) const {
    std::vector<BYTE> bytes(count, 0);
    if (offset >= m_cbSize)
        return bytes;
    // Limits only the copying; the result already has the full length asked for, with zeros in the
    // tail.
    count = static_cast<size_t>(std::min<ULONGLONG>(count, m_cbSize - offset));
    for (size_t done = 0; done < count;) {
        const ULONGLONG at = offset + done;
        const size_t inPage = static_cast<size_t>(at % kPage);
        const size_t n = std::min<size_t>(count - done, kPage - inPage);
        auto found = m_Pages.find(at / kPage);
        if (found != m_Pages.end())
            std::memcpy(bytes.data() + done, found->second.data() + inPage, n);
        done += n;
    }
    return bytes;
}

void CMemoryByteSink::Preset(const std::vector<BYTE> &bytes) {
    m_Pages.clear();
    Store(0, bytes.data(), bytes.size());
    // Set here because Store leaves the size alone, and trailing zero bytes, which may have no
    // page, still count.
    m_cbSize = bytes.size();
    m_llPosition = 0;
}

// Replaces a fault that is armed but has not fired yet.
void CMemoryByteSink::FailWrite(unsigned skip, DWORD error, ULONG stored) {
    m_bFailArmed = true;
    m_cFailSkip = skip;
    m_dwFailError = error;
    m_cbFailStored = stored;
}
