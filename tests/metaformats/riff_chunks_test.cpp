// The RIFF layout's chunk writers through the in-memory sink: bext in the
// header from the first byte on, cue and LIST/adtl behind the data at the
// finish, the same bytes in WAV and in RF64.
#include <windows.h>
#include <gtest/gtest.h>
#include <mmreg.h>

#include "CManualClock.h"
#include "CTestAudioStores.h"
#include "CTestBytes.h"
#include "NorvAudioWriter.h"
#include "common/fileio/CMemoryByteSink.h"
#include "dsfilters/norvaudiowriter/formats/CInfoRf64Format.h"
#include "dsfilters/norvaudiowriter/formats/CInfoWavFormat.h"
#include "dsfilters/norvaudiowriter/formats/CRiffFileNotes.h"

#include <memory>
#include <string>
#include <vector>

namespace {

// Each test drives a format through Begin, Write and Finish into an in-memory sink and compares
// the bytes there with chunks built by hand. The fixture parameter picks WAV or RF64, and
// HeaderChunksAt absorbs the only offset that differs, so one set of expectations serves both. The
// format gets pointers to the fixture's options, notes and comment store, which therefore have to
// outlive it. Flags are set before Begin, because bext goes out with the header, while markers
// need only be in the notes before Finish.
typedef CTestBytes T;
typedef std::vector<BYTE> Bytes;

// A range that runs past the end gives an empty vector, so a file that is too short fails the
// comparison instead of being read out of bounds.
Bytes Sub(const Bytes &b, size_t at, size_t cb) {
    return at + cb <= b.size() ? Bytes(b.begin() + at, b.begin() + at + cb) : Bytes();
}
// There is no bounds check: at + 4 must not exceed the size. The top byte is cast before its shift
// because a value of 0x80 or more would otherwise reach the sign bit of an int.
DWORD Le32(const Bytes &b, size_t at) {
    return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<DWORD>(b[at + 3]) << 24);
}
// A text field of its room: the text, zero-filled.
Bytes Field(const char *psz, size_t cb) {
    // resize also cuts, so a text longer than cb would lose its tail, and one of exactly cb bytes
    // has no closing zero.
    Bytes b = T::Text(psz);
    b.resize(cb, 0);
    return b;
}

// The bytes run 3, 10, 17 and so on. As 7 is odd, the sequence repeats only after 256 bytes, so
// audio shifted by a few bytes does not compare equal.
Bytes Pattern(size_t cb) {
    Bytes b(cb);
    for (size_t i = 0; i < cb; i++)
        b[i] = static_cast<BYTE>(i * 7 + 3);
    return b;
}

// 48 kHz, 2 x 16 bits, an 18-byte WAVEFORMATEX.
Bytes Stereo48k() {
    return T::Cat({T::Le16(1), T::Le16(2), T::Le32(48000), T::Le32(192000), T::Le16(4), T::Le16(16),
                   T::Le16(0)});
}

const char kHistory[] = "A=PCM,F=48000,W=16,M=stereo,T=KA Audio Writer\r\n"; // 47 bytes

// The bext chunk the tests expect: 602 bytes, the 47 of the history and the
// zero that makes the size even.
Bytes ExpectedBext() {
    // The fixed part is 256 + 32 + 32 + 10 + 8 + 4 + 4 + 2 + 64 + 190 = 602 bytes. With 47 of
    // history and the closing zero the body is 650, and the size field counts that zero too. The
    // 8-byte chunk header brings the total to 658.
    Bytes body = T::Cat({Field("Morning news", 256), Field("Studio 2", 32), Field("REF-0001", 32),
                         T::Text("2024-05-06"), T::Text("07:08:09"), T::Le32(12345678), T::Le32(0),
                         T::Le16(1), Bytes(64 + 190, 0), T::Text(kHistory), Bytes(1, 0)});
    return T::Cat({T::Id("bext"), T::Le32(body.size()), body});
}

