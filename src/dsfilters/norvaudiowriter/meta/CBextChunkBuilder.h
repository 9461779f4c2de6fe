// Builds the broadcast audio extension chunk ("bext", version 1) that WAV and
// RF64 output carry in front of "fmt ".
#pragma once

#include <windows.h>

#include <string>
#include <vector>

class CBaseCommonAudioComments;

// The chunk is the fixed 602-byte block of the broadcast extension followed
// by the coding history:
//
//   Description          256  from the comment "comment"
//   Originator            32  from the comment "originator"
//   OriginatorReference   32  from the comment "originator_reference"
//   OriginationDate       10  "yyyy-mm-dd", local time at the first sample
//   OriginationTime        8  "hh:mm:ss", the same instant to the second
//   TimeReference          8  samples since local midnight at the first
//                             sample, low 32 bits first
//   Version                2  1
//   UMID                  64  zero (none)
//   Reserved             190  zero: in version 1 this also covers the ten
//                             bytes that version 2 gives to loudness values
//   CodingHistory          n  one line "A=PCM,F=48000,W=24,M=stereo,T=...\r\n"
//
// A text field shorter than its room ends with a zero byte and is zero-filled;
// one that fills its room has no terminator, as the layout allows. The fields
// are ASCII: a character outside printable 7-bit ASCII (tab, CR and LF are
// kept) is written as '?', one '?' for a character beyond the BMP, and text
// longer than the room is cut at the room. Readers agree on no code page for
// these bytes, so a '?' is the one form every reader shows the same.
//
// When the coding history has an odd length a zero byte ends it inside the
// chunk, so the chunk size is even and no pad byte follows: the chunk sits in
// front of "fmt ", and a reader that skipped an odd chunk without its pad
// would lose the format. The size depends only on the coding history, so a
// chunk built again for the same format (other texts, another origin) has the
// same size and can be written over the first one in place.
class CBextChunkBuilder {
public:
    // Where the recording starts: the local date and time to the second and
    // the sample count since local midnight of that date.
    struct Origin {
        WORD wYear = 0, wMonth = 0, wDay = 0;
        WORD wHour = 0, wMinute = 0, wSecond = 0;
        ULONGLONG ullTimeReference = 0;
    };

    // Everything the chunk holds apart from the fixed parts.
    struct Fields {
        std::wstring description;
        std::wstring originator;
        std::wstring originatorReference;
        Origin origin;
        std::string codingHistory; // whole lines, each ending in "\r\n"
    };

    static const DWORD kFixedSize = 602; // the chunk's body before the history

    // The origin of a recording whose first sample arrived when the local
    // wall clock read stLocalNow, corrected by rtFirstSampleFromNow (100 ns
    // units; negative when the first sample lies before that reading, as with
    // a capture buffer delivered after it was filled). TimeReference is the
    // whole number of sample periods from local midnight to that instant.
    // E_INVALIDARG for a rate of 0; the system's error for a time it cannot
    // convert (an invalid date, one before 1601).
    static HRESULT OriginFromClock(const SYSTEMTIME &stLocalNow, LONGLONG rtFirstSampleFromNow,
                                   DWORD nSamplesPerSec, Origin *pOrigin);
    // The origin an application gives as a sample count since local midnight
    // of a date (from a time code, say); a count of a day or more moves the
    // date forward. Same failures.
    static HRESULT OriginFromTimeReference(WORD wYear, WORD wMonth, WORD wDay,
                                           ULONGLONG ullSamplesSinceMidnight, DWORD nSamplesPerSec,
                                           Origin *pOrigin);

    // The coding history line of a PCM or IEEE float format (plain, or
    // WAVE_FORMAT_EXTENSIBLE with either subformat; W is the valid bits of an
    // extensible one). For any other format the history is empty and the
    // answer S_FALSE. E_INVALIDARG for a block too short for its tag.
    static HRESULT CodingHistoryFor(const WAVEFORMATEX *pwfx, ULONG cbFormat,
                                    std::string *pHistory);

    // Description, originator and originator reference from the store, each
    // field empty where the store has no such comment. E_OUTOFMEMORY.
    static HRESULT ReadComments(CBaseCommonAudioComments *pStore, Fields *pFields);

    // The whole chunk: "bext", its size, the body. pbLossy (may be NULL) says
    // whether a text field lost characters ('?' or cut). E_OUTOFMEMORY.
    static HRESULT Build(const Fields &fields, std::vector<BYTE> *pChunk, bool *pbLossy = nullptr);
};
