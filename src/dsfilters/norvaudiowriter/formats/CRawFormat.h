// CRawFormat: the sample bytes exactly as they come, nothing around them.
#pragma once

#include "dsfilters/norvaudiowriter/formats/CBaseFileFormat.h"

// WRITERFORMAT_RAW and WRITERFORMAT_RAW2 (and an unknown format GUID): a
// raw stream is complete at every moment, so a Stop has nothing to do.
class CRawFormat : public CBaseFileFormat {
public:
    HRESULT Begin(const BYTE *pFormat, ULONG cbFormat, CBaseByteSink *pSink,
                  const WCHAR *pszFileName) override;
    HRESULT Rest() override;
    HRESULT Finish() override;
};
