// Builds the "cue " chunk and its LIST/adtl chunk of labels from a list of
// markers, for WAV and RF64 output behind the data.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

// A marker is a position in sample frames from the start of that file's data
// and an optional label. The cue chunk holds one 24-byte point per marker:
//
//   dwName (the cue point id), dwPosition, fccChunk "data", dwChunkStart 0,
//   dwBlockStart 0, dwSampleOffset
//
// with dwPosition and dwSampleOffset both the frame position: readers take one
// or the other, and with one data chunk and no playlist the two are equal.
// The markers are sorted by position (markers at one position keep the order
// they were given in) and the ids count from 1 in that order, so an editor
// that numbers markers by id numbers them as they play.
//
// Each marker with a label gets a "labl" sub-chunk in a "LIST" chunk of type
// "adtl": its id, then the text and a terminating zero, both counted in its
// size, and a pad byte that the size does not count when the size is odd.
// Label bytes carry no code page; they are written as UTF-8, which is what
// libsndfile and the editors built on it show (an unpaired surrogate becomes
// U+FFFD), so ASCII labels are the same bytes in any reading.
//
// Positions are 32-bit in the cue chunk: a marker at frame 2^32 or later (a
// day at 48 kHz, in an RF64 file) cannot be said and is left out, and the
// number left out is reported.
class CCueChunkBuilder {
public:
    struct Marker {
        ULONGLONG ullFrame = 0;
        std::wstring label; // empty: no label
    };

    // The "cue " chunk and the "LIST"/"adtl" chunk, each whole (id, size,
    // body, pad). Both are empty without markers; the list is empty when no
    // marker has a label. pcLeftOut (may be NULL): markers left out for their
    // position. E_OUTOFMEMORY, or E_INVALIDARG when the labels pass the
    // 32-bit size of the list.
    static HRESULT Build(const std::vector<Marker> &markers, std::vector<BYTE> *pCue,
                         std::vector<BYTE> *pLabels, size_t *pcLeftOut = nullptr);
};
