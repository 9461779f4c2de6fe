// The output formats written into the in-memory byte sink: header layouts
// byte for byte, the crash-safe refresh of WAV, RF64 at the 4 GiB edge, the
// MP3 trailer, and what a failing sink leaves behind.
#include <gtest/gtest.h>

#include "CManualClock.h"
#include "CTestAudioStores.h"
#include "CTestBytes.h"
#include "common/fileio/CMemoryByteSink.h"
#include "dsfilters/norvaudiowriter/formats/CMp3Format.h"
#include "dsfilters/norvaudiowriter/formats/CMp3Trailer.h"
#include "dsfilters/norvaudiowriter/formats/CRawFormat.h"
#include "dsfilters/norvaudiowriter/formats/CRf64Format.h"
#include "dsfilters/norvaudiowriter/formats/CWavFormat.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

typedef std::vector<BYTE> Bytes;
constexpr auto &Id = CTestBytes::Id;
constexpr auto &Le16 = CTestBytes::Le16;
constexpr auto &Le32 = CTestBytes::Le32;
constexpr auto &Le64 = CTestBytes::Le64;
constexpr auto &Cat = CTestBytes::Cat;

// Expected layouts are spelled out here field by field, independent of the
// product's own byte helpers.
Bytes Pattern(size_t cb, int k) {
    Bytes b(cb);
    for (size_t i = 0; i < cb; ++i)
        b[i] = static_cast<BYTE>(1 + (i * 31 + k * 7) % 251);
    return b;
}
DWORD Field32(const Bytes &b, size_t at) {
    return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<DWORD>(b[at + 3]) << 24);
}

// 44.1 kHz stereo 16-bit as an 18-byte WAVEFORMATEX (cbSize 0), written out.
Bytes Pcm44k() {
    return Cat({Le16(1), Le16(2), Le32(44100), Le32(176400), Le16(4), Le16(16), Le16(0)});
}
// A format block of any length: the PCM fields, cbSize, then extension bytes.
Bytes FormatBlock(size_t cb, unsigned avgBytes = 176400, unsigned blockAlign = 4) {
    Bytes b = Cat({Le16(1), Le16(2), Le32(44100), Le32(avgBytes), Le16(blockAlign), Le16(16)});
    if (cb >= 18) {
        Bytes size = Le16(static_cast<unsigned>(cb - 18));
        b.insert(b.end(), size.begin(), size.end());
    }
    while (b.size() < cb)
        b.push_back(static_cast<BYTE>(0xA0 + b.size()));
    b.resize(cb);
    return b;
}

Bytes WavHeader(const Bytes &fmt, unsigned long long riff, unsigned long long data) {
    Bytes pad(fmt.size() & 1, 0);
    return Cat({Id("RIFF"), Le32(riff), Id("WAVE"), Id("fmt "), Le32(fmt.size()), fmt, pad,
                Id("data"), Le32(data)});
}

Bytes Junk() {
    return Cat({Id("JUNK"), Le32(28), Bytes(28, 0)});
}

Bytes Rf64BelowHeader(const Bytes &fmt, unsigned long long riff, unsigned long long data) {
    Bytes pad(fmt.size() & 1, 0);
    return Cat({Id("RIFF"), Le32(riff), Id("WAVE"), Junk(), Id("fmt "), Le32(fmt.size()), fmt, pad,
                Id("data"), Le32(data)});
}

Bytes Rf64Header(const Bytes &fmt, unsigned long long riff, unsigned long long data,
                 unsigned long long frames) {
    Bytes pad(fmt.size() & 1, 0);
    return Cat({Id("RF64"), Le32(0xFFFFFFFF), Id("WAVE"), Id("ds64"), Le32(28), Le64(riff),
                Le64(data), Le64(frames), Le32(0), Id("fmt "), Le32(fmt.size()), fmt, pad,
                Id("data"), Le32(0xFFFFFFFF)});
}

std::string Hex(const Bytes &b) {
    static const char digits[] = "0123456789abcdef";
    std::string s;
    for (BYTE v : b) {
        s += digits[v >> 4];
        s += digits[v & 15];
        s += ' ';
    }
    return s;
}

#define EXPECT_BYTES(expected, actual) EXPECT_EQ(Hex(expected), Hex(actual))

HRESULT Begin(CBaseOutputFormat &format, const Bytes &fmt, CMemoryByteSink &sink) {
    return format.Begin(fmt.data(), static_cast<ULONG>(fmt.size()), &sink, L"out");
}

