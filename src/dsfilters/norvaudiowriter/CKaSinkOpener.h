// CKaSinkOpener: where the output session gets the byte sink of each output.
#pragma once

#include <windows.h>

class CBaseByteSink;

// The session asks for a sink when an output opens and for a trial when the
// application names a file; the filter gives it the file sink
// (CKaFileSinkOpener), a test an in-memory one. The sink stays the opener's:
// the session writes through it until it closes it with CloseOutput, and
// opens no second output before that. Called with the session's stream lock
// held (OpenSink) or with no lock of the session's (TryName).
class CKaSinkOpener {
public:
    // Opens the output at an absolute path for writing: a missing file is
    // created, an existing one keeps its bytes until the format ends it.
    virtual HRESULT OpenSink(const WCHAR *pszPath, CBaseByteSink **ppSink) = 0;
    // Whether a name can be written now; creates a missing file.
    virtual HRESULT TryName(const WCHAR *pszPath) = 0;

protected:
    ~CKaSinkOpener() = default;
};
