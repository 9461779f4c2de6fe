// The formats with their metadata, written into the in-memory byte sink:
// the ID3v2.3 tag and its rewrite in place, the Info/Xing frame reserved and
// filled, the ID3v1 option, and the LIST/INFO chunk behind WAV and RF64 data.
#include <gtest/gtest.h>

#include "CManualClock.h"
#include "CTestAudioStores.h"
#include "CTestBytes.h"
#include "common/fileio/CMemoryByteSink.h"
#include "dsfilters/norvaudiowriter/formats/CInfoRf64Format.h"
#include "dsfilters/norvaudiowriter/formats/CInfoWavFormat.h"
#include "dsfilters/norvaudiowriter/formats/CMp3Trailer.h"
#include "dsfilters/norvaudiowriter/formats/CTaggedMp3Format.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

typedef std::vector<BYTE> Bytes;
constexpr auto &Text = CTestBytes::Text;
constexpr auto &Cat = CTestBytes::Cat;

// The success code of a finish that kept the ID3v2 tag of the open, written out.
const HRESULT kId3v2Kept = static_cast<HRESULT>(0x00040201L);

Bytes Sub(const Bytes &b, size_t at, size_t cb) {
    return at + cb <= b.size() ? Bytes(b.begin() + at, b.begin() + at + cb) : Bytes();
}
DWORD Be32(const Bytes &b, size_t at) {
    return (static_cast<DWORD>(b[at]) << 24) | (b[at + 1] << 16) | (b[at + 2] << 8) | b[at + 3];
}
DWORD Le32(const Bytes &b, size_t at) {
    return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<DWORD>(b[at + 3]) << 24);
}
// The ID3v2 tag size after its 10-byte header, from the syncsafe field.
DWORD Id3v2Body(const Bytes &b) {
    return (b[6] << 21) | (b[7] << 14) | (b[8] << 7) | b[9];
}

// MPEG-1 layer III frames at 44100 Hz, joint stereo, by bit-rate index
// (9: 128 kbit/s, 417 bytes; 10: 160 kbit/s, 522 bytes).
Bytes Frames(const std::vector<int> &indexes) {
    Bytes out;
    const DWORD lengths[15] = {0,   104, 130, 156, 182, 208, 261, 313,
                               365, 417, 522, 626, 731, 835, 1044};
    int k = 0;
    for (int index : indexes) {
        out.insert(out.end(), {0xFF, 0xFB, static_cast<BYTE>(index << 4), 0x64});
        for (DWORD i = 4; i < lengths[index]; i++)
            out.push_back(static_cast<BYTE>(1 + (i * 13 + k) % 251));
        k++;
    }
    return out;
}

class TaggedMp3 : public ::testing::Test {
protected:
    void SetUp() override { m_pStores = CTestAudioStores::Create(); }
    void TearDown() override { EXPECT_EQ(0u, m_pStores->Release()); }

    HRESULT Begin(CTaggedMp3Format &format) {
        const Bytes wfx(30, 0);
        return format.Begin(wfx.data(), static_cast<ULONG>(wfx.size()), &m_Sink, L"x.mp3");
    }
    // Writes a stream in pieces of cut bytes, which split frames and headers.
    void Write(CTaggedMp3Format &format, const Bytes &stream, size_t cut) {
        for (size_t at = 0; at < stream.size(); at += cut) {
            const ULONG n = static_cast<ULONG>(std::min(cut, stream.size() - at));
            ASSERT_EQ(S_OK, format.Write(stream.data() + at, n));
        }
    }

    CTestAudioStores *m_pStores = nullptr;
    CMp3Trailer m_Trailer;
    CMetadataOptions m_Options;
    CMemoryByteSink m_Sink;
};

TEST_F(TaggedMp3, NoOptionsIsTheStreamAndTheTrailer) {
    ASSERT_EQ(S_OK, m_pStores->SetComment("title", "Song"));
    CTaggedMp3Format format(&m_Trailer, m_pStores, &m_Options);
    ASSERT_EQ(S_OK, Begin(format));
    const Bytes stream = Frames({9, 9, 9});
    Write(format, stream, 1000);
    ASSERT_EQ(S_OK, format.Finish());
    const Bytes file = m_Sink.Bytes();
    ASSERT_EQ(stream.size() + 128, file.size());
    EXPECT_EQ(stream, Sub(file, 0, stream.size()));
    EXPECT_EQ(Text("TAGSong"), Sub(file, stream.size(), 7));
}