HRESULT Write(CBaseOutputFormat &format, const Bytes &data) {
    return format.Write(data.data(), static_cast<ULONG>(data.size()));
}

// ---- Header layouts --------------------------------------------------------

struct LayoutCase {
    const char *name;
    size_t cbFormat;
    bool rf64;
    size_t dataAt; // where the first sample byte lands
};

class Layout : public ::testing::TestWithParam<LayoutCase> {};

// The header of the open already carries real sizes (those of nothing yet);
// the finish writes those of the data. An old, longer file leaves no tail.
TEST_P(Layout, BeginAndFinish) {
    const LayoutCase &c = GetParam();
    const Bytes fmt = FormatBlock(c.cbFormat);
    CManualClock clock;
    std::unique_ptr<CWavFormat> format(c.rf64 ? new CRf64Format(&clock) : new CWavFormat(&clock));
    CMemoryByteSink sink;
    sink.Preset(Bytes(100000, 'x'));

    ASSERT_EQ(S_OK, Begin(*format, fmt, sink));
    EXPECT_EQ(c.dataAt, format->HeaderBytes());
    const size_t h = c.dataAt;
    const Bytes header0 = c.rf64 ? Rf64BelowHeader(fmt, h - 8, 0) : WavHeader(fmt, h - 8, 0);
    EXPECT_BYTES(header0, sink.Bytes()) << "at the open, the old file shortened";

    const Bytes a = Pattern(4000, 1), b = Pattern(2000, 2);
    ASSERT_EQ(S_OK, Write(*format, a));
    ASSERT_EQ(S_OK, Write(*format, b));
    EXPECT_EQ(6000u, format->DataBytes());
    ASSERT_EQ(S_OK, format->Finish());
    EXPECT_FALSE(sink.IsOpen());

    const Bytes header =
        c.rf64 ? Rf64BelowHeader(fmt, h + 6000 - 8, 6000) : WavHeader(fmt, h + 6000 - 8, 6000);
    EXPECT_EQ(Cat({header, a, b}), sink.Bytes());
}

INSTANTIATE_TEST_SUITE_P(Formats, Layout,
                         ::testing::Values(LayoutCase{"Wav18", 18, false, 46},
                                           LayoutCase{"Wav16", 16, false, 44},
                                           LayoutCase{"Wav40Extensible", 40, false, 68},
                                           LayoutCase{"Wav19OddGetsPad", 19, false, 48},
                                           LayoutCase{"Wav23OddGetsPad", 23, false, 52},
                                           LayoutCase{"Rf64Below4GiB", 18, true, 82},
                                           LayoutCase{"Rf64OddGetsPad", 19, true, 84}),
                         [](const ::testing::TestParamInfo<LayoutCase> &info) {
                             return std::string(info.param.name);
                         });

TEST(WavFormat, RefusesFormatsItCannotDescribe) {
    CWavFormat format;
    CMemoryByteSink sink;
    EXPECT_EQ(E_INVALIDARG, Begin(format, Bytes(13, 1), sink)) << "shorter than WAVEFORMAT";
    EXPECT_EQ(E_POINTER, format.Begin(nullptr, 18, &sink, L"out"));
    EXPECT_EQ(E_POINTER, format.Begin(Pcm44k().data(), 18, nullptr, L"out"));
    EXPECT_EQ(0u, sink.Writes());
    EXPECT_EQ(E_UNEXPECTED, Write(format, Pattern(4, 1))) << "nothing begun";
    EXPECT_EQ(S_OK, format.Rest());
    EXPECT_EQ(S_OK, format.Finish());
}

// A Stop leaves a complete file; the next run appends; the finish cuts a
// partial last PCM frame off, so the data ends on a whole frame.
TEST(WavFormat, RestThenMoreThenAPartialBlock) {
    CManualClock clock;
    CWavFormat format(&clock);
    CMemoryByteSink sink;
    const Bytes fmt = Pcm44k();
    ASSERT_EQ(S_OK, Begin(format, fmt, sink));
    const Bytes a = Pattern(4000, 1), b = Pattern(4001, 2);
    ASSERT_EQ(S_OK, Write(format, a));
    ASSERT_EQ(S_OK, format.Rest());
    EXPECT_EQ(Cat({WavHeader(fmt, 46 + 4000 - 8, 4000), a}), sink.Bytes());
    ASSERT_EQ(S_OK, Write(format, b));
    ASSERT_EQ(S_OK, format.Rest());
    EXPECT_EQ(Cat({WavHeader(fmt, 46 + 8001 - 8, 8001), a, b}), sink.Bytes())
        << "Rest writes the exact sizes";
    ASSERT_EQ(S_OK, format.Finish());
    const Bytes whole(b.begin(), b.end() - 1);
    EXPECT_EQ(Cat({WavHeader(fmt, 46 + 8000 - 8, 8000), a, whole}), sink.Bytes());
}

