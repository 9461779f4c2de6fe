// CKaFileSinkOpener: opens the file sink and tries names.
#include "dsfilters/norvaudiowriter/CKaFileSinkOpener.h"

// The caller borrows the member sink and must not delete it; after a failed open *ppSink stays
// null.
HRESULT CKaFileSinkOpener::OpenSink(const WCHAR *pszPath, CBaseByteSink **ppSink) {
    *ppSink = nullptr;
    const HRESULT hr = m_FileSink.Open(pszPath, GENERIC_WRITE);
    if (SUCCEEDED(hr))
        *ppSink = &m_FileSink;
    return hr;
}

HRESULT CKaFileSinkOpener::TryName(const WCHAR *pszPath) {
    CDPFileIO32 trial;
    const HRESULT hr = trial.Open(pszPath, GENERIC_WRITE);
    // Releases the handle before the session opens the same name for writing.
    if (SUCCEEDED(hr))
        trial.Close();
    return hr;
}
