// CInfoRf64Format: RF64 output with the LIST/INFO and id3 chunks after the data.
#pragma once

#include "dsfilters/norvaudiowriter/formats/CRf64Format.h"

#include "dsfilters/norvaudiowriter/meta/CMetadataOptions.h"

class CBaseCommonAudioComments;

// WRITERFORMAT_RF64, with the INFO list and the "id3 " chunk as
// CInfoWavFormat writes them: at the finish only, behind the data, counted in
// the RIFF size (and in the ds64 chunk's RIFF size once the file is RF64).
class CInfoRf64Format : public CRf64Format {
public:
    // Neither is owned; both belong to the filter and outlive the format.
    CInfoRf64Format(CBaseCommonAudioComments *pComments, const CMetadataOptions *pOptions,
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
