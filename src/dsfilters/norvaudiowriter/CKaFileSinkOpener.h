// CKaFileSinkOpener: the filter's outputs go to files through the Win32 file
// sink.
#pragma once

#include "common/fileio/CDPFileIO32.h"
#include "dsfilters/norvaudiowriter/CKaSinkOpener.h"

// Owns the one file sink the session writes through; a trial uses a sink of
// its own, so it never touches the open output.
class CKaFileSinkOpener : public CKaSinkOpener {
public:
    CKaFileSinkOpener() = default;

    HRESULT OpenSink(const WCHAR *pszPath, CBaseByteSink **ppSink) override;
    HRESULT TryName(const WCHAR *pszPath) override;

private:
    CKaFileSinkOpener(const CKaFileSinkOpener &) = delete;
    CKaFileSinkOpener &operator=(const CKaFileSinkOpener &) = delete;

    CDPFileIO32 m_FileSink;
};
