// Builds the 128-byte ID3v1 trailer of MP3 output from the comments store.
#pragma once

#include <windows.h>

#include "NorvAudioWriter.h"

// The genre names; the index of a name is its genre number in the tag.
extern const char *const g_GenreNames[126];

// Turns the comments "title", "artist", "album", "year", "comment", "track"
// and "genre" into an ID3v1.0 or ID3v1.1 tag. It reads the store only through
// its interface, one call per field, so each call takes the store's lock on
// its own and the caller may hold its own lock meanwhile. Missing or
// malformed comments give defaults: empty texts, year 1901 (or, when asked,
// four zero bytes), genre 255.
class CId3v1TagBuilder {
public:
    // Builds a tag into pTag (128 bytes): S_OK. S_FALSE with pTag untouched
    // when the store holds no entry, cannot count them, or a pointer is NULL.
    // bUnknownYearAsZeros: a year below 1900 (or none) is four zero bytes
    // rather than 1901.
    static HRESULT Build(IDSFCommonAudioComments *pComments, BYTE *pTag,
                         bool bUnknownYearAsZeros = false);
};
