// CKaAudioWriter's MP3 trailer: IKaMp3Tags over the held trailer.
#include "dsfilters/norvaudiowriter/CKaAudioWriter.h"

// --- IKaMp3Tags -----------------------------------------------------------
// The blocks are the application's business: stored and appended as given,
// with no check for the "TAG" marker.

STDMETHODIMP CKaAudioWriter::SetTag125(const BYTE *pTag) {
    if (!pTag)
        return E_POINTER;
    CAutoLock lock(&m_csFilter);
    m_Trailer.Set125(pTag);
    return S_OK;
}

STDMETHODIMP CKaAudioWriter::SetTag128(const BYTE *pTag) {
    if (!pTag)
        return E_POINTER;
    CAutoLock lock(&m_csFilter);
    m_Trailer.Set128(pTag);
    return S_OK;
}

STDMETHODIMP CKaAudioWriter::GetTag125(BYTE *pTag) {
    if (!pTag)
        return E_POINTER;
    CAutoLock lock(&m_csFilter);
    return m_Trailer.Get125(pTag) ? S_OK : E_FAIL;
}

STDMETHODIMP CKaAudioWriter::GetTag128(BYTE *pTag) {
    if (!pTag)
        return E_POINTER;
    CAutoLock lock(&m_csFilter);
    return m_Trailer.Get128(pTag) ? S_OK : E_FAIL;
}
