// CInfoRf64Format: RF64 output with a LIST/INFO chunk after the data.
#include "dsfilters/norvaudiowriter/formats/CInfoRf64Format.h"

#include "dsfilters/norvaudiowriter/formats/CRiffInfoAppender.h"

CInfoRf64Format::CInfoRf64Format(CBaseCommonAudioComments *pComments,
                                 const CMetadataOptions *pOptions, CBaseMilliClock *pClock)
    : CRf64Format(pClock), m_pStore(pComments), m_pOptions(pOptions), m_bInfo(false) {}

HRESULT CInfoRf64Format::Begin(const BYTE *pFormat, ULONG cbFormat, CBaseByteSink *pSink,
                               const WCHAR *pszFileName) {
    m_bInfo = m_pOptions != nullptr && m_pOptions->Has(KAWRITER_META_RIFF_INFO);
    return CRf64Format::Begin(pFormat, cbFormat, pSink, pszFileName);
}

HRESULT CInfoRf64Format::AppendChunks(ULONGLONG *pcbAppended) {
    *pcbAppended = 0;
    if (!m_bInfo)
        return S_OK;
    return CRiffInfoAppender::Append(m_pSink, m_cbData, m_pStore, ~0ull, pcbAppended);
}
