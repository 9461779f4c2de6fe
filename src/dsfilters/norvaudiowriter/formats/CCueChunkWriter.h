// CCueChunkWriter: the markers of a file as "cue " and LIST/adtl behind the data.
#pragma once

#include "dsfilters/norvaudiowriter/formats/CRiffChunkWriter.h"

struct CRiffFileNotes;

// At the finish, the markers the notes hold for this file (positions in its
// sample frames) become a "cue " chunk and, when any has a label, a
// "LIST"/"adtl" chunk of "labl" entries (CCueChunkBuilder). No markers, no
// chunks: the layout is then what it is without this writer.
class CCueChunkWriter : public CRiffChunkWriter {
public:
    // Not owned; outlives the writer. NULL: no markers ever.
    explicit CCueChunkWriter(const CRiffFileNotes *pNotes) : m_pNotes(pNotes) {}

    HRESULT AfterData(ULONGLONG cbData, std::vector<BYTE> *pChunks, Written *pWritten) override;

private:
    const CRiffFileNotes *const m_pNotes;
};
