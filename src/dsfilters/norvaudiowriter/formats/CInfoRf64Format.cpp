// CInfoRf64Format: RF64 output with a LIST/INFO chunk after the data.
#include "dsfilters/norvaudiowriter/formats/CInfoRf64Format.h"

#include "dsfilters/norvaudiowriter/formats/CRiffInfoAppender.h"

CInfoRf64Format::CInfoRf64Format(CBaseCommonAudioComments *pComments,
                                 const CMetadataOptions *pOptions, CBaseMilliClock *pClock)
    : CRf64Format(pClock), m_pStore(pComments), m_pOptions(pOptions), m_Options() {}

HRESULT CInfoRf64Format::Begin(const BYTE *pFormat, ULONG cbFormat, CBaseByteSink *pSink,
                               const WCHAR *pszFileName) {
    m_Options = m_pOptions != nullptr ? *m_pOptions : CMetadataOptions();
    return CRf64Format::Begin(pFormat, cbFormat, pSink, pszFileName);
}

HRESULT CInfoRf64Format::AppendChunks(ULONGLONG *pcbAppended) {
    *pcbAppended = 0;
    return AppendTextChunks(~0ull, pcbAppended);
}

HRESULT CInfoRf64Format::AppendTextChunks(ULONGLONG cbMost, ULONGLONG *pcbAppended) {
    CRiffInfoAppender::Written written;
    const HRESULT hr =
        CRiffInfoAppender::Append(m_pSink, m_cbData, m_pStore, m_Options, cbMost, &written);
    *pcbAppended = written.cbAppended;
    NoteWritten(written.dwParts);
    NoteInfoFields(written.dwInfoFields);
    return hr;
}