// ---- Crash-safe refresh ----------------------------------------------------

struct RefreshStep {
    size_t cb;       // bytes written now
    ULONGLONG ms;    // clock at the write
    DWORD dataField; // data size in the header afterwards
};

struct RefreshCase {
    const char *name;
    unsigned avgBytes;
    std::vector<RefreshStep> steps;
};

class Refresh : public ::testing::TestWithParam<RefreshCase> {};

// Sizes are written again once a second of audio (1 MiB without a byte rate)
// has arrived since the last time, and never within 100 ms of it. Whatever
// the refreshes, the samples land exactly after the header.
TEST_P(Refresh, SizesFollowTheData) {
    const RefreshCase &c = GetParam();
    CManualClock clock;
    clock.Set(5000);
    CWavFormat format(&clock);
    CMemoryByteSink sink;
    const Bytes fmt = FormatBlock(18, c.avgBytes, 4);
    ASSERT_EQ(S_OK, Begin(format, fmt, sink));
    Bytes all;
    int k = 0;
    for (const RefreshStep &step : c.steps) {
        SCOPED_TRACE(testing::Message()
                     << "step " << k << ": " << step.cb << " bytes at " << step.ms << " ms");
        clock.Set(5000 + step.ms);
        const Bytes data = Pattern(step.cb, k++);
        ASSERT_EQ(S_OK, Write(format, data));
        all.insert(all.end(), data.begin(), data.end());
        const Bytes head = sink.Read(0, 46);
        EXPECT_EQ(step.dataField, Field32(head, 42));
        EXPECT_EQ(step.dataField + 38, Field32(head, 4)) << "RIFF size agrees";
        EXPECT_EQ(46 + all.size(), sink.Position()) << "position at the end of the data";
    }
    EXPECT_EQ(all, sink.Read(46, all.size()));
    EXPECT_EQ(46 + all.size(), sink.Size());
}

INSTANTIATE_TEST_SUITE_P(
    Pacing, Refresh,
    ::testing::Values(
        RefreshCase{"OneSecondByByteRate",
                    176400,
                    {{100000, 0, 0},
                     {100000, 50, 0}, // a second of audio, but only 50 ms since the open
                     {4, 150, 200004},
                     {176396, 1000, 200004}, // 176396 since: under a second
                     {4, 1000, 376404},
                     {176400, 1050, 376404}, // a second of audio within 50 ms
                     {176400, 1100, 729204}}},
        RefreshCase{"LivePaced100msEvery100ms",
                    176400,
                    {{17640, 100, 0},
                     {17640, 200, 0},
                     {17640, 300, 0},
                     {17640, 400, 0},
                     {17640, 500, 0},
                     {17640, 600, 0},
                     {17640, 700, 0},
                     {17640, 800, 0},
                     {17640, 900, 0},
                     {17640, 1000, 176400},
                     {17640, 1100, 176400}}},
        // Write-behind blocks end on 64 KiB of the file, inside a frame: the
        // sizes state whole frames while the samples come.
        RefreshCase{"BlocksEndingInsideAFrame",
                    176400,
                    {{65490, 0, 0}, {131072, 200, 196560}, {176402, 1300, 372964}}},
        RefreshCase{
            "NoByteRateEveryMiB",
            0,
            {{1048572, 500, 0}, {4, 500, 1048576}, {1048572, 700, 1048576}, {4, 700, 2097152}}}),
    [](const ::testing::TestParamInfo<RefreshCase> &info) { return std::string(info.param.name); });

// The clock is read only once a second of audio is in: a conversion running
// flat out pays for no clock on most samples.
TEST(WavFormat, ClockIsReadOnlyWhenEnoughBytesCameIn) {
    CManualClock clock;
    CWavFormat format(&clock);
    CMemoryByteSink sink;
    ASSERT_EQ(S_OK, Begin(format, Pcm44k(), sink));
    const unsigned atBegin = clock.Reads();
    for (int i = 0; i < 40; ++i)
        ASSERT_EQ(S_OK, Write(format, Pattern(4096, i)));
    EXPECT_EQ(atBegin, clock.Reads()) << "163840 bytes: under a second of audio";
}

