// The writer in real graphs built from the runtime's own components: a WAV
// file through the file source and WAVE parser, an MP3 file through the file
// source and MPEG-1 splitter. The finished files stay in the build tree for
// the native readers that run after this program.
#include <gtest/gtest.h>

#include "CComEnvironment.h"

#include "CAxModule.h"
#include "CEventDrain.h"
#include "CFilterPins.h"
#include "CParserGraph.h"
#include "CTempFile.h"
#include "CWavFixture.h"
#include "CWavParse.h"
#include "NorvAudioWriter.h"

#include <control.h>
#include <evcode.h>
#include <strmif.h>
#include <uuids.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Runs the writer inside graphs built from system filters and compares the finished files byte by
// byte with what went in. A shared fixture owns the graph, the writer and the writer's interfaces;
// the WAV and MP3 fixtures add a source file and the way it is connected. Each recording follows
// the same order: name the output, connect, run until completion, stop, finalize. Byte counts are
// read before finalizing, which sets them back to zero. Teardown also checks reference counts, so
// an interface a test fails to release shows up there as a failure.
const ::testing::Environment *const g_com = CComEnvironment::Register();

// The header fields at fixed offsets, read by the shared WAV helper.
constexpr auto &Le32 = CWavParse::Le32;

// The pin comes back with a reference that the caller has to release.
constexpr auto &FirstPin = CFilterPins::First;

// A graph holding the writer, which the test connects to a runtime source.
class Graph : public ::testing::Test {
protected:
    // The writer is created directly rather than through a registered class. The fixture keeps its
    // own reference beside the graph's, so it can check the writer's last Release after the graph
    // is gone.
    void SetUp() override {
        ASSERT_EQ(S_OK, CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER,
                                         IID_IGraphBuilder, reinterpret_cast<void **>(&m_pGraph)));
        ASSERT_EQ(S_OK, m_pGraph->QueryInterface(IID_IMediaControl,
                                                 reinterpret_cast<void **>(&m_pControl)));
        ASSERT_EQ(S_OK,
                  m_pGraph->QueryInterface(IID_IMediaEvent, reinterpret_cast<void **>(&m_pEvents)));
        ASSERT_EQ(S_OK, CAxModule::Instance().CreateFilter(nullptr, IID_IBaseFilter,
                                                           reinterpret_cast<void **>(&m_pWriter)));
        ASSERT_EQ(S_OK, m_pWriter->QueryInterface(IID_IKaAudioWriter,
                                                  reinterpret_cast<void **>(&m_pAudio)));
        ASSERT_EQ(S_OK, m_pWriter->QueryInterface(IID_IFileSinkFilter,
                                                  reinterpret_cast<void **>(&m_pSink)));
        ASSERT_EQ(S_OK, m_pGraph->AddFilter(m_pWriter, L"Writer"));
        m_pInput = FirstPin(m_pWriter, PINDIR_INPUT);
        ASSERT_NE(nullptr, m_pInput);
    }
    // Runs even when SetUp stopped halfway, hence the null checks. The order matters: the helper
    // interfaces go first, then the graph, which lets go of its filters, then the writer. Only in
    // that order can the last two Release calls return 0.
    void TearDown() override {
        if (m_pControl)
            m_pControl->Stop();
        IUnknown *parts[] = {m_pInput, m_pSink, m_pAudio, m_pEvents, m_pControl};
        for (IUnknown *p : parts)
            if (p)
                p->Release();
        if (m_pGraph) {
            EXPECT_EQ(0u, m_pGraph->Release()) << "graph's last Release";
        }
        if (m_pWriter) {
            EXPECT_EQ(0u, m_pWriter->Release()) << "writer's last Release";
        }
    }
    // The output pin of a file source for path.
    IPin *SourceOutput(const std::wstring &path) {
        IBaseFilter *pSource = nullptr;
        EXPECT_EQ(S_OK, m_pGraph->AddSourceFilter(path.c_str(), L"Source", &pSource));
        if (!pSource)
            return nullptr;
        IPin *pOut = FirstPin(pSource, PINDIR_OUTPUT);
        pSource->Release();
        return pOut;
    }
    void RunToCompletion() {
        // Run may answer S_FALSE while the graph is still changing state, so any success code is
        // accepted.
        ASSERT_TRUE(SUCCEEDED(m_pControl->Run()));
        std::vector<long> seen;
        // The wait is bounded so that a stream that never ends fails the test instead of hanging
        // it. The codes seen on the way are kept for the failure message.
        HRESULT hr = CEventDrain::WaitFor(m_pEvents, EC_COMPLETE, 20000, &seen);
        std::string codes;
        for (long c : seen)
            codes += " 0x" + std::to_string(c);
        EXPECT_EQ(S_OK, hr) << "events seen:" << codes;
        ASSERT_TRUE(SUCCEEDED(m_pControl->Stop()));
        // Events left over from this run are discarded, so a later run on the same graph cannot
        // take an old completion for its own.
        CEventDrain::Drain(m_pEvents);
    }
    LONGLONG Bytes() {
        // Starts at -1 so that a failed call cannot pass for a count of zero.
        LONGLONG n = -1;
        EXPECT_EQ(S_OK, m_pAudio->GetBytesWritten(&n));
        return n;
    }

    IGraphBuilder *m_pGraph = nullptr;
    IMediaControl *m_pControl = nullptr;
    IMediaEvent *m_pEvents = nullptr;
    IBaseFilter *m_pWriter = nullptr;
    IKaAudioWriter *m_pAudio = nullptr;
    IFileSinkFilter *m_pSink = nullptr;
    IPin *m_pInput = nullptr;
};

