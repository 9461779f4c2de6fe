// CMemorySinkOpener: one in-memory sink per name.
#include "CMemorySinkOpener.h"

HRESULT CMemorySinkOpener::OpenSink(const WCHAR *pszPath, CBaseByteSink **ppSink) {
    *ppSink = nullptr;
    const HRESULT hr = TryName(pszPath);
    if (FAILED(hr))
        return hr;
    CMemoryByteSink *pSink = m_Sinks[pszPath].get();
    pSink->Reopen();
    *ppSink = pSink;
    return S_OK;
}

HRESULT CMemorySinkOpener::TryName(const WCHAR *pszPath) {
    const std::wstring path = pszPath;
    if (path.find(Refused()) != std::wstring::npos)
        return HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND);
    std::unique_ptr<CMemoryByteSink> &pSink = m_Sinks[path];
    if (!pSink) {
        pSink.reset(new CMemoryByteSink());
        pSink->CloseOutput();
    }
    return S_OK;
}

std::vector<BYTE> CMemorySinkOpener::Bytes(const std::wstring &path) const {
    const auto it = m_Sinks.find(path);
    return it == m_Sinks.end() ? std::vector<BYTE>() : it->second->Bytes();
}

bool CMemorySinkOpener::AllClosed() const {
    for (const auto &entry : m_Sinks)
        if (entry.second->IsOpen())
            return false;
    return true;
}
