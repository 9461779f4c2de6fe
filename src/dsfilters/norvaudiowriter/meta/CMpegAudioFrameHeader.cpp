// CMpegAudioFrameHeader: the four-byte header of an MPEG audio frame.
#include "dsfilters/norvaudiowriter/meta/CMpegAudioFrameHeader.h"

namespace {

// Bit rates in kbit/s by index 0 to 14 (0 is free format, 15 is invalid).
const WORD kBitratesV1[3][15] = {
    {0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448}, // layer I
    {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384},    // layer II
    {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320},     // layer III
};
// MPEG-2 and MPEG-2.5 (the low sampling frequencies).
const WORD kBitratesV2[3][15] = {
    {0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256}, // layer I
    {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160},      // layer II
    {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160},      // layer III
};
const DWORD kSampleRatesV1[3] = {44100, 48000, 32000};

} // namespace

bool CMpegAudioFrameHeader::Parse(const BYTE *p) {
    if (p[0] != 0xFF || (p[1] & 0xE0) != 0xE0)
        return false;
    const int version = (p[1] >> 3) & 3;
    const int layerBits = (p[1] >> 1) & 3;
    const int bitrateIndex = p[2] >> 4;
    const int sampleRateIndex = (p[2] >> 2) & 3;
    const int emphasis = p[3] & 3;
    // Version 1 and layer 0 are reserved; bit rate 0 is free format, 15 is
    // invalid; sample rate 3 and emphasis 2 are reserved.
    if (version == 1 || layerBits == 0 || bitrateIndex == 0 || bitrateIndex == 15 ||
        sampleRateIndex == 3 || emphasis == 2)
        return false;
    m_Version = version;
    m_Layer = 4 - layerBits;
    m_bProtected = (p[1] & 1) == 0;
    m_BitrateIndex = bitrateIndex;
    m_SampleRateIndex = sampleRateIndex;
    m_bPadded = (p[2] & 2) != 0;
    m_bPrivate = (p[2] & 1) != 0;
    m_ChannelMode = p[3] >> 6;
    m_ModeExtension = (p[3] >> 4) & 3;
    m_bCopyright = (p[3] & 8) != 0;
    m_bOriginal = (p[3] & 4) != 0;
    m_Emphasis = emphasis;
    return true;
}

void CMpegAudioFrameHeader::Write(BYTE *p) const {
    p[0] = 0xFF;
    p[1] =
        static_cast<BYTE>(0xE0 | (m_Version << 3) | ((4 - m_Layer) << 1) | (m_bProtected ? 0 : 1));
    p[2] = static_cast<BYTE>((m_BitrateIndex << 4) | (m_SampleRateIndex << 2) |
                             (m_bPadded ? 2 : 0) | (m_bPrivate ? 1 : 0));
    p[3] = static_cast<BYTE>((m_ChannelMode << 6) | (m_ModeExtension << 4) |
                             (m_bCopyright ? 8 : 0) | (m_bOriginal ? 4 : 0) | m_Emphasis);
}

DWORD CMpegAudioFrameHeader::Bitrate() const {
    if (m_Layer < 1 || m_Layer > 3 || m_BitrateIndex < 1 || m_BitrateIndex > 14)
        return 0;
    const WORD(*table)[15] = m_Version == Mpeg1 ? kBitratesV1 : kBitratesV2;
    return static_cast<DWORD>(table[m_Layer - 1][m_BitrateIndex]) * 1000;
}

DWORD CMpegAudioFrameHeader::SampleRate() const {
    if (m_SampleRateIndex > 2)
        return 0;
    const DWORD rate = kSampleRatesV1[m_SampleRateIndex];
    return m_Version == Mpeg1 ? rate : m_Version == Mpeg2 ? rate / 2 : rate / 4;
}

DWORD CMpegAudioFrameHeader::SamplesPerFrame() const {
    if (m_Layer == 1)
        return 384;
    if (m_Layer == 3 && m_Version != Mpeg1)
        return 576;
    return 1152;
}

DWORD CMpegAudioFrameHeader::FrameLength() const {
    const DWORD rate = SampleRate();
    if (rate == 0)
        return 0;
    const DWORD padding = m_bPadded ? 1 : 0;
    if (m_Layer == 1)
        return (12 * Bitrate() / rate + padding) * 4;
    // Layer II, and layer III of MPEG-1: 1152 samples of 8 bits; layer III
    // of the low rates has half as many samples per frame.
    const DWORD factor = (m_Layer == 3 && m_Version != Mpeg1) ? 72 : 144;
    return factor * Bitrate() / rate + padding;
}

bool CMpegAudioFrameHeader::SameStream(const CMpegAudioFrameHeader &other) const {
    return m_Version == other.m_Version && m_Layer == other.m_Layer &&
           m_SampleRateIndex == other.m_SampleRateIndex;
}
