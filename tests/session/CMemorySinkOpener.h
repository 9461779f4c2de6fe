// CMemorySinkOpener: outputs of the session kept in memory, one per name.
#pragma once

#include "common/fileio/CMemoryByteSink.h"
#include "dsfilters/norvaudiowriter/CKaSinkOpener.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

// Each name the session opens gets an in-memory sink of its own, kept after
// the session closes it, so a test reads every output byte for byte. A name
// that contains Refused() fails to open and to be tried, as a name in a
// folder that does not exist.
class CMemorySinkOpener : public CKaSinkOpener {
public:
    static const wchar_t *Refused() { return L"no-such-folder"; }

    HRESULT OpenSink(const WCHAR *pszPath, CBaseByteSink **ppSink) override;
    HRESULT TryName(const WCHAR *pszPath) override;

    // Whether the session ever created the output of this name.
    bool Exists(const std::wstring &path) const { return m_Sinks.count(path) != 0; }
    // The bytes of an output (empty for one never created).
    std::vector<BYTE> Bytes(const std::wstring &path) const;
    // Whether no output is open.
    bool AllClosed() const;

private:
    std::map<std::wstring, std::unique_ptr<CMemoryByteSink>> m_Sinks;
};
