// CKaAudioWriter's MP3 trailer: IKaMp3Tags and the tag built from the comments.
#include "dsfilters/norvaudiowriter/CKaAudioWriter.h"

#include "dsfilters/norvaudiowriter/CId3v1TagBuilder.h"

#include <cstring>

namespace {
constexpr UINT32 kShortTrailer = 125;
constexpr UINT32 kFullTrailer = 128;
} // namespace

// --- IKaMp3Tags -----------------------------------------------------------
// The blocks are the application's business: stored and appended as given,
// with no check for the "TAG" marker.

STDMETHODIMP CKaAudioWriter::SetTag125(const BYTE *pTag) {
    if (!pTag)
        return E_POINTER;
    CAutoLock lock(&m_csFilter);
    std::memcpy(m_Tag, pTag, kShortTrailer);
    m_cbTag = kShortTrailer;
    return S_OK;
}

STDMETHODIMP CKaAudioWriter::SetTag128(const BYTE *pTag) {
    if (!pTag)
        return E_POINTER;
    CAutoLock lock(&m_csFilter);
    std::memcpy(m_Tag, pTag, kFullTrailer);
    m_cbTag = kFullTrailer;
    return S_OK;
}

STDMETHODIMP CKaAudioWriter::GetTag125(BYTE *pTag) {
    if (!pTag)
        return E_POINTER;
    CAutoLock lock(&m_csFilter);
    if (m_cbTag != kShortTrailer)
        return E_FAIL;
    std::memcpy(pTag, m_Tag, kShortTrailer);
    return S_OK;
}

STDMETHODIMP CKaAudioWriter::GetTag128(BYTE *pTag) {
    if (!pTag)
        return E_POINTER;
    CAutoLock lock(&m_csFilter);
    if (m_cbTag != kFullTrailer)
        return E_FAIL;
    std::memcpy(pTag, m_Tag, kFullTrailer);
    return S_OK;
}

// --- Tag builder ----------------------------------------------------------

HRESULT CKaAudioWriter::BuildTagFromComments() {
    // Comments, when there are any, win over a trailer set through
    // IKaMp3Tags; with an empty store the held trailer stays.
    HRESULT hr = CId3v1TagBuilder::Build(static_cast<IDSFCommonAudioComments *>(this), m_Tag);
    if (hr == S_OK)
        m_cbTag = kFullTrailer;
    return hr;
}
