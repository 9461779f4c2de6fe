// CInfoWavFormat: WAV output with the LIST/INFO and id3 chunks after the data.
#pragma once

#include "dsfilters/norvaudiowriter/formats/CWavFormat.h"

#include "dsfilters/norvaudiowriter/meta/CMetadataOptions.h"

class CBaseCommonAudioComments;

// WRITERFORMAT_WAV. With KAWRITER_META_RIFF_INFO or KAWRITER_META_ID3_CHUNK
// among the options the output began with, the finish puts the INFO list
// and the "id3 " chunk from the comments behind the data (CRiffInfoAppender)
// and counts them in the RIFF size. They are written at the finish only:
// Rest and the refresh while samples arrive describe the data alone, so a
// Stop followed by another run never leaves them inside the audio. They are
// left out when they would carry the RIFF size past 0xFFFFFFFF.
class CInfoWavFormat : public CWavFormat {
public:
    // Neither is owned; both belong to the filter and outlive the format.
    CInfoWavFormat(CBaseCommonAudioComments *pComments, const CMetadataOptions *pOptions,
                   CBaseMilliClock *pClock = nullptr);

    HRESULT Begin(const BYTE *pFormat, ULONG cbFormat, CBaseByteSink *pSink,
                  const WCHAR *pszFileName) override;

protected:
    HRESULT AppendChunks(ULONGLONG *pcbAppended) override;

private:
    // The text chunks behind the data, noted in the report.
    HRESULT AppendTextChunks(ULONGLONG cbMost, ULONGLONG *pcbAppended);

    CBaseCommonAudioComments *const m_pStore;
    const CMetadataOptions *const m_pOptions;
    CMetadataOptions m_Options; // as the current output began
};
