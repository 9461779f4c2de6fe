// Builds the 128-byte ID3v1 trailer of MP3 output from the comments store.
#include "dsfilters/norvaudiowriter/CId3v1TagBuilder.h"

#include <climits>
#include <cstdio>
#include <cstring>

// The ID3v1 genre list (0 to 79) and its common extensions (80 to 125), kept
// exactly as tags have always carried them, "Psychadelic" included.
// clang-format off
const char *const g_GenreNames[126] = {
    // 0-9
    "Blues", "Classic Rock", "Country", "Dance", "Disco", "Funk", "Grunge", "Hip-Hop", "Jazz",
    "Metal",
    // 10-19
    "New Age", "Oldies", "Other", "Pop", "R&B", "Rap", "Reggae", "Rock", "Techno", "Industrial",
    // 20-29
    "Alternative", "Ska", "Death Metal", "Pranks", "Soundtrack", "Euro-Techno", "Ambient",
    "Trip-Hop", "Vocal", "Jazz+Funk",
    // 30-39
    "Fusion", "Trance", "Classical", "Instrumental", "Acid", "House", "Game", "Sound Clip",
    "Gospel", "Noise",
    // 40-49
    "AlternRock", "Bass", "Soul", "Punk", "Space", "Meditative", "Instrumental Pop",
    "Instrumental Rock", "Ethnic", "Gothic",
    // 50-59
    "Darkwave", "Techno-Industrial", "Electronic", "Pop-Folk", "Eurodance", "Dream",
    "Southern Rock", "Comedy", "Cult", "Gangsta",
    // 60-69
    "Top 40", "Christian Rap", "Pop/Funk", "Jungle", "Native American", "Cabaret", "New Wave",
    "Psychadelic", "Rave", "Showtunes",
    // 70-79
    "Trailer", "Lo-Fi", "Tribal", "Acid Punk", "Acid Jazz", "Polka", "Retro", "Musical",
    "Rock & Roll", "Hard Rock",
    // 80-89
    "Folk", "Folk-Rock", "National Folk", "Swing", "Fast Fusion", "Bebob", "Latin", "Revival",
    "Celtic", "Bluegrass",
    // 90-99
    "Avantgarde", "Gothic Rock", "Progressive Rock", "Psychedelic Rock", "Symphonic Rock",
    "Slow Rock", "Big Band", "Chorus", "Easy Listening", "Acoustic",
    // 100-109
    "Humour", "Speech", "Chanson", "Opera", "Chamber Music", "Sonata", "Symphony", "Booty Bass",
    "Primus", "Porn Groove",
    // 110-119
    "Satire", "Slow Jam", "Club", "Tango", "Samba", "Folklore", "Ballad", "Power Ballad",
    "Rhythmic Soul", "Freestyle",
    // 120-125
    "Duet", "Punk Rock", "Drum Solo", "Acapella", "Euro-House", "Dance Hall",
};
// clang-format on

