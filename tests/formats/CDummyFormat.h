// CDummyFormat: an output format that only a test knows, added to the
// writer's format registry by one row, to show that nothing else needs an
// edit for a new format to be listed and chosen.
#pragma once

#include "dsfilters/norvaudiowriter/formats/CBaseFileFormat.h"

// {6A1F0C52-3D4B-4E8A-9B27-5C0D1E2F3A41}
extern const GUID WRITERFORMAT_TEST_DUMMY;

// "DMY!" then the sample bytes: a layout small enough to check by hand.
class CDummyFormat : public CBaseFileFormat {
public:
    HRESULT Begin(const BYTE *pFormat, ULONG cbFormat, CBaseByteSink *pSink,
                  const WCHAR *pszFileName) override;
    HRESULT Rest() override;
    HRESULT Finish() override;
};