// ---- WAV --------------------------------------------------------------------

class WavGraph : public Graph {
protected:
    void SetUp() override {
        Graph::SetUp();
        m_Wfx = CWavFixture::Format(44100, 2, 16);
        // 44100 frames of 4 bytes each give 176400 bytes, one second of sound.
        m_Pcm = CWavFixture::Tone(m_Wfx, 44100);
        m_Source = CTempFile::Path(L"graph_source", L".wav");
        ASSERT_TRUE(CWavFixture::Write(m_Source, m_Wfx, m_Pcm));
    }
    void TearDown() override {
        // The graph is taken down first, because its file source reads this file.
        Graph::TearDown();
        CTempFile::Remove(m_Source);
    }
    void Connect(const std::wstring &out) {
        ASSERT_EQ(S_OK, m_pSink->SetFileName(out.c_str(), nullptr));
        IPin *pOut = SourceOutput(m_Source);
        ASSERT_NE(nullptr, pOut);
        // Connect lets the graph bring in the WAVE parser between the two.
        EXPECT_EQ(S_OK, m_pGraph->Connect(pOut, m_pInput));
        pOut->Release();
    }
    // Checks a RIFF/WAVE file of the source format whose data is runs copies
    // of the source PCM; the file may be longer when allowTail.
    void ExpectWave(const std::wstring &path, int runs, bool allowTail) {
        std::vector<BYTE> file;
        ASSERT_TRUE(CTempFile::Read(path, &file));
        const size_t data = m_Pcm.size() * runs;
        // Fatal checks, because everything below reads at fixed offsets and needs at least this
        // many bytes. The 46 is 12 bytes of RIFF header, 8 + 18 for the format chunk and 8 for the
        // data chunk's header.
        if (allowTail)
            ASSERT_GE(file.size(), 46 + data);
        else
            ASSERT_EQ(46 + data, file.size());
        EXPECT_EQ(0, std::memcmp(file.data(), "RIFF", 4));
        // The RIFF size leaves out its own first 8 bytes: 46 + data - 8. One run gives 176438, two
        // give 352838.
        EXPECT_EQ(data + 38, Le32(file, 4));
        EXPECT_EQ(0, std::memcmp(file.data() + 8, "WAVEfmt ", 8));
        EXPECT_EQ(18u, Le32(file, 16));
        WAVEFORMATEX got;
        std::memcpy(&got, file.data() + 20, 18);
        EXPECT_EQ(WAVE_FORMAT_PCM, got.wFormatTag);
        EXPECT_EQ(2, got.nChannels);
        EXPECT_EQ(44100u, got.nSamplesPerSec);
        EXPECT_EQ(176400u, got.nAvgBytesPerSec);
        EXPECT_EQ(4, got.nBlockAlign);
        EXPECT_EQ(16, got.wBitsPerSample);
        EXPECT_EQ(0, std::memcmp(file.data() + 38, "data", 4));
        EXPECT_EQ(data, Le32(file, 42));
        // Each run must be a full copy right behind the one before; the second starts at 46 +
        // 176400 = 176446.
        for (int r = 0; r < runs; ++r)
            EXPECT_EQ(0,
                      std::memcmp(file.data() + 46 + r * m_Pcm.size(), m_Pcm.data(), m_Pcm.size()))
                << "run " << r << " differs from the source";
    }

    WAVEFORMATEX m_Wfx;
    std::vector<BYTE> m_Pcm;
    std::wstring m_Source;
};