// The parameter is true for RF64 and false for WAV.
class RiffChunks : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override {
        m_pStores = CTestAudioStores::Create();
        ASSERT_EQ(S_OK, m_pStores->SetComment("comment", "Morning news"));
        ASSERT_EQ(S_OK, m_pStores->SetComment("originator", "Studio 2"));
        ASSERT_EQ(S_OK, m_pStores->SetComment("originator_reference", "REF-0001"));
        m_Notes.bOrigin = true;
        m_Notes.origin.wYear = 2024;
        m_Notes.origin.wMonth = 5;
        m_Notes.origin.wDay = 6;
        m_Notes.origin.wHour = 7;
        m_Notes.origin.wMinute = 8;
        m_Notes.origin.wSecond = 9;
        m_Notes.origin.ullTimeReference = 12345678;
    }
    // A count of zero shows that the format gave back whatever it held on the store. The format is
    // a local of the test body, so it is already destroyed here.
    void TearDown() override { EXPECT_EQ(0u, m_pStores->Release()); }

    std::unique_ptr<CWavFormat> Make() {
        if (GetParam())
            return std::unique_ptr<CWavFormat>(
                new CInfoRf64Format(m_pStores, &m_Options, &m_Clock, &m_Notes));
        return std::unique_ptr<CWavFormat>(
            new CInfoWavFormat(m_pStores, &m_Options, &m_Clock, &m_Notes));
    }
    // Where the header chunks start: after "WAVE", and after the RF64 room.
    size_t HeaderChunksAt() const { return GetParam() ? 12 + 36 : 12; }

    CTestAudioStores *m_pStores = nullptr;
    CMetadataOptions m_Options;
    CRiffFileNotes m_Notes;
    CManualClock m_Clock;
    CMemoryByteSink m_Sink;
};

TEST_P(RiffChunks, BextIsInTheFileFromTheBeginInFrontOfFmt) {
    m_Options.dwFlags = KAWRITER_META_BEXT;
    std::unique_ptr<CWavFormat> format = Make();
    const Bytes fmt = Stereo48k();
    ASSERT_EQ(S_OK, format->Begin(fmt.data(), 18, &m_Sink, L"x.wav"));
    const Bytes bext = ExpectedBext();
    ASSERT_EQ(658u, bext.size());
    const size_t at = HeaderChunksAt();
    // A file cut off now (a crash before the first refresh) has the chunk.
    Bytes file = m_Sink.Bytes();
    // The data chunk's header is already there with no audio behind it: for WAV 12 + 658 + 26 + 8
    // = 704 bytes.
    ASSERT_EQ(at + 658 + 8 + 18 + 8, file.size());
    EXPECT_EQ(bext, Sub(file, at, 658));
    EXPECT_EQ(T::Cat({T::Id("fmt "), T::Le32(18), fmt}), Sub(file, at + 658, 26));
    EXPECT_EQ(KAWRITER_WROTE_BEXT, format->WrittenParts());

    const Bytes pcm = Pattern(4000);
    ASSERT_EQ(S_OK, format->Write(pcm.data(), 4000));
    ASSERT_EQ(S_OK, format->Finish());
    file = m_Sink.Bytes();
    const size_t dataAt = at + 658 + 26 + 8;
    ASSERT_EQ(dataAt + 4000, file.size());
    EXPECT_EQ(bext, Sub(file, at, 658)) << "the finish leaves it as it was";
    EXPECT_EQ(T::Cat({T::Id("data"), T::Le32(4000)}), Sub(file, dataAt - 8, 8));
    EXPECT_EQ(pcm, Sub(file, dataAt, 4000));
    // RF64 is held to the same rule: a file this small keeps its real size in the 32-bit field.
    EXPECT_EQ(file.size() - 8, Le32(file, 4));
}

