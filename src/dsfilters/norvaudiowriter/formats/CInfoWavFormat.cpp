// CInfoWavFormat: WAV output with a LIST/INFO chunk after the data.
#include "dsfilters/norvaudiowriter/formats/CInfoWavFormat.h"

#include "dsfilters/norvaudiowriter/formats/CRiffInfoAppender.h"

CInfoWavFormat::CInfoWavFormat(CBaseCommonAudioComments *pComments,
                               const CMetadataOptions *pOptions, CBaseMilliClock *pClock)
    : CWavFormat(pClock), m_pStore(pComments), m_pOptions(pOptions), m_Options() {}

HRESULT CInfoWavFormat::Begin(const BYTE *pFormat, ULONG cbFormat, CBaseByteSink *pSink,
                              const WCHAR *pszFileName) {
    m_Options = m_pOptions != nullptr ? *m_pOptions : CMetadataOptions();
    return CWavFormat::Begin(pFormat, cbFormat, pSink, pszFileName);
}

HRESULT CInfoWavFormat::AppendChunks(ULONGLONG *pcbAppended) {
    *pcbAppended = 0;
    // A plain RIFF size holds 32 bits: a list that would carry the file past
    // them is left out rather than make the sizes wrong for every reader.
    const ULONGLONG cbLimit = 0xFFFFFFFFull + 8;
    const ULONGLONG cbUsed = HeaderBytes() + m_cbData;
    const ULONGLONG cbMost = cbUsed < cbLimit ? cbLimit - cbUsed : 0;
    return AppendTextChunks(cbMost, pcbAppended);
}

HRESULT CInfoWavFormat::AppendTextChunks(ULONGLONG cbMost, ULONGLONG *pcbAppended) {
    CRiffInfoAppender::Written written;
    const HRESULT hr =
        CRiffInfoAppender::Append(m_pSink, m_cbData, m_pStore, m_Options, cbMost, &written);
    *pcbAppended = written.cbAppended;
    NoteWritten(written.dwParts);
    NoteInfoFields(written.dwInfoFields);
    return hr;
}
