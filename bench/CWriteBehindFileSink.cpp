// CWriteBehindFileSink: the Win32 calls behind the benchmark's queue.
#include "CWriteBehindFileSink.h"

CWriteBehindFileSink::~CWriteBehindFileSink() {
    Close();
}

HRESULT CWriteBehindFileSink::Open(const wchar_t *pszPath, const BYTE *pHeader, DWORD cbHeader) {
    Close();
    m_hFile = CreateFileW(pszPath, GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_ALWAYS,
                          FILE_ATTRIBUTE_NORMAL, nullptr);
    if (m_hFile == INVALID_HANDLE_VALUE)
        return HRESULT_FROM_WIN32(GetLastError());
    m_pHeader = pHeader;
    m_cbHeader = cbHeader;
    bool refreshed = false;
    return cbHeader != 0 ? WriteBehind(pHeader, cbHeader, &refreshed) : S_OK;
}

HRESULT CWriteBehindFileSink::RewriteHeader() {
    LARGE_INTEGER zero = {}, end = {};
    if (!SetFilePointerEx(m_hFile, zero, &end, FILE_CURRENT) ||
        !SetFilePointerEx(m_hFile, zero, nullptr, FILE_BEGIN))
        return HRESULT_FROM_WIN32(GetLastError());
    bool refreshed = false;
    HRESULT hr = WriteBehind(m_pHeader, m_cbHeader, &refreshed);
    if (!SetFilePointerEx(m_hFile, end, nullptr, FILE_BEGIN) && SUCCEEDED(hr))
        hr = HRESULT_FROM_WIN32(GetLastError());
    return hr;
}

void CWriteBehindFileSink::Close() {
    if (m_hFile != INVALID_HANDLE_VALUE) {
        CloseHandle(m_hFile);
        m_hFile = INVALID_HANDLE_VALUE;
    }
}

HRESULT CWriteBehindFileSink::WriteBehind(const BYTE *pData, ULONG cb, bool * /*pSizesRefreshed*/) {
    DWORD written = 0;
    if (!WriteFile(m_hFile, pData, cb, &written, nullptr))
        return HRESULT_FROM_WIN32(GetLastError());
    return written == cb ? S_OK : HRESULT_FROM_WIN32(ERROR_WRITE_FAULT);
}

HRESULT CWriteBehindFileSink::FlushToDevice() {
    return FlushFileBuffers(m_hFile) ? S_OK : HRESULT_FROM_WIN32(GetLastError());
}
