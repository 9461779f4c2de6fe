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
class CRiffInfoBuilder {
public:
    // The whole chunk, or an empty vector when no comment has text.
    // E_OUTOFMEMORY.
    static HRESULT Build(const CAudioCommentSet &comments, std::vector<BYTE> *pChunk);
};
