// CCueChunkWriter: the cue points and their labels.
#include "dsfilters/norvaudiowriter/formats/CCueChunkWriter.h"

#include "NorvAudioWriter.h"
#include "dsfilters/norvaudiowriter/formats/CRiffFileNotes.h"

#include <new>

// Appends the chunks for the notes' markers behind whatever pChunks already holds, and reports the
// part only when both pieces are in.
HRESULT CCueChunkWriter::AfterData(ULONGLONG /*cbData*/, std::vector<BYTE> *pChunks,
                                   Written *pWritten) {
    *pWritten = Written();
    if (m_pNotes == nullptr || m_pNotes->markers.empty())
        return S_OK;
    std::vector<BYTE> cue, labels;
    const HRESULT hr = CCueChunkBuilder::Build(m_pNotes->markers, &cue, &labels);
    if (FAILED(hr))
        return hr;
    // A build that succeeds with no cue bytes adds nothing: the labels are dropped with it and no
    // part is reported.
    if (cue.empty())
        return S_OK;
    try {
        pChunks->insert(pChunks->end(), cue.begin(), cue.end());
        pChunks->insert(pChunks->end(), labels.begin(), labels.end());
    } catch (const std::bad_alloc &) {
        return E_OUTOFMEMORY;
    }
    pWritten->dwParts = KAWRITER_WROTE_CUE;
    return S_OK;
}
