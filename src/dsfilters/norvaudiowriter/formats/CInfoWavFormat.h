// CInfoWavFormat: WAV output carrying the metadata chunks: bext in the header,
// LIST/INFO, id3, cue and LIST/adtl behind the data.
#pragma once

#include "dsfilters/norvaudiowriter/formats/CWavFormat.h"

#include "dsfilters/norvaudiowriter/meta/CMetadataOptions.h"

class CBaseCommonAudioComments;
struct CRiffFileNotes;

// WRITERFORMAT_WAV: the RIFF layout with the chunk writers of the filter's
// metadata, in this order: CBextChunkWriter (KAWRITER_META_BEXT, in front of
// "fmt "), CRiffInfoAppender (KAWRITER_META_RIFF_INFO, KAWRITER_META_ID3_CHUNK)
// and CCueChunkWriter (the notes' markers), the last two behind the data at
// the finish. Without the options and without markers the file is the plain
// WAV layout, byte for byte. CInfoRf64Format carries the same writers.
class CInfoWavFormat : public CWavFormat {
public:
    // None is owned; all belong to the writer's session and outlive the
    // format. pNotes may be NULL (no markers, the wall clock's origin).
    CInfoWavFormat(CBaseCommonAudioComments *pComments, const CMetadataOptions *pOptions,
                   CBaseMilliClock *pClock = nullptr, const CRiffFileNotes *pNotes = nullptr);

    // Gives a RIFF layout the metadata chunk writers above.
    static void AddMetadataWriters(CWavFormat *pLayout, CBaseCommonAudioComments *pComments,
                                   const CMetadataOptions *pOptions, const CRiffFileNotes *pNotes);
};
