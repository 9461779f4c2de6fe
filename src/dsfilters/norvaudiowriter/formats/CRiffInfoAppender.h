// CRiffInfoAppender: puts the text chunks (LIST/INFO, "id3 ") behind the data
// of a RIFF file.
#pragma once

#include <windows.h>

#include "dsfilters/norvaudiowriter/meta/CMetadataOptions.h"

class CBaseByteSink;
class CBaseCommonAudioComments;

// Shared by the WAV and RF64 formats at their finish. With
// KAWRITER_META_RIFF_INFO the LIST/INFO chunk, with KAWRITER_META_ID3_CHUNK an
// "id3 " chunk holding an ID3v2.3 tag without padding (Unicode text where it
// needs it), in that order, written at the sink's position, the end of the
// data; after data of odd length the RIFF pad byte comes first, and an id3
// chunk of odd size is followed by its own pad byte. Beside the id3 chunk the
// INFO list holds only the fields the ANSI code page carries exactly.
// Nothing is written when no comment has text, and neither chunk when both
// together would need more than cbMost bytes.
class CRiffInfoAppender {
public:
    struct Written {
        ULONGLONG cbAppended = 0; // pad bytes included; the RIFF size counts them
        DWORD dwParts = 0;        // KAWRITER_WROTE_RIFF_INFO, KAWRITER_WROTE_ID3_CHUNK
        DWORD dwInfoFields = 0;   // the fields in the INFO list
    };
    // *pWritten: what went into the file; all 0 on failure.
    static HRESULT Append(CBaseByteSink *pSink, ULONGLONG cbData, CBaseCommonAudioComments *pStore,
                          const CMetadataOptions &options, ULONGLONG cbMost, Written *pWritten);
};