TEST_F(TaggedMp3, TagFrameStreamTrailer) {
    ASSERT_EQ(S_OK, m_pStores->SetWideComment(L"title", L"\u65e5\u672c"));
    ASSERT_EQ(S_OK, m_pStores->SetComment("artist", "Band"));
    m_Options.dwFlags = KAWRITER_META_ID3V2 | KAWRITER_META_XING;
    CTaggedMp3Format format(&m_Trailer, m_pStores, &m_Options);
    ASSERT_EQ(S_OK, Begin(format));
    // A constant bit rate: an Info frame.
    const Bytes stream = Frames(std::vector<int>(10, 9));
    Write(format, stream, 333);
    ASSERT_EQ(S_OK, format.Finish());
    const Bytes file = m_Sink.Bytes();

    // TIT2 (UTF-16: 1 + 2 + 4 bytes) and TPE1 (1 + 4), then 2048 of padding.
    ASSERT_GT(file.size(), 10u);
    EXPECT_EQ(Text("ID3\x03"), Sub(file, 0, 4));
    const size_t cbTag = 10 + Id3v2Body(file);
    EXPECT_EQ(10u + 17 + 15 + 2048, cbTag);
    EXPECT_EQ(Cat({Text("TIT2"), {0, 0, 0, 7, 0, 0, 1, 0xFF, 0xFE, 0xE5, 0x65, 0x2C, 0x67}}),
              Sub(file, 10, 17));
    EXPECT_EQ(Cat({Text("TPE1"), {0, 0, 0, 5, 0, 0, 0}, Text("Band")}), Sub(file, 27, 15));

    // The Info frame: the first frame's header, "Info" after 32 bytes of
    // side information, flags 7, 10 frames, 11 * 417 bytes.
    const Bytes info = Sub(file, cbTag, 417);
    ASSERT_EQ(417u, info.size());
    EXPECT_EQ(Bytes({0xFF, 0xFB, 0x90, 0x64}), Sub(info, 0, 4));
    EXPECT_EQ(Text("Info"), Sub(info, 36, 4));
    EXPECT_EQ(7u, Be32(info, 40));
    EXPECT_EQ(10u, Be32(info, 44));
    EXPECT_EQ(11u * 417, Be32(info, 48));
    // Seek table: frame i of 10 at (i + 1) * 417 of 11 * 417 bytes.
    EXPECT_EQ(23, info[52]);       // entry 0: 256 / 11
    EXPECT_EQ(139, info[52 + 50]); // entry 50: frame 5, 6 * 256 / 11

    EXPECT_EQ(stream, Sub(file, cbTag + 417, stream.size()));
    ASSERT_EQ(cbTag + 417 + stream.size() + 128, file.size());
    EXPECT_EQ(Text("TAG??"), Sub(file, file.size() - 128, 5));
}

TEST_F(TaggedMp3, VariableBitRateGetsAXingFrame) {
    m_Options.dwFlags = KAWRITER_META_XING | KAWRITER_META_NO_ID3V1;
    ASSERT_EQ(S_OK, m_pStores->SetComment("title", "Song"));
    CTaggedMp3Format format(&m_Trailer, m_pStores, &m_Options);
    ASSERT_EQ(S_OK, Begin(format));
    const Bytes stream = Frames({9, 10, 9, 10});
    Write(format, stream, 1);
    ASSERT_EQ(S_OK, format.Finish());
    const Bytes file = m_Sink.Bytes();
    // No ID3v2 tag and no trailer: the frame, then the stream, nothing after.
    ASSERT_EQ(417 + stream.size(), file.size());
    EXPECT_EQ(Text("Xing"), Sub(file, 36, 4));
    EXPECT_EQ(4u, Be32(file, 44));
    EXPECT_EQ(417 + stream.size(), Be32(file, 48));
    EXPECT_EQ(stream, Sub(file, 417, stream.size()));
}

// The first bytes are held back until they show a confirmed header; a write
// that fails then takes none of its own bytes and loses none held before it.
TEST_F(TaggedMp3, FailedFirstWriteKeepsTheStreamWhole) {
    m_Options.dwFlags = KAWRITER_META_XING | KAWRITER_META_NO_ID3V1;
    CTaggedMp3Format format(&m_Trailer, m_pStores, &m_Options);
    ASSERT_EQ(S_OK, Begin(format));
    const Bytes stream = Frames({9, 10, 9});
    const Bytes a = Sub(stream, 0, 300), b = Sub(stream, 300, 400),
                c = Sub(stream, 700, stream.size() - 700);
    ASSERT_EQ(S_OK, format.Write(a.data(), 300)) << "held back";
    EXPECT_EQ(0u, m_Sink.Size());
    EXPECT_EQ(300u, format.DataBytes());
    // The frame goes in, the stream write stores 100 bytes and fails.
    m_Sink.FailWrite(1, ERROR_DISK_FULL, 100);
    EXPECT_EQ(HRESULT_FROM_WIN32(ERROR_DISK_FULL), format.Write(b.data(), 400));
    EXPECT_EQ(300u, format.DataBytes());
    ASSERT_EQ(S_OK, format.Write(b.data(), 400));
    ASSERT_EQ(S_OK, format.Write(c.data(), static_cast<ULONG>(c.size())));
    ASSERT_EQ(S_OK, format.Finish());
    const Bytes file = m_Sink.Bytes();
    ASSERT_EQ(417 + stream.size(), file.size());
    EXPECT_EQ(Text("Xing"), Sub(file, 36, 4));
    EXPECT_EQ(3u, Be32(file, 44));
    EXPECT_EQ(stream, Sub(file, 417, stream.size()));
}

