// CDiskSpaceGuard: the free space on the volume of an output file, asked of
// the system at most once a second, against a threshold.
#include "common/fileio/CDiskSpaceGuard.h"

#include <new>
#include <vector>

namespace {

// Must run straight after the failing call, before anything else can change the thread's last
// error. NO_ERROR becomes E_FAIL because HRESULT_FROM_WIN32(0) is S_OK, which would report the
// failure as success.
HRESULT LastErrorResult() {
    const DWORD error = GetLastError();
    return error == NO_ERROR ? E_FAIL : HRESULT_FROM_WIN32(error);
}

} // namespace

CDiskSpaceGuard::CDiskSpaceGuard()
    : m_cbThreshold(0), m_bAskNow(true), m_llNextMs(0), m_cbLastFree(0), m_bBelow(false) {}

CDiskSpaceGuard::~CDiskSpaceGuard() = default;

HRESULT CDiskSpaceGuard::SetOutputPath(const wchar_t *pszPath) {
    if (pszPath == nullptr)
        return E_POINTER;
    if (pszPath[0] == 0)
        return E_INVALIDARG;
    try {
        std::vector<wchar_t> full(MAX_PATH);
        for (;;) {
            LPWSTR pFilePart = nullptr;
            SetLastError(NO_ERROR);
            const DWORD cch =
                GetFullPathNameW(pszPath, static_cast<DWORD>(full.size()), full.data(), &pFilePart);
            if (cch == 0)
                return LastErrorResult();
            // On success the return value is the length without the terminator; for a short buffer
            // it is the size needed with it. A 300-character result against 260 returns 301, the
            // buffer grows to 302, and the next pass returns 300 and leaves the loop.
            if (cch >= full.size()) {
                full.resize(cch + 1);
                continue;
            }
            // A name that ends in a separator is a folder already.
            const size_t cchFolder =
                pFilePart != nullptr ? static_cast<size_t>(pFilePart - full.data()) : cch;
            m_Folder.assign(full.data(), cchFolder);
            break;
        }
    } catch (const std::bad_alloc &) {
        return E_OUTOFMEMORY;
    }
    m_bAskNow = true;
    m_cbLastFree = 0;
    m_bBelow = false;
    return S_OK;
}

HRESULT CDiskSpaceGuard::Check(ULONGLONG nowMs, bool *pbBelow) {
    if (pbBelow == nullptr)
        return E_POINTER;
    if (m_cbThreshold == 0) {
        *pbBelow = false;
        return S_FALSE;
    }
    if (m_Folder.empty()) {
        *pbBelow = false;
        return E_UNEXPECTED;
    }
    if (!m_bAskNow && nowMs < m_llNextMs) {
        *pbBelow = m_bBelow;
        return S_FALSE;
    }
    m_bAskNow = false;
    // Set before the question, so a failing volume is not asked again any sooner. Asked at 5000,
    // calls up to 5999 get the stored answer and 6000 asks again.
    m_llNextMs = nowMs + kIntervalMs;
    ULONGLONG cbFree = 0;
    const HRESULT hr = QueryFreeBytes(m_Folder, &cbFree);
    if (FAILED(hr)) {
        m_bBelow = false;
        *pbBelow = false;
        return hr;
    }
    m_cbLastFree = cbFree;
    // Exactly the threshold still counts as enough.
    m_bBelow = cbFree < m_cbThreshold;
    *pbBelow = m_bBelow;
    return S_OK;
}

HRESULT CDiskSpaceGuard::QueryFreeBytes(const std::wstring &folder, ULONGLONG *pcbFree) {
    ULARGE_INTEGER freeToCaller, total, totalFree;
    SetLastError(NO_ERROR);
    if (!GetDiskFreeSpaceExW(folder.c_str(), &freeToCaller, &total, &totalFree))
        return LastErrorResult();
    *pcbFree = freeToCaller.QuadPart;
    return S_OK;
}
