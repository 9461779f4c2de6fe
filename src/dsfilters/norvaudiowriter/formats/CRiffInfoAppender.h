// CRiffInfoAppender: puts the LIST/INFO chunk behind the data of a RIFF file.
#pragma once

#include <windows.h>

class CBaseByteSink;
class CBaseCommonAudioComments;

// Shared by the WAV and RF64 formats at their finish. The chunk is written
// at the sink's position, the end of the data; after data of odd length the
// RIFF pad byte comes first. Nothing is written when no comment has text,
// or when the chunk would need more than cbMost bytes.
class CRiffInfoAppender {
public:
    // *pcbAppended: the bytes written (pad byte included), which the RIFF
    // size then counts; 0 on failure.
    static HRESULT Append(CBaseByteSink *pSink, ULONGLONG cbData, CBaseCommonAudioComments *pStore,
                          ULONGLONG cbMost, ULONGLONG *pcbAppended);
};