// Leaves graph-output.wav beside the program for the native reader.
TEST_F(WavGraph, OneSecondOfPcmBecomesACompleteFile) {
    const std::wstring out = CAxModule::ExeDirectory() + L"graph-output.wav";
    // The output outlives the test, so a file from an earlier execution is removed first and
    // cannot stand in for this one's.
    CTempFile::Remove(out);
    Connect(out);
    RunToCompletion();
    EXPECT_EQ(176400, Bytes());
    {
        SCOPED_TRACE("after Stop, output still open");
        // Stop alone must already leave correct sizes in the header, without waiting for Finalize.
        ExpectWave(out, 1, false);
    }
    EXPECT_EQ(S_OK, m_pAudio->Finalize());
    EXPECT_EQ(0, Bytes());
    SCOPED_TRACE("after Finalize");
    ExpectWave(out, 1, false);
}

// A second run after rewinding appends to the open file; each Stop rewrites
// the sizes; the finish cuts off what an older, longer file held beyond.
TEST_F(WavGraph, RunAgainAppendsAndFinishShortensAnOldFile) {
    const std::wstring out = CTempFile::Path(L"graph_append", L".wav");
    // Longer than both runs together (46 + 352800 = 352846 bytes), so old bytes remain past the
    // end until the finish cuts them off.
    ASSERT_TRUE(CTempFile::Write(out, std::vector<BYTE>(800000, 0xEE)));
    Connect(out);
    RunToCompletion();
    {
        SCOPED_TRACE("after the first Stop");
        ExpectWave(out, 1, true);
    }
    IMediaSeeking *pSeek = nullptr;
    ASSERT_EQ(S_OK, m_pGraph->QueryInterface(IID_IMediaSeeking, reinterpret_cast<void **>(&pSeek)));
    LONGLONG zero = 0;
    // Only the start position moves, to zero; the stop position is left as it is.
    EXPECT_EQ(S_OK, pSeek->SetPositions(&zero, AM_SEEKING_AbsolutePositioning, nullptr,
                                        AM_SEEKING_NoPositioning));
    // Released at once, since a reference kept here would make the graph's last Release in
    // TearDown return more than 0.
    pSeek->Release();
    RunToCompletion();
    // The count carries on across Stop and Run.
    EXPECT_EQ(2 * 176400, Bytes());
    {
        SCOPED_TRACE("after the second Stop");
        ExpectWave(out, 2, true);
    }
    EXPECT_EQ(S_OK, m_pAudio->Finalize());
    {
        SCOPED_TRACE("after Finalize: no stale bytes");
        ExpectWave(out, 2, false);
    }
    CTempFile::Remove(out);
}

// ---- MP3 --------------------------------------------------------------------

// {336475D0-942A-11CE-A870-00AA002FEAB5}: the runtime's MPEG-1 stream splitter.
const CLSID kMpeg1Splitter = {
    0x336475D0, 0x942A, 0x11CE, {0xA8, 0x70, 0x00, 0xAA, 0x00, 0x2F, 0xEA, 0xB5}};

