// Builds the ID3v2.3 tag at the front of MP3 output from the comments.
#pragma once

#include <windows.h>

#include <vector>

#include "common/audio/CAudioCommentSet.h"

// An ID3v2.3.0 tag: the 10-byte header ("ID3", version 3.0, no flags, the
// size of everything after the header as a 28-bit syncsafe number), the
// frames TIT2, TPE1, TALB, TYER, TRCK, TCON and COMM for the comments that
// have text, and zero padding. Text goes as ISO-8859-1 when every character
// is below U+0100, else as UTF-16 with a byte-order mark; text frames carry
// no terminator. COMM has the given language and an empty description.
// No unsynchronisation is applied: readers skip the tag by its size.
//
// The tag is written at the front of the file before the audio, so a later
// rewrite must keep its length: BuildInto fills a room of a given size and
// refuses when the frames do not fit, leaving the old tag to stand.
class CId3v2TagBuilder {
public:
    static const DWORD kHeaderSize = 10;
    // The largest tag: a 28-bit size after the header.
    static const DWORD kMaxTagSize = kHeaderSize + 0x0FFFFFFF;

    // Header, frames and cbPadding zero bytes. pszLanguage: three letters,
    // NULL for "eng". E_INVALIDARG when the tag would pass kMaxTagSize;
    // E_OUTOFMEMORY.
    static HRESULT Build(const CAudioCommentSet &comments, const char *pszLanguage, DWORD cbPadding,
                         std::vector<BYTE> *pTag);
    // A tag of exactly cbRoom bytes, the padding making up the rest.
    // HRESULT_FROM_WIN32(ERROR_INSUFFICIENT_BUFFER) with *pTag untouched when
    // the header and frames need more than cbRoom.
    static HRESULT BuildInto(const CAudioCommentSet &comments, const char *pszLanguage,
                             DWORD cbRoom, std::vector<BYTE> *pTag);

    // True when some comment has text (the tag then carries more than the
    // writer's frame).
    static bool HasText(const CAudioCommentSet &comments);

private:
    // The frames alone; may throw std::bad_alloc.
    static std::vector<BYTE> Frames(const CAudioCommentSet &comments, const char *pszLanguage);
};
