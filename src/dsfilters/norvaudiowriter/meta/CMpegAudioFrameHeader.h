// CMpegAudioFrameHeader: the four-byte header of an MPEG audio frame.
#pragma once

#include <windows.h>

// One frame header of MPEG-1, MPEG-2 or MPEG-2.5 audio, layers I to III:
// 11 sync bits, version, layer, protection, bit rate, sample rate, padding,
// private bit, channel mode, mode extension, copyright, original, emphasis.
// Free-format bit rates and the reserved values are refused, since the
// length of such a frame cannot be known from its header.
class CMpegAudioFrameHeader {
public:
    enum Version { Mpeg1 = 3, Mpeg2 = 2, Mpeg25 = 0 }; // the two version bits
    enum ChannelMode { Stereo = 0, JointStereo = 1, DualChannel = 2, Mono = 3 };

    // Reads four bytes; false when they are not a usable header.
    bool Parse(const BYTE *p);
    // The four bytes of this header (after Parse or a change below).
    void Write(BYTE *p) const;

    Version GetVersion() const { return static_cast<Version>(m_Version); }
    int Layer() const { return m_Layer; } // 1, 2 or 3
    bool Protected() const { return m_bProtected; }
    int BitrateIndex() const { return m_BitrateIndex; }
    DWORD Bitrate() const; // bits per second
    DWORD SampleRate() const;
    bool Padded() const { return m_bPadded; }
    ChannelMode GetChannelMode() const { return static_cast<ChannelMode>(m_ChannelMode); }
    DWORD SamplesPerFrame() const;
    // The whole frame, header included, in bytes.
    DWORD FrameLength() const;
    // The same stream: version, layer and sample rate agree (the bit rate
    // and the padding may change from frame to frame).
    bool SameStream(const CMpegAudioFrameHeader &other) const;

    // For building a frame of one's own from a stream's header.
    void SetBitrateIndex(int index) { m_BitrateIndex = index; }
    void SetPadded(bool bPadded) { m_bPadded = bPadded; }
    void SetProtected(bool bProtected) { m_bProtected = bProtected; }

private:
    int m_Version = 0;
    int m_Layer = 0;
    bool m_bProtected = false;
    int m_BitrateIndex = 0;
    int m_SampleRateIndex = 0;
    bool m_bPadded = false;
    bool m_bPrivate = false;
    int m_ChannelMode = 0;
    int m_ModeExtension = 0;
    bool m_bCopyright = false;
    bool m_bOriginal = false;
    int m_Emphasis = 0;
};
