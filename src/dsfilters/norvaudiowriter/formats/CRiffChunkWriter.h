// CRiffChunkWriter: one optional chunk (or a group written together) that the
// RIFF layout of WAV and RF64 carries, in front of "fmt " or behind the data.
#pragma once

#include <windows.h>

#include <vector>

// The layout (CWavFormat) asks each writer it carries, in the order they were
// added, for its header bytes when an output begins and for its chunks behind
// the data at the finish. A writer never touches the sink: the layout puts
// the bytes where they go, so each chunk is written once for both layouts.
class CRiffChunkWriter {
public:
    // What the writer put into the output, for the layout's report.
    struct Written {
        DWORD dwParts = 0;      // KAWRITER_WROTE_*
        DWORD dwInfoFields = 0; // the comments in a LIST/INFO chunk
    };

    virtual ~CRiffChunkWriter() = default;

    // An output begins with this format block (a WAVEFORMATEX and any
    // extension). *pHeader: whole chunks that go between "WAVE" (and the RF64
    // room) and "fmt ", of even length, or nothing; they are written with the
    // first header, so a file cut off by a crash has them. A failure refuses
    // the output.
    virtual HRESULT BeginOutput(const BYTE * /*pFormat*/, ULONG /*cbFormat*/,
                                std::vector<BYTE> *pHeader, Written *pWritten) {
        pHeader->clear();
        *pWritten = Written();
        return S_OK;
    }

    // The finish: chunks that follow the data (cbData sample bytes), each
    // whole with its own pad byte, appended to *pChunks. The layout adds the
    // data's pad byte in front of the first and leaves out a writer's chunks
    // when they do not fit the RIFF size.
    virtual HRESULT AfterData(ULONGLONG /*cbData*/, std::vector<BYTE> * /*pChunks*/,
                              Written *pWritten) {
        *pWritten = Written();
        return S_OK;
    }
};
