// CMp3Trailer: the block appended to MP3 output, a 125- or 128-byte trailer
// set by the application or an ID3v1 tag built from the comments.
#pragma once

#include <windows.h>

struct IDSFCommonAudioComments;

// Held by the filter for its whole life (IKaMp3Tags reads and sets it), so a
// following MP3 file gets the same trailer unless it is changed. No lock: the
// filter lock guards it.
class CMp3Trailer {
public:
    static const ULONG kShort = 125;
    static const ULONG kFull = 128;

    CMp3Trailer();

    void Set125(const BYTE *pTag);
    void Set128(const BYTE *pTag);
    // False (and nothing copied) unless a trailer of that length is held.
    bool Get125(BYTE *pTag) const;
    bool Get128(BYTE *pTag) const;

    // When the comments store holds any entry, the trailer becomes the
    // 128-byte ID3v1 tag built from it; otherwise it stays as it is.
    // bUnknownYearAsZeros: a missing or unreadable year is four zero bytes
    // instead of 1901 (beside an ID3v2 tag, as common encoders write it).
    void BuildFromComments(IDSFCommonAudioComments *pComments, bool bUnknownYearAsZeros = false);

    const BYTE *Bytes() const { return m_Tag; }
    ULONG Size() const { return m_cbTag; } // 0, 125 or 128

private:
    BYTE m_Tag[kFull];
    ULONG m_cbTag;
};