TEST_F(TaggedMp3, RestFillsTheFrameAndTheNextWriteEmptiesIt) {
    m_Options.dwFlags = KAWRITER_META_XING;
    CTaggedMp3Format format(&m_Trailer, m_pStores, &m_Options);
    ASSERT_EQ(S_OK, Begin(format));
    // Before the counts are known the frame holds its place, flags 0.
    const Bytes first = Frames({9, 9});
    Write(format, first, 500);
    EXPECT_EQ(Text("Info"), Sub(m_Sink.Bytes(), 36, 4));
    EXPECT_EQ(0u, Be32(m_Sink.Bytes(), 40));
    ASSERT_EQ(S_OK, format.Rest());
    EXPECT_EQ(7u, Be32(m_Sink.Bytes(), 40));
    EXPECT_EQ(2u, Be32(m_Sink.Bytes(), 44));
    // Writing again empties it: a crash now must not leave a frame that
    // claims two frames of a longer stream.
    const Bytes second = Frames({9, 9, 9});
    Write(format, second, 100);
    EXPECT_EQ(0u, Be32(m_Sink.Bytes(), 40));
    EXPECT_EQ(Text("Info"), Sub(m_Sink.Bytes(), 36, 4));
    ASSERT_EQ(S_OK, format.Finish());
    const Bytes file = m_Sink.Bytes();
    EXPECT_EQ(5u, Be32(file, 44));
    EXPECT_EQ(Cat({first, second}), Sub(file, 417, first.size() + second.size()));
    EXPECT_EQ(417 + first.size() + second.size(), file.size()) << "no comments, no trailer";
}

TEST_F(TaggedMp3, StreamsWithoutFramesAreWrittenAsTheyCome) {
    m_Options.dwFlags = KAWRITER_META_XING;
    struct Row {
        const char *name;
        Bytes stream;
    } rows[] = {
        {"NotMpeg", Bytes(3000, 0x21)},
        // Layer II frames carry no Xing frame here.
        {"LayerII", Bytes({0xFF, 0xFD, 0xA4, 0x04})},
        // The second header disagrees with the first.
        {"NoSecondFrame", Cat({Frames({9}), Bytes(500, 0x33)})},
    };
    for (const Row &r : rows) {
        CMemoryByteSink sink;
        CTaggedMp3Format format(&m_Trailer, m_pStores, &m_Options);
        const Bytes wfx(30, 0);
        ASSERT_EQ(S_OK, format.Begin(wfx.data(), 30, &sink, L"x.mp3")) << r.name;
        ASSERT_EQ(S_OK, format.Write(r.stream.data(), static_cast<ULONG>(r.stream.size())));
        ASSERT_EQ(S_OK, format.Finish()) << r.name;
        EXPECT_EQ(r.stream, sink.Bytes()) << r.name;
    }
    // A stream that breaks after it began keeps the empty Info frame.
    CTaggedMp3Format format(&m_Trailer, m_pStores, &m_Options);
    ASSERT_EQ(S_OK, Begin(format));
    const Bytes broken = Cat({Frames({9, 9}), Bytes(7, 0), Frames({9})});
    Write(format, broken, 4096);
    ASSERT_EQ(S_OK, format.Finish());
    const Bytes file = m_Sink.Bytes();
    EXPECT_EQ(Text("Info"), Sub(file, 36, 4));
    EXPECT_EQ(0u, Be32(file, 40));
    EXPECT_EQ(broken, Sub(file, 417, broken.size()));
}

TEST_F(TaggedMp3, FinishRewritesTheTagInPlaceOrKeepsIt) {
    m_Options.dwFlags = KAWRITER_META_ID3V2;
    ASSERT_EQ(S_OK, m_pStores->SetComment("title", "Old"));
    CTaggedMp3Format format(&m_Trailer, m_pStores, &m_Options);
    const Bytes stream = Frames({9, 9});

    // A new title that fits the room: the tag is the new one, same length.
    ASSERT_EQ(S_OK, Begin(format));
    Write(format, stream, 417);
    ASSERT_EQ(S_OK, m_pStores->SetWideComment(L"title", std::wstring(1000, L'\u0416').c_str()));
    ASSERT_EQ(S_OK, format.Finish());
    Bytes file = m_Sink.Bytes();
    const size_t cbTag = 10 + 10 + 4 + 2048; // TIT2 "Old" and the padding
    ASSERT_EQ(cbTag, 10 + Id3v2Body(file));
    EXPECT_EQ(Cat({Text("TIT2"), {0, 0, 0x07, 0xD3, 0, 0, 1, 0xFF, 0xFE, 0x16, 0x04}}),
              Sub(file, 10, 15));
    EXPECT_EQ(stream, Sub(file, cbTag, stream.size())) << "the stream did not move";

    // One that does not: the tag of the open stays and the finish says so.
    m_Sink.Reopen();
    m_Sink.SeekTo(0);
    ASSERT_EQ(S_OK, m_pStores->SetComment("title", "Old"));
    ASSERT_EQ(S_OK, Begin(format));
    Write(format, stream, 417);
    ASSERT_EQ(S_OK, m_pStores->SetComment("title", std::string(3000, 'x').c_str()));
    EXPECT_EQ(kId3v2Kept, format.Finish());
    file = m_Sink.Bytes();
    ASSERT_EQ(cbTag, 10 + Id3v2Body(file));
    EXPECT_EQ(Cat({Text("TIT2"), {0, 0, 0, 4, 0, 0, 0}, Text("Old")}), Sub(file, 10, 14));
    EXPECT_EQ(stream, Sub(file, cbTag, stream.size()));
    EXPECT_EQ(Text("TAGxxx"), Sub(file, cbTag + stream.size(), 6)) << "the trailer follows";
    // The next output starts afresh.
    ASSERT_EQ(S_OK, m_pStores->SetComment("title", "Old"));
    m_Sink.Reopen();
    m_Sink.SeekTo(0);
    ASSERT_EQ(S_OK, Begin(format));
    EXPECT_EQ(S_OK, format.Finish());
}

