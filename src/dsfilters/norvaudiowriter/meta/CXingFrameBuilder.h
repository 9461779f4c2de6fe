// CXingFrameBuilder: the Info (constant bit rate) or Xing (variable bit rate)
// frame in front of an MPEG audio layer III stream.
#pragma once

#include <windows.h>

#include <vector>

#include "dsfilters/norvaudiowriter/meta/CMpegAudioFrameHeader.h"

// A frame that decoders skip as silence and that readers take the stream's
// length and a seek table from. Its header is the stream's first header
// (version, sample rate, channel mode, flags) without CRC protection or
// padding. After the header and a zero side-information block (32 or 17
// bytes for MPEG-1, 17 or 9 for the lower rates, stereo or mono) come "Info"
// or "Xing", the flags and, big-endian, the frame count (the audio frames,
// this one not included), the byte count (this frame included) and, in the
// full form, 100 seek-table entries (flags 7); the rest of the frame is zero.
// The frame keeps the first frame's bit rate, since readers that estimate
// the length from the first header (rather than from the counts) take it
// from this frame: where that frame is too short for the seek table it holds
// the short form, flags 3 (frames and bytes, no table). Only a frame too
// short even for that (8 kbit/s MPEG-2 at 22.05 and 24 kHz) goes to the lowest
// bit rate that holds the full form.
class CXingFrameBuilder {
public:
    // The header of the frame to reserve for a stream that starts with
    // first; false when the stream is not layer III (the side-information
    // layout the readers look behind is layer III's).
    static bool Plan(const CMpegAudioFrameHeader &first, CMpegAudioFrameHeader *pFrameHeader);
    // The frame for a planned header: FrameLength() bytes. pToc: 100
    // entries, NULL for a table of zeros; left out in the short form.
    // E_OUTOFMEMORY.
    static HRESULT Build(const CMpegAudioFrameHeader &frameHeader, bool bVariableBitrate,
                         DWORD frames, DWORD bytes, const BYTE *pToc, std::vector<BYTE> *pFrame);
    // The same frame with "Info" and the flags 0: no counts and no table,
    // which readers take as "look at the stream itself". It holds the place
    // while the counts are not known, or when the stream stopped being one.
    static HRESULT BuildEmpty(const CMpegAudioFrameHeader &frameHeader, std::vector<BYTE> *pFrame);
    // Where "Info" or "Xing" starts in the frame.
    static DWORD TagOffset(const CMpegAudioFrameHeader &frameHeader);

    // Whether a frame with this header has room for the seek table.
    static bool HasToc(const CMpegAudioFrameHeader &frameHeader);

    static const DWORD kFlags = 0x7;      // frames, bytes and seek table present
    static const DWORD kShortFlags = 0x3; // frames and bytes
    static const DWORD kFieldsSize = 4 + 4 + 4 + 4 + 100;
    static const DWORD kShortFieldsSize = 4 + 4 + 4 + 4;

private:
    // A frame of frameHeader's length: the header, the four-letter id and zeros.
    static HRESULT Frame(const CMpegAudioFrameHeader &frameHeader, const char *pszId,
                         std::vector<BYTE> *pFrame);
};
