// CBextChunkWriter: the broadcast extension chunk in front of "fmt ".
#pragma once

#include "dsfilters/norvaudiowriter/formats/CRiffChunkWriter.h"

#include "dsfilters/norvaudiowriter/meta/CMetadataOptions.h"

class CBaseCommonAudioComments;
struct CRiffFileNotes;

// With KAWRITER_META_BEXT among the options an output begins with, a "bext"
// chunk (CBextChunkBuilder) goes into the header, so it is in the file from
// the first byte on and a file cut off by a crash still has it. Its texts are
// the comments "comment", "originator" and "originator_reference" as they are
// at the begin (a field stays empty without its comment); its origin is the
// one the notes give, else the local wall clock at the begin, which the
// session makes the first sample's arrival.
class CBextChunkWriter : public CRiffChunkWriter {
public:
    // None is owned; all outlive the writer. pNotes may be NULL.
    CBextChunkWriter(CBaseCommonAudioComments *pStore, const CMetadataOptions *pOptions,
                     const CRiffFileNotes *pNotes);

    HRESULT BeginOutput(const BYTE *pFormat, ULONG cbFormat, std::vector<BYTE> *pHeader,
                        Written *pWritten) override;

private:
    CBaseCommonAudioComments *const m_pStore;
    const CMetadataOptions *const m_pOptions;
    const CRiffFileNotes *const m_pNotes;
};
