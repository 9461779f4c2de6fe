// Builds the LIST/INFO chunk that WAV and RF64 output carry after the data.
#pragma once

#include <windows.h>

#include <vector>

#include "common/audio/CAudioCommentSet.h"

// A RIFF "LIST" chunk of type "INFO" whose subchunks are INAM (title), IART
// (artist), IPRD (album), ICRD (year), ICMT (comment), IGNR (genre) and ITRK
// (track), for the comments that have text. Each holds the narrow text in the
// ANSI code page and a terminating zero, both counted in its size; a subchunk
// of odd size is followed by one pad byte that its size does not count, so
// every chunk starts at an even offset. The LIST size counts "INFO" and the
// padded subchunks.
//
// Beside an "id3 " chunk, which carries every character (bExactOnly), the
// list is written only when every field is 7-bit ASCII, and is then left out
// altogether: readers show an INFO value in preference to the ID3 one, some
// ignore the id3 chunk whenever INFO is there, and none agrees on the code
// page of INFO's bytes, so only ASCII INFO text reads the same everywhere.
// Alone, the list holds the best ANSI form of every field ('?' for a
// character the code page lacks).
class CRiffInfoBuilder {
public:
    // The whole chunk, or an empty vector when no comment has text.
    // E_OUTOFMEMORY.
    static HRESULT Build(const CAudioCommentSet &comments, std::vector<BYTE> *pChunk) {
        return Build(comments, false, pChunk, nullptr);
    }
    // pdwFields (may be NULL): the fields in the chunk, one bit each,
    // 1 << CAudioCommentSet::Field (1 title, 2 artist, 4 album, 8 year,
    // 16 comment, 32 track, 64 genre); 0 with no chunk.
    static HRESULT Build(const CAudioCommentSet &comments, bool bExactOnly,
                         std::vector<BYTE> *pChunk, DWORD *pdwFields);
};