TEST_F(TaggedMp3, NoCommentsAtTheOpenStillAValidTagThatLaterCommentsFill) {
    m_Options.dwFlags = KAWRITER_META_ID3V2;
    CTaggedMp3Format format(&m_Trailer, m_pStores, &m_Options);
    const Bytes stream = Frames({9, 9});
    ASSERT_EQ(S_OK, Begin(format));
    Write(format, stream, 417);
    // The tag of the open has one frame, the writer's TSSE, and the room.
    Bytes file = m_Sink.Bytes();
    const size_t cbTag = 10 + 10 + 16 + 2048;
    ASSERT_EQ(cbTag, 10 + Id3v2Body(file));
    EXPECT_EQ(Cat({Text("TSSE"), {0, 0, 0, 16, 0, 0, 0}, Text("KA Audio Writer")}),
              Sub(file, 10, 26));
    EXPECT_EQ(Bytes(2048, 0), Sub(file, 36, 2048));
    // A title set while writing goes into the tag at the finish.
    ASSERT_EQ(S_OK, m_pStores->SetComment("title", "Late"));
    ASSERT_EQ(S_OK, format.Finish());
    file = m_Sink.Bytes();
    ASSERT_EQ(cbTag, 10 + Id3v2Body(file));
    EXPECT_EQ(Cat({Text("TIT2"), {0, 0, 0, 5, 0, 0, 0}, Text("Late"), Bytes(20, 0)}),
              Sub(file, 10, 35));
    EXPECT_EQ(stream, Sub(file, cbTag, stream.size()));
    EXPECT_EQ(KAWRITER_WROTE_ID3V2 | KAWRITER_WROTE_ID3V1, format.WrittenParts());
}

TEST_F(TaggedMp3, Id3v1YearUnderTheOptionsIsZerosWhenUnknown) {
    // ID3v1 bytes 93 to 96, for each year text, without and with the ID3v2 option.
    struct Row {
        const char *year; // NULL: no year comment
        const char *plain;
        Bytes tagged;
    };
    const Row rows[] = {
        {nullptr, "1901", Bytes(4, 0)}, {"", "1901", Bytes(4, 0)},
        {"99", "1901", Bytes(4, 0)},    {"2024-05-01", "2024", Text("2024")},
        {"1999", "1999", Text("1999")},
    };
    const Bytes stream = Frames({9});
    for (const Row &row : rows) {
        for (DWORD flags : {0u, unsigned(KAWRITER_META_ID3V2),
                            unsigned(KAWRITER_META_ID3V2 | KAWRITER_META_XING)}) {
            SCOPED_TRACE(std::string(row.year ? row.year : "(none)") + " flags " +
                         std::to_string(flags));
            ASSERT_EQ(S_OK, m_pStores->ClearComments());
            ASSERT_EQ(S_OK, m_pStores->SetComment("title", "T"));
            if (row.year != nullptr) {
                ASSERT_EQ(S_OK, m_pStores->SetComment("year", row.year));
            }
            m_Options.dwFlags = flags;
            CMemoryByteSink sink;
            CTaggedMp3Format format(&m_Trailer, m_pStores, &m_Options);
            const Bytes wfx(30, 0);
            ASSERT_EQ(S_OK, format.Begin(wfx.data(), 30, &sink, L"x.mp3"));
            ASSERT_EQ(S_OK, format.Write(stream.data(), static_cast<ULONG>(stream.size())));
            ASSERT_EQ(S_OK, format.Finish());
            const Bytes file = sink.Bytes();
            ASSERT_GE(file.size(), 128u);
            const Bytes trailer = Sub(file, file.size() - 128, 128);
            EXPECT_EQ(Text("TAGT"), Sub(trailer, 0, 4));
            EXPECT_EQ(flags == 0 ? Text(row.plain) : row.tagged, Sub(trailer, 93, 4));
        }
    }
}

