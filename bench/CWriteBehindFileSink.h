// CWriteBehindFileSink: a plain file behind a header, as the write-behind
// queue's sink in the benchmark.
#pragma once

#include <windows.h>

#include "common/fileio/CBaseWriteBehindSink.h"

// Opens its file with the writer's file sink flags (write access, readers
// shared, open or create), writes a header of cbHeader bytes first and each
// block the queue hands it with one WriteFile at the current position.
// RewriteHeader seeks back, writes the header again and returns to the end,
// as a size refresh does.
class CWriteBehindFileSink : public CBaseWriteBehindSink {
public:
    CWriteBehindFileSink() = default;
    ~CWriteBehindFileSink();

    HRESULT Open(const wchar_t *pszPath, const BYTE *pHeader, DWORD cbHeader);
    HRESULT RewriteHeader();
    void Close();

    // CBaseWriteBehindSink
    HRESULT WriteBehind(const BYTE *pData, ULONG cb, bool *pSizesRefreshed) override;
    HRESULT FlushToDevice() override;

private:
    CWriteBehindFileSink(const CWriteBehindFileSink &) = delete;
    CWriteBehindFileSink &operator=(const CWriteBehindFileSink &) = delete;

    HANDLE m_hFile = INVALID_HANDLE_VALUE;
    const BYTE *m_pHeader = nullptr;
    DWORD m_cbHeader = 0;
};
