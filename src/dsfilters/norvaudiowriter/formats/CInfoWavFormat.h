// CInfoWavFormat: WAV output with a LIST/INFO chunk after the data.
#pragma once

#include "dsfilters/norvaudiowriter/formats/CWavFormat.h"

#include "dsfilters/norvaudiowriter/meta/CMetadataOptions.h"

class CBaseCommonAudioComments;

// WRITERFORMAT_WAV. With KAWRITER_META_RIFF_INFO among the options the
// output began with, the finish puts the INFO list from the comments behind
// the data and counts it in the RIFF size. It is written at the finish only:
// Rest and the refresh while samples arrive describe the data alone, so a
// Stop followed by another run never leaves the list inside the audio. The
// list is left out when it would carry the RIFF size past 0xFFFFFFFF.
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
    CBaseCommonAudioComments *const m_pStore;
    const CMetadataOptions *const m_pOptions;
    bool m_bInfo; // as the current output began
};