TEST_F(TaggedMp3, ReportSaysWhatTheFileCarries) {
    ASSERT_EQ(S_OK, m_pStores->SetComment("title", "Song"));
    const Bytes stream = Frames({9, 9, 9});
    struct Row {
        DWORD flags;
        Bytes stream;
        DWORD parts;
    };
    const Bytes layer2 = {0xFF, 0xFD, 0xA4, 0x04, 1, 2, 3, 4};
    const Row rows[] = {
        {0, stream, KAWRITER_WROTE_ID3V1},
        {KAWRITER_META_ID3V2 | KAWRITER_META_XING, stream,
         KAWRITER_WROTE_ID3V2 | KAWRITER_WROTE_XING | KAWRITER_WROTE_ID3V1},
        {KAWRITER_META_ID3V2 | KAWRITER_META_XING | KAWRITER_META_NO_ID3V1, stream,
         KAWRITER_WROTE_ID3V2 | KAWRITER_WROTE_XING},
        // Not layer III: no frame, whatever was asked.
        {KAWRITER_META_XING | KAWRITER_META_NO_ID3V1, layer2, 0},
    };
    CTaggedMp3Format format(&m_Trailer, m_pStores, &m_Options);
    for (const Row &row : rows) {
        SCOPED_TRACE(row.flags);
        m_Options.dwFlags = row.flags;
        m_Sink.Reopen();
        m_Sink.SeekTo(0);
        ASSERT_EQ(S_OK, Begin(format));
        Write(format, row.stream, 1000);
        ASSERT_EQ(S_OK, format.Finish());
        EXPECT_EQ(row.parts, format.WrittenParts()) << "after the finish";
        EXPECT_EQ(0u, format.InfoFields());
    }
}

// ---- LIST/INFO behind RIFF data ---------------------------------------------

Bytes Pcm(size_t cb) {
    Bytes b(cb);
    for (size_t i = 0; i < cb; i++)
        b[i] = static_cast<BYTE>(i * 7);
    return b;
}

// An 18-byte WAVEFORMATEX: PCM, channels, rate, bytes per second, block, bits.
Bytes Format(WORD channels, WORD bits) {
    const WORD block = static_cast<WORD>(channels * bits / 8);
    const DWORD rate = 44100, avg = rate * block;
    Bytes f(18, 0);
    f[0] = 1;
    f[2] = static_cast<BYTE>(channels);
    std::memcpy(&f[4], &rate, 4);
    std::memcpy(&f[8], &avg, 4);
    f[12] = static_cast<BYTE>(block);
    f[14] = static_cast<BYTE>(bits);
    return f;
}

const char kInfo[] = "LIST\x1C\0\0\0INFOINAM\x05\0\0\0Song\0\0IART\x02\0\0\0B\0";
const size_t kInfoSize = sizeof(kInfo) - 1; // 36

class InfoChunk : public ::testing::Test {
protected:
    void SetUp() override {
        m_pStores = CTestAudioStores::Create();
        ASSERT_EQ(S_OK, m_pStores->SetComment("title", "Song"));
        ASSERT_EQ(S_OK, m_pStores->SetComment("artist", "B"));
        m_Options.dwFlags = KAWRITER_META_RIFF_INFO;
    }
    void TearDown() override { EXPECT_EQ(0u, m_pStores->Release()); }

    CTestAudioStores *m_pStores = nullptr;
    CMetadataOptions m_Options;
    CMemoryByteSink m_Sink;
};

TEST_F(InfoChunk, AfterTheDataAtTheFinishOnly) {
    CManualClock clock;
    CInfoWavFormat format(m_pStores, &m_Options, &clock);
    const Bytes fmt = Format(2, 16); // 176400 bytes a second
    ASSERT_EQ(S_OK, format.Begin(fmt.data(), 18, &m_Sink, L"x.wav"));
    const Bytes a = Pcm(180000), b = Pcm(2000);
    // A second of audio and 100 ms later the write refreshes the sizes, which
    // describe the data alone while the output is open.
    clock.Set(clock.NowMs() + 150);
    ASSERT_EQ(S_OK, format.Write(a.data(), 180000));
    Bytes file = m_Sink.Bytes();
    ASSERT_EQ(46u + 180000, file.size());
    EXPECT_EQ(180000u, Le32(file, 42)) << "the crash-safe refresh";
    EXPECT_EQ(46u + 180000 - 8, Le32(file, 4));
    ASSERT_EQ(S_OK, format.Rest());
    // After Stop: the data alone, sizes of the data alone.
    file = m_Sink.Bytes();
    ASSERT_EQ(46u + 180000, file.size());
    EXPECT_EQ(46u + 180000 - 8, Le32(file, 4));
    ASSERT_EQ(S_OK, format.Write(b.data(), 2000));
    ASSERT_EQ(S_OK, format.Finish());
    file = m_Sink.Bytes();
    ASSERT_EQ(46u + 182000 + kInfoSize, file.size());
    EXPECT_EQ(file.size() - 8, Le32(file, 4)) << "the RIFF size counts the list";
    EXPECT_EQ(182000u, Le32(file, 42)) << "the data size does not";
    EXPECT_EQ(Cat({a, b}), Sub(file, 46, 182000)) << "the audio is exactly the samples";
    EXPECT_EQ(Bytes(kInfo, kInfo + kInfoSize), Sub(file, 46 + 182000, kInfoSize));
}

