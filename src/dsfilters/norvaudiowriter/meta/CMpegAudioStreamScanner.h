// CMpegAudioStreamScanner: follows an MPEG audio stream frame by frame as its
// bytes arrive, however they are cut into samples.
#pragma once

#include <windows.h>

#include <vector>

#include "dsfilters/norvaudiowriter/meta/CMpegAudioFrameHeader.h"

// Reads each frame header where the previous frame ends, so frames are found
// by their own lengths, never by assuming that a sample starts with one; a
// header may arrive split across two samples. The stream is lost when a
// frame does not start where the previous one ended, or starts one of another
// version, layer or sample rate: counting stops there (the bytes are still
// counted). It keeps the offsets of frames at a stride that doubles as the
// stream grows, so the memory it takes stays bounded and the seek table of
// the Xing frame is exact to a fraction of a per cent.
class CMpegAudioStreamScanner {
public:
    CMpegAudioStreamScanner();

    void Reset();
    // Takes the next bytes of the stream.
    void Feed(const BYTE *p, size_t cb);

    // A first header has been read.
    bool Started() const { return m_bStarted; }
    // The stream stopped being a sequence of frames of one stream.
    bool Lost() const { return m_bLost; }
    const CMpegAudioFrameHeader &First() const { return m_First; }
    // Every byte fed.
    ULONGLONG Bytes() const { return m_cbFed; }
    // Frames that were complete when counting stopped or now.
    DWORD Frames() const { return m_Frames; }
    // Frames of more than one bit rate were seen.
    bool VariableBitrate() const { return m_bVariable; }
    // The 100 entries of a Xing seek table: entry i is the offset of the
    // frame at i per cent of the frames, as a share of 256 of the whole. The
    // offsets and the whole count cbLead bytes in front of the stream (the
    // Xing frame itself).
    void BuildToc(ULONGLONG cbLead, BYTE *pToc) const;

private:
    void Remember(ULONGLONG offset);

    static const size_t kMaxOffsets = 4096;

    bool m_bStarted;
    bool m_bLost;
    CMpegAudioFrameHeader m_First;
    BYTE m_Header[4];
    size_t m_cbHeader;       // bytes of the next header gathered so far
    ULONGLONG m_cbRemaining; // bytes of the current frame after its header still to come
    ULONGLONG m_cbFed;
    DWORD m_Frames;
    DWORD m_FramesSeen; // headers read, the current frame included
    bool m_bVariable;
    std::vector<ULONGLONG> m_Offsets; // of frames 0, stride, 2 * stride, ...
    DWORD m_Stride;
};