namespace {

const size_t kTagSize = 128;
const size_t kTextField = 30;
// GetComment cuts each value to 39 bytes and a zero.
const DWORD kReadBuffer = 40;
const BYTE kNoGenre = 255;
const LONG kOutOfRangeTrack = 255;

enum Id3v1Layout { Layout10, Layout11 };

// The builder's work record: one per build.
struct Id3v1Fields {
    char title[kTextField + 1];
    char artist[kTextField + 1];
    char album[kTextField + 1];
    char comment[kTextField + 1];
    LONG year;
    LONG track;
    Id3v1Layout layout;
    BYTE genre;
};

// Reads a signed decimal number the way the C library's strtol does in the
// "C" locale with base 10: leading white space, an optional sign, then digits
// up to the first other character; no digits read as 0, and values beyond
// the 32-bit range saturate at its ends.
LONG ReadDecimal(const char *psz) {
    while (*psz == ' ' || (*psz >= '\t' && *psz <= '\r')) {
        psz++;
    }
    bool negative = false;
    if (*psz == '+' || *psz == '-') {
        negative = (*psz == '-');
        psz++;
    }
    // Accumulate the magnitude and stop growing once it passes the range, so
    // arbitrarily long digit runs cannot overflow.
    const long long limit = negative ? -static_cast<long long>(LONG_MIN) : LONG_MAX;
    long long magnitude = 0;
    for (; *psz >= '0' && *psz <= '9'; psz++) {
        if (magnitude <= limit) {
            magnitude = magnitude * 10 + (*psz - '0');
        }
    }
    if (magnitude > limit) {
        magnitude = limit;
    }
    return static_cast<LONG>(negative ? -magnitude : magnitude);
}

// Reads one comment into a zeroed buffer, cut to 39 bytes. A missing key
// leaves the buffer empty, which each field step reads as its default, so
// GetComment's answer is not needed.
void ReadComment(IDSFCommonAudioComments *pComments, const char *pszKey,
                 char (&text)[kReadBuffer]) {
    memset(text, 0, sizeof(text));
    pComments->GetComment(pszKey, text, kReadBuffer);
    text[kReadBuffer - 1] = '\0';
}

void ReadText(const char *psz, char *pField) {
    memset(pField, 0, kTextField + 1);
    size_t cb = strlen(psz);
    if (cb > kTextField) {
        cb = kTextField;
    }
    memcpy(pField, psz, cb);
}

// 0 stands for "no year" when the caller asked for zeros.
LONG ReadYear(const char *psz, bool bUnknownAsZero) {
    const LONG year = ReadDecimal(psz);
    if (year >= 1900)
        return year;
    return bUnknownAsZero ? 0 : 1901;
}

void ReadTrack(const char *psz, LONG *pTrack, Id3v1Layout *pLayout) {
    const LONG n = ReadDecimal(psz);
    if (n == -1) {
        // -1 means "no track number": the comment gets all 30 bytes.
        *pTrack = 0;
        *pLayout = Layout10;
    } else if (n >= 0 && n <= 255) {
        *pTrack = n;
        *pLayout = Layout11;
    } else {
        *pTrack = kOutOfRangeTrack;
        *pLayout = Layout11;
    }
}

bool EqualsIgnoringAsciiCase(const char *pszA, const char *pszB) {
    for (;; pszA++, pszB++) {
        char a = *pszA;
        char b = *pszB;
        if (a >= 'A' && a <= 'Z')
            a = static_cast<char>(a - 'A' + 'a');
        if (b >= 'A' && b <= 'Z')
            b = static_cast<char>(b - 'A' + 'a');
        if (a != b) {
            return false;
        }
        if (a == '\0') {
            return true;
        }
    }
}

BYTE ReadGenre(const char *psz) {
    if (strlen(psz) < 2) {
        return kNoGenre;
    }
    for (size_t i = 0; i < sizeof(g_GenreNames) / sizeof(g_GenreNames[0]); i++) {
        if (EqualsIgnoringAsciiCase(psz, g_GenreNames[i])) {
            return static_cast<BYTE>(i);
        }
    }
    return kNoGenre;
}

// Copies a text field with its trailing spaces dropped; the tag is already
// zero, so the bytes after the kept text stay 0.
void PutText(BYTE *pDest, const char *pField) {
    size_t cb = strlen(pField);
    while (cb > 0 && pField[cb - 1] == ' ') {
        cb--;
    }
    memcpy(pDest, pField, cb);
}

void Assemble(const Id3v1Fields &fields, BYTE *pTag) {
    memcpy(pTag, "TAG", 3);
    PutText(pTag + 3, fields.title);
    PutText(pTag + 33, fields.artist);
    PutText(pTag + 63, fields.album);
    // The year is at least 1900, so it has four digits or more; a longer
    // one keeps its first four.
    // Year 0 (no year, zeros asked for) leaves the four bytes zero.
    if (fields.year != 0) {
        char year[16];
        snprintf(year, sizeof(year), "%ld", static_cast<long>(fields.year));
        memcpy(pTag + 93, year, 4);
    }
    PutText(pTag + 97, fields.comment);
    if (fields.layout == Layout11) {
        pTag[125] = 0;
        pTag[126] = static_cast<BYTE>(fields.track);
    }
    pTag[127] = fields.genre;
}

} // namespace

HRESULT CId3v1TagBuilder::Build(IDSFCommonAudioComments *pComments, BYTE *pTag,
                                bool bUnknownYearAsZeros) {
    if (pComments == NULL || pTag == NULL) {
        return S_FALSE;
    }
    DWORD count = 0;
    if (FAILED(pComments->GetCommentCount(&count)) || count == 0) {
        return S_FALSE;
    }
    memset(pTag, 0, kTagSize);

    char text[kReadBuffer];
    Id3v1Fields fields;
    ReadComment(pComments, "title", text);
    ReadText(text, fields.title);
    ReadComment(pComments, "artist", text);
    ReadText(text, fields.artist);
    ReadComment(pComments, "album", text);
    ReadText(text, fields.album);
    ReadComment(pComments, "year", text);
    fields.year = ReadYear(text, bUnknownYearAsZeros);
    ReadComment(pComments, "comment", text);
    ReadText(text, fields.comment);
    ReadComment(pComments, "track", text);
    ReadTrack(text, &fields.track, &fields.layout);
    ReadComment(pComments, "genre", text);
    fields.genre = ReadGenre(text);

    Assemble(fields, pTag);
    return S_OK;
}