TEST_F(InfoChunk, OddDataGetsThePadByteFirst) {
    CInfoWavFormat format(m_pStores, &m_Options);
    const Bytes fmt = Format(1, 8); // one byte per block: any length
    ASSERT_EQ(S_OK, format.Begin(fmt.data(), 18, &m_Sink, L"x.wav"));
    const Bytes a = Pcm(1001);
    ASSERT_EQ(S_OK, format.Write(a.data(), 1001));
    ASSERT_EQ(S_OK, format.Finish());
    const Bytes file = m_Sink.Bytes();
    ASSERT_EQ(46u + 1001 + 1 + kInfoSize, file.size());
    EXPECT_EQ(1001u, Le32(file, 42));
    EXPECT_EQ(file.size() - 8, Le32(file, 4));
    EXPECT_EQ(0, file[46 + 1001]);
    EXPECT_EQ(Bytes(kInfo, kInfo + kInfoSize), Sub(file, 46 + 1002, kInfoSize));
}

TEST_F(InfoChunk, NothingWithoutTheOptionOrWithoutText) {
    const Bytes fmt = Format(2, 16), a = Pcm(400);
    CMetadataOptions none;
    CInfoWavFormat plain(m_pStores, &none);
    ASSERT_EQ(S_OK, plain.Begin(fmt.data(), 18, &m_Sink, L"x.wav"));
    ASSERT_EQ(S_OK, plain.Write(a.data(), 400));
    ASSERT_EQ(S_OK, plain.Finish());
    EXPECT_EQ(446u, m_Sink.Bytes().size());

    ASSERT_EQ(S_OK, m_pStores->ClearComments());
    ASSERT_EQ(S_OK, m_pStores->SetComment("title", ""));
    CMemoryByteSink sink;
    CInfoWavFormat empty(m_pStores, &m_Options);
    ASSERT_EQ(S_OK, empty.Begin(fmt.data(), 18, &sink, L"x.wav"));
    ASSERT_EQ(S_OK, empty.Write(a.data(), 400));
    ASSERT_EQ(S_OK, empty.Finish());
    EXPECT_EQ(446u, sink.Bytes().size());
}

TEST_F(InfoChunk, Rf64CountsTheListToo) {
    CInfoRf64Format format(m_pStores, &m_Options);
    const Bytes fmt = Format(2, 16);
    ASSERT_EQ(S_OK, format.Begin(fmt.data(), 18, &m_Sink, L"x.wav"));
    const Bytes a = Pcm(4000);
    ASSERT_EQ(S_OK, format.Write(a.data(), 4000));
    ASSERT_EQ(S_OK, format.Finish());
    const Bytes file = m_Sink.Bytes();
    // 82-byte header: RIFF, WAVE, the 36-byte JUNK room, fmt, data.
    ASSERT_EQ(82u + 4000 + kInfoSize, file.size());
    EXPECT_EQ(file.size() - 8, Le32(file, 4));
    EXPECT_EQ(Bytes(kInfo, kInfo + kInfoSize), Sub(file, 82 + 4000, kInfoSize));
}

// ---- The id3 chunk beside LIST/INFO -------------------------------------------

// A title beyond the code page ("Пі 春"), an artist in it ("Café"), a date.
class Id3Chunk : public InfoChunk {
protected:
    void SetUp() override {
        InfoChunk::SetUp();
        ASSERT_EQ(S_OK, m_pStores->ClearComments());
        ASSERT_EQ(S_OK, m_pStores->SetWideComment(L"title", L"\u041f\u0456 \u6625"));
        ASSERT_EQ(S_OK, m_pStores->SetWideComment(L"artist", L"Caf\u00e9"));
        ASSERT_EQ(S_OK, m_pStores->SetWideComment(L"year", L"2024-05-01"));
    }
};

// The ID3v2.3 tag of those comments: no padding, UTF-16 only for the title.
Bytes Id3ChunkTag() {
    return Cat({Text("ID3"),
                {3, 0, 0, 0, 0, 0, 66},
                Text("TIT2"),
                {0, 0, 0, 11, 0, 0, 1, 0xFF, 0xFE, 0x1F, 0x04, 0x56, 0x04, 0x20, 0x00, 0x25, 0x66},
                Text("TPE1"),
                {0, 0, 0, 5, 0, 0, 0},
                Text("Caf\xE9"),
                Text("TYER"),
                {0, 0, 0, 5, 0, 0, 0},
                Text("2024"),
                Text("TDAT"),
                {0, 0, 0, 5, 0, 0, 0},
                Text("0105")});
}

