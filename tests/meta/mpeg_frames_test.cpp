// MPEG audio frame headers, the stream scanner that follows them across
// sample boundaries, and the Info/Xing frame built from them.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "dsfilters/norvaudiowriter/meta/CMpegAudioFrameHeader.h"
#include "dsfilters/norvaudiowriter/meta/CMpegAudioStreamScanner.h"
#include "dsfilters/norvaudiowriter/meta/CXingFrameBuilder.h"

namespace {

typedef std::vector<BYTE> Bytes;

struct HeaderCase {
    const char *name;
    BYTE bytes[4];
    int version; // 1, 2 or 25
    int layer;
    DWORD bitrate;
    DWORD sampleRate;
    bool bPadded;
    DWORD frameLength;
    DWORD samples;
};

const HeaderCase kHeaders[] = {
    {"Mpeg1Layer3", {0xFF, 0xFB, 0x90, 0x64}, 1, 3, 128000, 44100, false, 417, 1152},
    {"Mpeg1Layer3Padded", {0xFF, 0xFB, 0x92, 0x64}, 1, 3, 128000, 44100, true, 418, 1152},
    {"Mpeg1Layer3Crc", {0xFF, 0xFA, 0x10, 0xC4}, 1, 3, 32000, 44100, false, 104, 1152},
    {"Mpeg2Layer3", {0xFF, 0xF3, 0x88, 0xC4}, 2, 3, 64000, 16000, false, 288, 576},
    {"Mpeg25Layer3", {0xFF, 0xE3, 0x58, 0x44}, 25, 3, 40000, 8000, false, 360, 576},
    {"Mpeg1Layer2", {0xFF, 0xFD, 0xA4, 0x04}, 1, 2, 192000, 48000, false, 576, 1152},
    {"Mpeg1Layer1Padded", {0xFF, 0xFF, 0x92, 0x04}, 1, 1, 288000, 44100, true, 316, 384},
};

TEST(MpegFrameHeaderTest, ReadsEachField) {
    for (const HeaderCase &c : kHeaders) {
        CMpegAudioFrameHeader header;
        ASSERT_TRUE(header.Parse(c.bytes)) << c.name;
        const int version = header.GetVersion() == CMpegAudioFrameHeader::Mpeg1   ? 1
                            : header.GetVersion() == CMpegAudioFrameHeader::Mpeg2 ? 2
                                                                                  : 25;
        EXPECT_EQ(c.version, version) << c.name;
        EXPECT_EQ(c.layer, header.Layer()) << c.name;
        EXPECT_EQ(c.bitrate, header.Bitrate()) << c.name;
        EXPECT_EQ(c.sampleRate, header.SampleRate()) << c.name;
        EXPECT_EQ(c.bPadded, header.Padded()) << c.name;
        EXPECT_EQ(c.frameLength, header.FrameLength()) << c.name;
        EXPECT_EQ(c.samples, header.SamplesPerFrame()) << c.name;
        BYTE written[4];
        header.Write(written);
        EXPECT_TRUE(std::equal(written, written + 4, c.bytes)) << c.name;
    }
}

TEST(MpegFrameHeaderTest, RefusesWhatHasNoKnownLength) {
    const BYTE bad[][4] = {
        {0xFE, 0xFB, 0x90, 0x64}, // no sync
        {0xFF, 0xDB, 0x90, 0x64}, // sync bits incomplete
        {0xFF, 0xEB, 0x90, 0x64}, // reserved version
        {0xFF, 0xF9, 0x90, 0x64}, // reserved layer
        {0xFF, 0xFB, 0x00, 0x64}, // free format
        {0xFF, 0xFB, 0xF0, 0x64}, // bit rate 15
        {0xFF, 0xFB, 0x9C, 0x64}, // reserved sample rate
        {0xFF, 0xFB, 0x90, 0x66}, // reserved emphasis
    };
    for (const auto &bytes : bad) {
        CMpegAudioFrameHeader header;
        EXPECT_FALSE(header.Parse(bytes)) << std::hex << int(bytes[1]) << " " << int(bytes[2]);
    }
}

// Frames of MPEG-1 layer III at 44100 Hz, stereo, at the given bit-rate
// indexes; the bodies are a pattern that is never a header where one is
// expected (the scanner must skip them by length).
Bytes Stream(const std::vector<int> &indexes) {
    Bytes out;
    for (int index : indexes) {
        BYTE h[4] = {0xFF, 0xFB, static_cast<BYTE>(index << 4), 0x64};
        CMpegAudioFrameHeader header;
        EXPECT_TRUE(header.Parse(h));
        out.insert(out.end(), h, h + 4);
        for (DWORD i = 4; i < header.FrameLength(); i++)
            out.push_back(static_cast<BYTE>(i % 7 == 0 ? 0xFF : i));
    }
    return out;
}

void FeedInCuts(CMpegAudioStreamScanner &scanner, const Bytes &stream, size_t cut) {
    for (size_t at = 0; at < stream.size(); at += cut)
        scanner.Feed(stream.data() + at, std::min(cut, stream.size() - at));
}

TEST(MpegStreamScannerTest, CountsFramesHoweverTheBytesAreCut) {
    // 128, 160, 96 and 320 kbit/s frames: a variable bit rate.
    const Bytes stream = Stream({9, 10, 7, 14, 9, 9, 10, 7, 14, 9});
    // One byte at a time splits every header; 3 and 1000 split them unevenly.
    for (size_t cut : {size_t(1), size_t(3), size_t(417), size_t(1000), stream.size()}) {
        CMpegAudioStreamScanner scanner;
        FeedInCuts(scanner, stream, cut);
        EXPECT_TRUE(scanner.Started()) << cut;
        EXPECT_FALSE(scanner.Lost()) << cut;
        EXPECT_EQ(10u, scanner.Frames()) << cut;
        EXPECT_EQ(stream.size(), scanner.Bytes()) << cut;
        EXPECT_TRUE(scanner.VariableBitrate()) << cut;
        EXPECT_EQ(9, scanner.First().BitrateIndex()) << cut;
    }
    CMpegAudioStreamScanner cbr;
    FeedInCuts(cbr, Stream({9, 9, 9}), 5);
    EXPECT_FALSE(cbr.VariableBitrate());
    EXPECT_EQ(3u, cbr.Frames());
}

TEST(MpegStreamScannerTest, StopsCountingWhereTheStreamBreaks) {
    Bytes stream = Stream({9, 9, 9, 9});
    // Two stray bytes after the second frame.
    Bytes broken(stream.begin(), stream.begin() + 2 * 417);
    broken.push_back(0);
    broken.push_back(0);
    broken.insert(broken.end(), stream.begin() + 2 * 417, stream.end());
    CMpegAudioStreamScanner scanner;
    FeedInCuts(scanner, broken, 100);
    EXPECT_TRUE(scanner.Lost());
    EXPECT_EQ(2u, scanner.Frames());
    EXPECT_EQ(broken.size(), scanner.Bytes());

    // A frame of another sample rate (48000 Hz) is another stream.
    Bytes mixed = Stream({9, 9});
    const BYTE other[4] = {0xFF, 0xFB, 0x94, 0x64};
    mixed.insert(mixed.end(), other, other + 4);
    mixed.resize(mixed.size() + 400, 0);
    CMpegAudioStreamScanner second;
    second.Feed(mixed.data(), mixed.size());
    EXPECT_TRUE(second.Lost());
    EXPECT_EQ(2u, second.Frames());

    // Not MPEG audio at all: never started.
    const Bytes pcm(4096, 0x10);
    CMpegAudioStreamScanner third;
    third.Feed(pcm.data(), pcm.size());
    EXPECT_FALSE(third.Started());
    EXPECT_TRUE(third.Lost());

    // A cut-off last frame is not counted.
    CMpegAudioStreamScanner fourth;
    fourth.Feed(stream.data(), stream.size() - 10);
    EXPECT_FALSE(fourth.Lost());
    EXPECT_EQ(3u, fourth.Frames());
}

TEST(MpegStreamScannerTest, SeekTableSharesOf256) {
    // 100 frames of 417 bytes behind a 417-byte Info frame: entry i is frame
    // i, at (i + 1) * 417 of 101 * 417 bytes.
    CMpegAudioStreamScanner scanner;
    FeedInCuts(scanner, Stream(std::vector<int>(100, 9)), 333);
    BYTE toc[100];
    scanner.BuildToc(417, toc);
    EXPECT_EQ(2, toc[0]);
    EXPECT_EQ(129, toc[50]);
    EXPECT_EQ(253, toc[99]);
    EXPECT_TRUE(std::is_sorted(toc, toc + 100));

    // 20000 frames of 104 bytes: the scanner keeps every eighth offset by
    // then, and entry i (frame 200 * i, offset 20800 * i of 2080000) is
    // still exact: 2.56 * i rounded down.
    CMpegAudioStreamScanner longer;
    const Bytes frames = Stream(std::vector<int>(20000, 1));
    FeedInCuts(longer, frames, 4096);
    ASSERT_EQ(20000u, longer.Frames());
    longer.BuildToc(0, toc);
    EXPECT_EQ(0, toc[0]);
    EXPECT_EQ(2, toc[1]);
    EXPECT_EQ(128, toc[50]);
    EXPECT_EQ(253, toc[99]);
}

Bytes Be32(DWORD v) {
    return {BYTE(v >> 24), BYTE(v >> 16), BYTE(v >> 8), BYTE(v)};
}

TEST(XingFrameTest, InfoFrameOfAConstantBitRateStream) {
    CMpegAudioFrameHeader first, planned;
    const BYTE h[4] = {0xFF, 0xFB, 0x90, 0x64};
    ASSERT_TRUE(first.Parse(h));
    ASSERT_TRUE(CXingFrameBuilder::Plan(first, &planned));
    BYTE toc[100];
    for (int i = 0; i < 100; i++)
        toc[i] = static_cast<BYTE>(i * 2);
    Bytes frame;
    ASSERT_EQ(S_OK, CXingFrameBuilder::Build(planned, false, 38, 16000, toc, &frame));
    ASSERT_EQ(417u, frame.size());
    Bytes expected = {0xFF, 0xFB, 0x90, 0x64};
    expected.resize(36, 0); // MPEG-1 stereo side information
    for (BYTE b : {'I', 'n', 'f', 'o'})
        expected.push_back(b);
    for (const Bytes &field : {Be32(7), Be32(38), Be32(16000)})
        expected.insert(expected.end(), field.begin(), field.end());
    expected.insert(expected.end(), toc, toc + 100);
    expected.resize(417, 0);
    EXPECT_EQ(expected, frame);
}

TEST(XingFrameTest, HeaderTakenFromTheFirstFrame) {
    struct Case {
        const char *name;
        BYTE first[4];
        BYTE planned[4]; // no CRC, no padding, the same bit rate
        DWORD length;
        DWORD tagAt;
        DWORD flags; // 7 with the seek table, 3 in the short form
    };
    const Case cases[] = {
        {"CrcPaddedStereo", {0xFF, 0xFA, 0x92, 0x64}, {0xFF, 0xFB, 0x90, 0x64}, 417, 36, 7},
        // A 32 kbit/s frame (104 bytes) has no room for the table: the short form.
        {"LowRateMono", {0xFF, 0xFB, 0x10, 0xC4}, {0xFF, 0xFB, 0x10, 0xC4}, 104, 21, 3},
        {"Mpeg2Mono", {0xFF, 0xF3, 0x88, 0xC4}, {0xFF, 0xF3, 0x88, 0xC4}, 288, 13, 7},
        {"Mpeg2Stereo", {0xFF, 0xF3, 0x84, 0x44}, {0xFF, 0xF3, 0x84, 0x44}, 192, 21, 7},
    };
    for (const Case &c : cases) {
        CMpegAudioFrameHeader first, planned;
        ASSERT_TRUE(first.Parse(c.first)) << c.name;
        ASSERT_TRUE(CXingFrameBuilder::Plan(first, &planned)) << c.name;
        Bytes frame;
        ASSERT_EQ(S_OK, CXingFrameBuilder::Build(planned, true, 1, 2, nullptr, &frame)) << c.name;
        ASSERT_EQ(c.length, frame.size()) << c.name;
        EXPECT_EQ(Bytes(c.planned, c.planned + 4), Bytes(frame.begin(), frame.begin() + 4))
            << c.name;
        EXPECT_EQ(Bytes(c.tagAt - 4, 0), Bytes(frame.begin() + 4, frame.begin() + c.tagAt))
            << c.name;
        EXPECT_EQ(Bytes({'X', 'i', 'n', 'g'}),
                  Bytes(frame.begin() + c.tagAt, frame.begin() + c.tagAt + 4))
            << c.name;
        EXPECT_EQ(Be32(c.flags), Bytes(frame.begin() + c.tagAt + 4, frame.begin() + c.tagAt + 8))
            << c.name;
    }
}

TEST(XingFrameTest, LowestRatesKeepTheirBitRateWithTheShortForm) {
    // MPEG-2.5 layer III, no CRC: 8 kbit/s at 8000 Hz mono is 72 bytes,
    // 16 kbit/s at 11025 Hz joint stereo 104; neither holds the seek table
    // (13 + 116, 21 + 116 bytes), both hold the counts. 16 kbit/s at 8000 Hz
    // mono (144 bytes) holds the full form.
    struct Case {
        const char *name;
        BYTE header[4];
        DWORD length;
        DWORD tagAt;
        bool bFull;
    };
    const Case cases[] = {
        {"8k8000Mono", {0xFF, 0xE3, 0x18, 0xC4}, 72, 13, false},
        {"16k11025Stereo", {0xFF, 0xE3, 0x20, 0x44}, 104, 21, false},
        {"16k8000Mono", {0xFF, 0xE3, 0x28, 0xC4}, 144, 13, true},
    };
    BYTE toc[100];
    for (int i = 0; i < 100; i++)
        toc[i] = static_cast<BYTE>(i + 1);
    for (const Case &c : cases) {
        CMpegAudioFrameHeader first, planned;
        ASSERT_TRUE(first.Parse(c.header)) << c.name;
        ASSERT_TRUE(CXingFrameBuilder::Plan(first, &planned)) << c.name;
        Bytes frame;
        ASSERT_EQ(S_OK, CXingFrameBuilder::Build(planned, false, 250, 18072, toc, &frame))
            << c.name;
        Bytes expected(c.header, c.header + 4);
        expected.resize(c.tagAt, 0);
        for (BYTE b : {'I', 'n', 'f', 'o'})
            expected.push_back(b);
        for (const Bytes &field : {Be32(c.bFull ? 7 : 3), Be32(250), Be32(18072)})
            expected.insert(expected.end(), field.begin(), field.end());
        if (c.bFull)
            expected.insert(expected.end(), toc, toc + 100);
        expected.resize(c.length, 0);
        EXPECT_EQ(expected, frame) << c.name;
        // The empty frame of the open has the same length and header.
        ASSERT_EQ(S_OK, CXingFrameBuilder::BuildEmpty(planned, &frame)) << c.name;
        EXPECT_EQ(c.length, frame.size()) << c.name;
        EXPECT_EQ(Bytes(c.header, c.header + 4), Bytes(frame.begin(), frame.begin() + 4)) << c.name;
    }
}

TEST(XingFrameTest, OnlyLayer3CarriesOne) {
    CMpegAudioFrameHeader first, planned;
    const BYTE layer2[4] = {0xFF, 0xFD, 0xA4, 0x04};
    ASSERT_TRUE(first.Parse(layer2));
    EXPECT_FALSE(CXingFrameBuilder::Plan(first, &planned));
}

} // namespace

namespace {

TEST(XingFrameTest, PlaceholderHasNoFields) {
    CMpegAudioFrameHeader first, planned;
    const BYTE h[4] = {0xFF, 0xFB, 0x90, 0x64};
    ASSERT_TRUE(first.Parse(h));
    ASSERT_TRUE(CXingFrameBuilder::Plan(first, &planned));
    Bytes frame;
    ASSERT_EQ(S_OK, CXingFrameBuilder::BuildEmpty(planned, &frame));
    Bytes expected = {0xFF, 0xFB, 0x90, 0x64};
    expected.resize(36, 0);
    for (BYTE b : {'I', 'n', 'f', 'o'})
        expected.push_back(b);
    expected.resize(417, 0); // flags 0: nothing follows
    EXPECT_EQ(expected, frame);
}

} // namespace
