// CMp3Format: begin, rest, and the finish with its trailer.
#include "dsfilters/norvaudiowriter/formats/CMp3Format.h"

#include "NorvAudioWriter.h"
#include "common/audio/CBaseCommonAudioComments.h"
#include "dsfilters/norvaudiowriter/formats/CMp3Trailer.h"

CMp3Format::CMp3Format(CMp3Trailer *pTrailer, CBaseCommonAudioComments *pComments)
    : m_pTrailer(pTrailer), m_pComments(pComments) {}

HRESULT CMp3Format::Begin(const BYTE * /*pFormat*/, ULONG /*cbFormat*/, CBaseByteSink *pSink,
                          const WCHAR * /*pszFileName*/) {
    HRESULT hr = BeginFile(pSink);
    if (FAILED(hr))
        return hr;
    hr = WriteLeading();
    if (FAILED(hr))
        m_pSink = nullptr;
    return hr;
}

HRESULT CMp3Format::Rest() {
    return S_OK;
}

HRESULT CMp3Format::Finish() {
    // The trailer follows the comments at every finish, with or without a
    // file, so IKaMp3Tags then reads the tag that was (or would be) written.
    m_pTrailer->BuildFromComments(m_pComments, UnknownYearAsZeros());
    if (!Begun())
        return S_OK;
    HRESULT hr = ReturnToDataEnd();
    if (SUCCEEDED(hr))
        hr = RewriteLeading();
    if (SUCCEEDED(hr) && CarriesTrailer())
        hr = PutTrailer();
    return EndFile(hr);
}

HRESULT CMp3Format::PutTrailer() {
    if (m_pTrailer->Size() == 0)
        return S_OK;
    const HRESULT hr = m_pSink->PutBytes(m_pTrailer->Bytes(), m_pTrailer->Size());
    if (FAILED(hr)) {
        // No torn trailer: the file ends with the stream instead.
        m_bPositionLost = true;
        ReturnToDataEnd();
        return hr;
    }
    NoteWritten(KAWRITER_WROTE_ID3V1);
    return S_OK;
}