TEST_F(Id3Chunk, UnicodeInTheId3ChunkAndNoInfoBesideIt) {
    if (GetACP() != 1252)
        GTEST_SKIP() << "ANSI code page " << GetACP();
    m_Options.dwFlags = KAWRITER_META_RIFF_INFO | KAWRITER_META_ID3_CHUNK;
    CInfoWavFormat format(m_pStores, &m_Options);
    const Bytes fmt = Format(2, 16), a = Pcm(4000), b = Pcm(400);
    ASSERT_EQ(S_OK, format.Begin(fmt.data(), 18, &m_Sink, L"x.wav"));
    ASSERT_EQ(S_OK, format.Write(a.data(), 4000));
    // After Stop the file is the data alone, and nothing is reported yet.
    ASSERT_EQ(S_OK, format.Rest());
    EXPECT_EQ(46u + 4000, m_Sink.Bytes().size());
    EXPECT_EQ(0u, format.WrittenParts());
    ASSERT_EQ(S_OK, format.Write(b.data(), 400));
    ASSERT_EQ(S_OK, format.Finish());
    const Bytes file = m_Sink.Bytes();
    // Beyond ASCII (the Cyrillic title, the Latin-1 artist): no INFO at all,
    // every field lives in the id3 chunk.
    const Bytes id3 = Cat({Text("id3 "), {76, 0, 0, 0}, Id3ChunkTag()});
    ASSERT_EQ(46u + 4400 + id3.size(), file.size());
    EXPECT_EQ(file.size() - 8, Le32(file, 4));
    EXPECT_EQ(4400u, Le32(file, 42));
    EXPECT_EQ(Cat({a, b}), Sub(file, 46, 4400));
    EXPECT_EQ(id3, Sub(file, 46 + 4400, id3.size()));
    EXPECT_EQ(KAWRITER_WROTE_ID3_CHUNK, format.WrittenParts());
    EXPECT_EQ(0u, format.InfoFields());

    // Without the id3 chunk the list keeps the best ANSI form of every field.
    m_Options.dwFlags = KAWRITER_META_RIFF_INFO;
    CMemoryByteSink sink;
    ASSERT_EQ(S_OK, format.Begin(fmt.data(), 18, &sink, L"x.wav"));
    EXPECT_EQ(0u, format.WrittenParts()) << "the report starts again at the open";
    ASSERT_EQ(S_OK, format.Write(a.data(), 4000));
    ASSERT_EQ(S_OK, format.Finish());
    const Bytes plain = sink.Bytes();
    EXPECT_EQ(Cat({Text("LIST"),
                   {0x34, 0, 0, 0},
                   Text("INFO"),
                   Text("INAM"),
                   {5, 0, 0, 0},
                   Text("?? ?"),
                   {0, 0},
                   Text("IART")}),
              Sub(plain, 46 + 4000, 30));
    EXPECT_EQ(KAWRITER_WROTE_RIFF_INFO, format.WrittenParts());
    EXPECT_EQ(0x1u | 0x2u | 0x8u, format.InfoFields());
}

TEST_F(Id3Chunk, AloneOddSizesPaddedAndRf64CountsIt) {
    ASSERT_EQ(S_OK, m_pStores->ClearComments());
    ASSERT_EQ(S_OK, m_pStores->SetComment("title", "Song"));
    m_Options.dwFlags = KAWRITER_META_ID3_CHUNK;
    // Tag: header and TIT2 "Song", 25 bytes, odd: a pad byte after the chunk.
    const Bytes id3 = Cat({Text("id3 "),
                           {25, 0, 0, 0},
                           Text("ID3"),
                           {3, 0, 0, 0, 0, 0, 15},
                           Text("TIT2"),
                           {0, 0, 0, 5, 0, 0, 0},
                           Text("Song"),
                           {0}});
    const Bytes fmt = Format(1, 8), a = Pcm(1001);
    {
        CInfoWavFormat format(m_pStores, &m_Options);
        ASSERT_EQ(S_OK, format.Begin(fmt.data(), 18, &m_Sink, L"x.wav"));
        ASSERT_EQ(S_OK, format.Write(a.data(), 1001));
        ASSERT_EQ(S_OK, format.Finish());
        const Bytes file = m_Sink.Bytes();
        ASSERT_EQ(46u + 1001 + 1 + id3.size(), file.size());
        EXPECT_EQ(file.size() - 8, Le32(file, 4));
        EXPECT_EQ(1001u, Le32(file, 42));
        EXPECT_EQ(Cat({{0}, id3}), Sub(file, 46 + 1001, 1 + id3.size()));
        EXPECT_EQ(KAWRITER_WROTE_ID3_CHUNK, format.WrittenParts());
        EXPECT_EQ(0u, format.InfoFields());
    }
    {
        CMemoryByteSink sink;
        CInfoRf64Format format(m_pStores, &m_Options);
        ASSERT_EQ(S_OK, format.Begin(fmt.data(), 18, &sink, L"x.wav"));
        ASSERT_EQ(S_OK, format.Write(a.data(), 1000));
        ASSERT_EQ(S_OK, format.Finish());
        const Bytes file = sink.Bytes();
        ASSERT_EQ(82u + 1000 + id3.size(), file.size());
        EXPECT_EQ(file.size() - 8, Le32(file, 4));
        EXPECT_EQ(id3, Sub(file, 82 + 1000, id3.size()));
        EXPECT_EQ(KAWRITER_WROTE_ID3_CHUNK, format.WrittenParts()) << "not RF64 below 4 GiB";
    }
    // No comment with text: no chunk.
    ASSERT_EQ(S_OK, m_pStores->ClearComments());
    ASSERT_EQ(S_OK, m_pStores->SetComment("title", ""));
    CMemoryByteSink sink;
    CInfoWavFormat format(m_pStores, &m_Options);
    ASSERT_EQ(S_OK, format.Begin(fmt.data(), 18, &sink, L"x.wav"));
    ASSERT_EQ(S_OK, format.Write(a.data(), 1000));
    ASSERT_EQ(S_OK, format.Finish());
    EXPECT_EQ(46u + 1000, sink.Bytes().size());
    EXPECT_EQ(0u, format.WrittenParts());
}