// ---- Failing sinks ---------------------------------------------------------

// A write that stores part of its bytes and fails is not counted, and the
// next write lands right after the last accepted byte: the torn piece is
// overwritten, and the finish cuts whatever remains of it.
TEST(FileFormats, FailedWriteLeavesExactlyTheAcceptedBytes) {
    struct {
        const char *name;
        bool wav;
    } cases[] = {{"wav", true}, {"raw", false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        CManualClock clock;
        CWavFormat wav(&clock);
        CRawFormat raw;
        CBaseOutputFormat &format = c.wav ? static_cast<CBaseOutputFormat &>(wav) : raw;
        const size_t h = c.wav ? 46 : 0;
        CMemoryByteSink sink;
        const Bytes fmt = Pcm44k();
        ASSERT_EQ(S_OK, Begin(format, fmt, sink));
        const Bytes a = Pattern(4000, 1), b = Pattern(4000, 2), d = Pattern(800, 3);
        ASSERT_EQ(S_OK, Write(format, a));
        const unsigned writes = sink.Writes();
        sink.FailWrite(0, ERROR_DISK_FULL, 2354);
        EXPECT_EQ(HRESULT_FROM_WIN32(ERROR_DISK_FULL), Write(format, b));
        EXPECT_EQ(ERROR_DISK_FULL, sink.LastSinkError());
        EXPECT_EQ(4000u, format.DataBytes());
        EXPECT_EQ(writes, sink.Writes());
        ASSERT_EQ(S_OK, Write(format, d));
        EXPECT_EQ(4800u, format.DataBytes());
        ASSERT_EQ(S_OK, format.Finish());
        const Bytes header = c.wav ? WavHeader(fmt, 46 + 4800 - 8, 4800) : Bytes();
        EXPECT_EQ(Cat({header, a, d}), sink.Bytes());
        EXPECT_EQ(h + 4800, sink.Size());
    }
}

// A sink that fails everything at the finish: the finish answers the failure
// and still closes the sink.
TEST(FileFormats, FinishOnAFailingSinkAnswersTheFailureAndCloses) {
    CManualClock clock;
    CWavFormat wav(&clock);
    CRawFormat raw;
    CMp3Trailer trailer;
    CMp3Format mp3(&trailer, nullptr);
    CBaseOutputFormat *formats[] = {&wav, &raw, &mp3};
    for (CBaseOutputFormat *format : formats) {
        CMemoryByteSink sink;
        ASSERT_EQ(S_OK, Begin(*format, Pcm44k(), sink));
        ASSERT_EQ(S_OK, Write(*format, Pattern(400, 1)));
        sink.FailAll(ERROR_NOT_READY);
        EXPECT_EQ(HRESULT_FROM_WIN32(ERROR_NOT_READY), format->Finish());
        EXPECT_FALSE(sink.IsOpen());
        EXPECT_EQ(S_OK, format->Finish()) << "nothing left to finish";
    }
}

TEST(FileFormats, BeginFailsWhenTheHeaderCannotBeWritten) {
    CManualClock clock;
    CWavFormat format(&clock);
    CMemoryByteSink sink;
    sink.FailWrite(0, ERROR_DISK_FULL);
    EXPECT_EQ(HRESULT_FROM_WIN32(ERROR_DISK_FULL), Begin(format, Pcm44k(), sink));
    EXPECT_EQ(E_UNEXPECTED, Write(format, Pattern(4, 1))) << "no output begun";
    // The caller may try again on the same object once the disk has room.
    sink.Reopen();
    ASSERT_EQ(S_OK, Begin(format, Pcm44k(), sink));
    EXPECT_EQ(46u, sink.Size());
}

// ---- RAW and MP3 -----------------------------------------------------------

TEST(RawFormat, BytesExactlyAsTheyCome) {
    CRawFormat format;
    CMemoryByteSink sink;
    sink.Preset(Bytes(9000, 'x'));
    ASSERT_EQ(S_OK, Begin(format, Pcm44k(), sink));
    EXPECT_EQ(0u, sink.Size()) << "the old file is shortened at the open";
    const Bytes a = Pattern(4001, 1), b = Pattern(3, 2);
    ASSERT_EQ(S_OK, Write(format, a));
    ASSERT_EQ(S_OK, format.Rest());
    ASSERT_EQ(S_OK, Write(format, b));
    ASSERT_EQ(S_OK, format.Finish());
    EXPECT_EQ(Cat({a, b}), sink.Bytes());
}

// Where the next sample byte lands, as a write-behind queue aligns its blocks
// by it: right behind the header and the bytes taken, and nothing without an
// output.
TEST(FileFormats, NextSampleOffsetIsWhereTheNextByteLands) {
    struct Case {
        const char *name;
        std::unique_ptr<CBaseOutputFormat> format;
        ULONGLONG header; // 0: as long as the header the format wrote
    };
    Case cases[3] = {{"wav", std::unique_ptr<CBaseOutputFormat>(new CWavFormat()), 46},
                     {"rf64", std::unique_ptr<CBaseOutputFormat>(new CRf64Format()), 0},
                     {"raw", std::unique_ptr<CBaseOutputFormat>(new CRawFormat()), 0}};
    for (Case &c : cases) {
        SCOPED_TRACE(c.name);
        CMemoryByteSink sink;
        ULONGLONG offset = 99;
        EXPECT_FALSE(c.format->NextSampleOffset(&offset)) << "no output begun";
        ASSERT_EQ(S_OK, Begin(*c.format, Pcm44k(), sink));
        ASSERT_TRUE(c.format->NextSampleOffset(&offset));
        const ULONGLONG header = sink.Size();
        if (c.header != 0) {
            EXPECT_EQ(c.header, header);
        }
        EXPECT_EQ(header, offset);
        ASSERT_EQ(S_OK, Write(*c.format, Pattern(4001, 1)));
        ASSERT_TRUE(c.format->NextSampleOffset(&offset));
        EXPECT_EQ(header + 4001, offset);
        EXPECT_EQ(sink.Position(), offset);
        ASSERT_EQ(S_OK, c.format->Finish());
        EXPECT_FALSE(c.format->NextSampleOffset(&offset)) << "after the finish";
    }
}

struct TrailerCase {
    const char *name;
    int set;           // 0: none, 125 or 128 through the trailer's setters
    const char *title; // a comment, or NULL
    size_t cbExpected; // trailer bytes behind the stream
};

class Mp3Trailer : public ::testing::TestWithParam<TrailerCase> {};

TEST_P(Mp3Trailer, FollowsTheStream) {
    const TrailerCase &c = GetParam();
    CTestAudioStores *pStores = CTestAudioStores::Create();
    CMp3Trailer trailer;
    const Bytes block = Pattern(128, 9);
    if (c.set == 125)
        trailer.Set125(block.data());
    if (c.set == 128)
        trailer.Set128(block.data());
    if (c.title != nullptr) {
        ASSERT_EQ(S_OK, pStores->Comments()->SetComment("title", c.title));
    }
    CMp3Format format(&trailer, pStores);
    CMemoryByteSink sink;
    sink.Preset(Bytes(5000, 'x'));
    ASSERT_EQ(S_OK, Begin(format, Bytes(30, 0), sink));
    const Bytes a = Pattern(417, 1), b = Pattern(418, 2);
    ASSERT_EQ(S_OK, Write(format, a));
    ASSERT_EQ(S_OK, format.Rest());
    EXPECT_EQ(Cat({a}), sink.Bytes()) << "nothing at Rest";
    ASSERT_EQ(S_OK, Write(format, b));
    ASSERT_EQ(S_OK, format.Finish());
    const Bytes file = sink.Bytes();
    ASSERT_EQ(835 + c.cbExpected, file.size());
    EXPECT_EQ(Cat({a, b}), Bytes(file.begin(), file.begin() + 835));
    if (c.title == nullptr) {
        EXPECT_EQ(Bytes(block.begin(), block.begin() + c.cbExpected),
                  Bytes(file.begin() + 835, file.end()))
            << "the set block, exactly";
    } else {
        EXPECT_EQ(0, std::memcmp(file.data() + 835, "TAGSong\0", 8));
        EXPECT_EQ(0, std::memcmp(file.data() + 835 + 93, "1901", 4)) << "default year";
        EXPECT_EQ(255, file.back()) << "no genre";
        BYTE tag[128];
        EXPECT_TRUE(trailer.Get128(tag)) << "the built tag is held";
    }
    EXPECT_EQ(0u, pStores->Release());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Mp3Trailer,
    ::testing::Values(TrailerCase{"NothingWithoutCommentsOrTag", 0, nullptr, 0},
                      TrailerCase{"Set125Exactly", 125, nullptr, 125},
                      TrailerCase{"Set128Exactly", 128, nullptr, 128},
                      TrailerCase{"CommentsReplaceASetTag", 128, "Song", 128}),
    [](const ::testing::TestParamInfo<TrailerCase> &info) { return std::string(info.param.name); });

TEST(Mp3Format, TrailerThatCannotBeWrittenLeavesTheStreamWhole) {
    CMp3Trailer trailer;
    const Bytes block = Pattern(128, 9);
    trailer.Set128(block.data());
    CMp3Format format(&trailer, nullptr);
    CMemoryByteSink sink;
    ASSERT_EQ(S_OK, Begin(format, Bytes(30, 0), sink));
    const Bytes a = Pattern(417, 1);
    ASSERT_EQ(S_OK, Write(format, a));
    sink.FailWrite(0, ERROR_DISK_FULL, 60);
    EXPECT_EQ(HRESULT_FROM_WIN32(ERROR_DISK_FULL), format.Finish());
    EXPECT_EQ(a, sink.Bytes()) << "no torn trailer";
}

// ---- Past 4 GiB ------------------------------------------------------------

// Zero bytes cost nothing in the sparse sink; a marked first and last block
// show that the data stays where it belongs.
void Fill(CBaseOutputFormat &format, unsigned long long cb) {
    static const Bytes zeros(16 * 1024 * 1024, 0);
    while (cb != 0) {
        const ULONG n = static_cast<ULONG>(std::min<unsigned long long>(cb, zeros.size()));
        ASSERT_EQ(S_OK, format.Write(zeros.data(), n));
        cb -= n;
    }
}

// The RIFF size of an RF64-capable file (82-byte header) reaches 0xFFFFFFFF
// exactly at 4294967221 data bytes. Up to there it is a WAV file with a JUNK
// chunk; past it, any writing of the sizes (a refresh, Rest, Finish) makes it
// RF64 with the 64-bit sizes in ds64. A plain WAV file holds 0xFFFFFFFF.
TEST(FourGiB, Rf64PromotionAndWavSaturation) {
    const unsigned long long kBelow = 0xFFFFFFFFull - 74 - 1; // a whole number of frames
    const Bytes fmt = Pcm44k();
    const Bytes first = Pattern(4000, 1), last = Pattern(176400, 2);
    for (bool rf64 : {true, false}) {
        SCOPED_TRACE(rf64 ? "rf64" : "wav");
        CManualClock clock;
        clock.Set(0); // no refresh while filling
        std::unique_ptr<CWavFormat> format(rf64 ? new CRf64Format(&clock) : new CWavFormat(&clock));
        CMemoryByteSink sink;
        ASSERT_EQ(S_OK, Begin(*format, fmt, sink));
        const unsigned long long h = rf64 ? 82 : 46;
        ASSERT_EQ(S_OK, Write(*format, first));
        Fill(*format, kBelow - first.size());
        ASSERT_EQ(S_OK, format->Rest());
        const Bytes below = rf64 ? Rf64BelowHeader(fmt, 0xFFFFFFFE, kBelow)
                                 : WavHeader(fmt, h + kBelow - 8, kBelow);
        EXPECT_BYTES(below, sink.Read(0, h)) << "one frame below the edge";

        clock.Set(10000); // a second of audio later, the write refreshes the sizes
        ASSERT_EQ(S_OK, Write(*format, last));
        const unsigned long long d = kBelow + last.size();
        const Bytes above =
            rf64 ? Rf64Header(fmt, h + d - 8, d, d / 4) : WavHeader(fmt, 0xFFFFFFFF, 0xFFFFFFFF);
        EXPECT_BYTES(above, sink.Read(0, h)) << "promoted (or saturated) by the refresh";

        ASSERT_EQ(S_OK, format->Finish());
        EXPECT_EQ(h + d, sink.Size());
        EXPECT_BYTES(above, sink.Read(0, h)) << "after the finish";
        EXPECT_EQ(first, sink.Read(h, first.size()));
        EXPECT_EQ(last, sink.Read(h + d - last.size(), last.size()));
    }
}

} // namespace