TEST_P(RiffChunks, MarkersAreCueAndLabelsBehindTheTextChunks) {
    m_Options.dwFlags = KAWRITER_META_RIFF_INFO;
    ASSERT_EQ(S_OK, m_pStores->ClearComments());
    ASSERT_EQ(S_OK, m_pStores->SetComment("title", "T"));
    std::unique_ptr<CWavFormat> format = Make();
    const Bytes fmt = Stereo48k();
    ASSERT_EQ(S_OK, format->Begin(fmt.data(), 18, &m_Sink, L"x.wav"));
    const Bytes pcm = Pattern(4000);
    ASSERT_EQ(S_OK, format->Write(pcm.data(), 4000));
    // The session hands the markers over before the finish, in the file's
    // frames and in the order they were given.
    m_Notes.markers.resize(3);
    // The frames are out of order on purpose: 1000, 0, 250 must come out as 0, 250, 1000 with ids
    // 1, 2, 3. The 4000 bytes hold 1000 frames of 4 bytes, so the marker at 1000 sits just behind
    // the last frame and is still written.
    m_Notes.markers[0].ullFrame = 1000;
    m_Notes.markers[1].ullFrame = 0;
    m_Notes.markers[1].label = L"Start";
    m_Notes.markers[2].ullFrame = 250;
    m_Notes.markers[2].label = L"Mid";
    ASSERT_EQ(S_OK, format->Finish());

    const Bytes info = T::Cat({T::Id("LIST"), T::Le32(14), T::Id("INFO"), T::Id("INAM"), T::Le32(2),
                               T::Text("T"), Bytes(1, 0)});
    auto point = [](unsigned id, unsigned frame) {
        return T::Cat(
            {T::Le32(id), T::Le32(frame), T::Id("data"), T::Le32(0), T::Le32(0), T::Le32(frame)});
    };
    // 76 is the 4-byte count plus three points of 24 bytes.
    const Bytes cue = T::Cat(
        {T::Id("cue "), T::Le32(76), T::Le32(3), point(1, 0), point(2, 250), point(3, 1000)});
    // The marker without a label gets a cue point but no labl entry. Each labl size is the 4-byte
    // id, the text and its zero: 4 + 5 + 1 = 10 and 4 + 3 + 1 = 8. The list is then 4 + 18 + 16 =
    // 38.
    const Bytes labels =
        T::Cat({T::Id("LIST"), T::Le32(38), T::Id("adtl"), T::Id("labl"), T::Le32(10), T::Le32(1),
                T::Text("Start"), Bytes(1, 0), T::Id("labl"), T::Le32(8), T::Le32(2),
                T::Text("Mid"), Bytes(1, 0)});
    const Bytes after = T::Cat({info, cue, labels});
    const Bytes file = m_Sink.Bytes();
    const size_t dataAt = HeaderChunksAt() + 26 + 8;
    ASSERT_EQ(dataAt + 4000 + after.size(), file.size());
    EXPECT_EQ(pcm, Sub(file, dataAt, 4000));
    EXPECT_EQ(4000u, Le32(file, dataAt - 4));
    EXPECT_EQ(after, Sub(file, dataAt + 4000, after.size()));
    EXPECT_EQ(file.size() - 8, Le32(file, 4)) << "the RIFF size counts the chunks";
    EXPECT_EQ(KAWRITER_WROTE_RIFF_INFO | KAWRITER_WROTE_CUE, format->WrittenParts());
}

// The store still holds the comments from SetUp, so this also shows that comments alone put no
// chunk in the file.
TEST_P(RiffChunks, WithoutOptionsOrMarkersTheLayoutIsPlain) {
    std::unique_ptr<CWavFormat> format = Make();
    const Bytes fmt = Stereo48k();
    ASSERT_EQ(S_OK, format->Begin(fmt.data(), 18, &m_Sink, L"x.wav"));
    const Bytes pcm = Pattern(400);
    ASSERT_EQ(S_OK, format->Write(pcm.data(), 400));
    ASSERT_EQ(S_OK, format->Finish());
    EXPECT_EQ(HeaderChunksAt() + 26 + 8 + 400, m_Sink.Bytes().size());
    EXPECT_EQ(0u, format->WrittenParts());
}

// The name function makes the cases end in Wav and Rf64 instead of 0 and 1.
INSTANTIATE_TEST_SUITE_P(Layouts, RiffChunks, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool> &info) {
                             return std::string(info.param ? "Rf64" : "Wav");
                         });

} // namespace