// Data (whole blocks) that leaves less than the list's 36 bytes below a RIFF size of
// 0xFFFFFFFF: a WAV file goes without the list (its sizes stay true), an
// RF64 file becomes RF64 and its ds64 RIFF size counts the list. The id3
// chunk beside it (TIT2 "Song", TPE1 "B": 8 + 37 + 1 bytes) follows the same rules.
TEST_F(InfoChunk, AtTheFourGiBEdge) {
    static const Bytes zeros(16 * 1024 * 1024, 0);
    const Bytes fmt = Format(2, 16);
    const Bytes id3 = Cat({Text("id3 "),
                           {37, 0, 0, 0},
                           Text("ID3"),
                           {3, 0, 0, 0, 0, 0, 27},
                           Text("TIT2"),
                           {0, 0, 0, 5, 0, 0, 0},
                           Text("Song"),
                           Text("TPE1"),
                           {0, 0, 0, 2, 0, 0, 0},
                           Text("B"),
                           {0}});
    const Bytes info(kInfo, kInfo + kInfoSize);
    struct Row {
        bool rf64;
        bool id3;
        unsigned long long header, data;
    } rows[] = {{false, false, 46, 0xFFFFFFFFull + 8 - 46 - 25},
                {true, false, 82, 0xFFFFFFFFull + 8 - 82 - 21},
                {false, true, 46, 0xFFFFFFFFull + 8 - 46 - 81},
                {true, true, 82, 0xFFFFFFFFull + 8 - 82 - 81}};
    for (const Row &r : rows) {
        SCOPED_TRACE(std::string(r.rf64 ? "rf64" : "wav") + (r.id3 ? " with id3" : ""));
        m_Options.dwFlags = KAWRITER_META_RIFF_INFO | (r.id3 ? KAWRITER_META_ID3_CHUNK : 0);
        const Bytes chunks = r.id3 ? Cat({info, id3}) : info;
        CManualClock clock;
        clock.Set(0); // no refresh while filling
        CMemoryByteSink sink;
        std::unique_ptr<CWavFormat> format;
        if (r.rf64)
            format.reset(new CInfoRf64Format(m_pStores, &m_Options, &clock));
        else
            format.reset(new CInfoWavFormat(m_pStores, &m_Options, &clock));
        ASSERT_EQ(S_OK, format->Begin(fmt.data(), 18, &sink, L"x.wav"));
        for (unsigned long long left = r.data; left != 0;) {
            const ULONG n = static_cast<ULONG>(std::min<unsigned long long>(left, zeros.size()));
            ASSERT_EQ(S_OK, format->Write(zeros.data(), n));
            left -= n;
        }
        ASSERT_EQ(S_OK, format->Finish());
        const Bytes head = sink.Read(0, 48);
        if (!r.rf64) {
            EXPECT_EQ(r.header + r.data, sink.Size()) << "no list";
            EXPECT_EQ(r.header + r.data - 8, Le32(head, 4));
            EXPECT_EQ(r.data, Le32(head, 42));
            EXPECT_EQ(0u, format->WrittenParts());
            EXPECT_EQ(0u, format->InfoFields());
        } else {
            EXPECT_EQ(r.header + r.data + chunks.size(), sink.Size());
            EXPECT_EQ(Text("RF64"), Sub(head, 0, 4));
            EXPECT_EQ(Text("ds64"), Sub(head, 12, 4));
            const unsigned long long riff =
                Le32(head, 20) | (static_cast<unsigned long long>(Le32(head, 24)) << 32);
            EXPECT_EQ(r.header + r.data + chunks.size() - 8, riff);
            EXPECT_EQ(chunks, sink.Read(r.header + r.data, chunks.size()));
            EXPECT_EQ(KAWRITER_WROTE_RF64 | KAWRITER_WROTE_RIFF_INFO |
                          (r.id3 ? KAWRITER_WROTE_ID3_CHUNK : 0u),
                      format->WrittenParts());
            EXPECT_EQ(0x3u, format->InfoFields());
        }
    }
}

} // namespace