class Mp3Graph : public Graph {
protected:
    void SetUp() override {
        Graph::SetUp();
        // A fixture that is only read, so TearDown does not delete it.
        m_Source = CAxModule::ExeDirectory() + L"tone-1s.mp3";
        ASSERT_TRUE(CTempFile::Read(m_Source, &m_SourceBytes)) << "fixture beside the program";
        ASSERT_EQ(S_OK, m_pWriter->QueryInterface(IID_IDSFCommonAudioComments,
                                                  reinterpret_cast<void **>(&m_pComments)));
        ASSERT_EQ(S_OK, m_pAudio->SetOutputFormat(WRITERFORMAT_MP3));
    }
    void TearDown() override {
        // Must go before the base teardown, which expects the writer's last Release to return 0.
        if (m_pComments)
            m_pComments->Release();
        Graph::TearDown();
    }
    // File source -> MPEG-1 splitter -> writer, run to the end and finished.
    std::vector<BYTE> Record(const std::wstring &out) {
        std::vector<BYTE> file;
        EXPECT_EQ(S_OK, m_pSink->SetFileName(out.c_str(), nullptr));
        IBaseFilter *pSplitter = nullptr;
        EXPECT_EQ(S_OK, CoCreateInstance(kMpeg1Splitter, nullptr, CLSCTX_INPROC_SERVER,
                                         IID_IBaseFilter, reinterpret_cast<void **>(&pSplitter)));
        if (!pSplitter)
            return file;
        EXPECT_EQ(S_OK, m_pGraph->AddFilter(pSplitter, L"Splitter"));
        IPin *pOut = SourceOutput(m_Source);
        IPin *pSplitIn = FirstPin(pSplitter, PINDIR_INPUT);
        EXPECT_EQ(S_OK, m_pGraph->ConnectDirect(pOut, pSplitIn, nullptr));
        // Looked up only after the input is connected, because the splitter offers its output once
        // it has examined the stream.
        IPin *pSplitOut = FirstPin(pSplitter, PINDIR_OUTPUT);
        EXPECT_NE(nullptr, pSplitOut);
        if (pSplitOut) {
            // ConnectDirect adds no filters in between, so the writer gets compressed frames and
            // not a decoder's PCM.
            EXPECT_EQ(S_OK, m_pGraph->ConnectDirect(pSplitOut, m_pInput, nullptr));
        }
        DWORD tag = 0;
        EXPECT_EQ(S_OK, m_pAudio->GetInputFormatTag(&tag));
        // 0x55 is the wave format tag for MP3.
        EXPECT_EQ(0x55u, tag);
        for (IPin *p : {pOut, pSplitIn, pSplitOut})
            if (p)
                p->Release();
        pSplitter->Release();
        RunToCompletion();
        // Holds because the fixture is nothing but frames; a tag of its own would make the source
        // larger than what is delivered.
        EXPECT_EQ(static_cast<LONGLONG>(m_SourceBytes.size()), Bytes());
        EXPECT_EQ(S_OK, m_pAudio->Finalize());
        EXPECT_TRUE(CTempFile::Read(out, &file));
        return file;
    }
    // The file as the frames the splitter delivered, then the trailer.
    std::vector<BYTE> TrailerAfterFrames(const std::vector<BYTE> &file) {
        // The size is compared first so that the comparison cannot read past the end of a short
        // output.
        if (file.size() < m_SourceBytes.size() ||
            !std::equal(m_SourceBytes.begin(), m_SourceBytes.end(), file.begin())) {
            // The failure is recorded here because the empty result alone would look like a file
            // without a trailer.
            ADD_FAILURE() << "output does not start with the source's frames (" << file.size()
                          << " bytes, source " << m_SourceBytes.size() << ")";
            return {};
        }
        return std::vector<BYTE>(file.begin() + m_SourceBytes.size(), file.end());
    }

    std::wstring m_Source;
    std::vector<BYTE> m_SourceBytes;
    IDSFCommonAudioComments *m_pComments = nullptr;
};

// Leaves graph-output.mp3 beside the program for the native reader.
TEST_F(Mp3Graph, FramesThenATagFromTheComments) {
    const char *comments[][2] = {
        {"title", "Fixture Tone"}, {"artist", "Test Band"}, {"album", "Sample Album"},
        {"year", "2021"},          {"track", "7"},          {"genre", "Rock"}};
    for (auto &c : comments)
        ASSERT_EQ(S_OK, m_pComments->SetComment(c[0], c[1]));
    const std::wstring out = CAxModule::ExeDirectory() + L"graph-output.mp3";
    CTempFile::Remove(out);
    std::vector<BYTE> tag = TrailerAfterFrames(Record(out));
    // The trailer is an ID3v1 tag, always 128 bytes: title at 3, artist at 33, album at 63, year
    // at 93.
    ASSERT_EQ(128u, tag.size());
    // Each comparison includes the zero after the text, so leftover characters behind it would be
    // noticed: 3 + 12 + 1 = 16 bytes here.
    EXPECT_EQ(0, std::memcmp(tag.data(), "TAGFixture Tone\0", 16));
    EXPECT_EQ(0, std::memcmp(tag.data() + 33, "Test Band\0", 10));
    EXPECT_EQ(0, std::memcmp(tag.data() + 63, "Sample Album\0", 13));
    EXPECT_EQ(0, std::memcmp(tag.data() + 93, "2021", 4));
    // In ID3v1.1 a zero at 125 marks the next byte as the track number. The last byte is the
    // genre's index, 17 for Rock.
    EXPECT_EQ(0, tag[125]);
    EXPECT_EQ(7, tag[126]);
    EXPECT_EQ(17, tag[127]);
}

// With no comments set, the output must equal the source byte for byte.
TEST_F(Mp3Graph, NoCommentsNoTagAppendsNothing) {
    const std::wstring out = CTempFile::Path(L"graph_plain", L".mp3");
    std::vector<BYTE> file = Record(out);
    EXPECT_EQ(0u, TrailerAfterFrames(file).size());
    CTempFile::Remove(out);
}

} // namespace
