// Heap growth of the writer over many whole graph lifetimes (create, connect,
// run, stop, release), measured against the same graph with the runtime's own
// Null Renderer, so that what the graph manager, the parser and the
// allocators keep is not charged to the writer.
#include <gtest/gtest.h>

#include "CComEnvironment.h"

#include "CAxModule.h"
#include "CEventDrain.h"
#include "CFilterPins.h"
#include "CHeapCensus.h"
#include "CParserGraph.h"
#include "CTempFile.h"
#include "CWavFixture.h"
#include "CWriterRig.h"
#include "NorvAudioWriter.h"

#include <control.h>
#include <evcode.h>
#include <strmif.h>
#include <uuids.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

const ::testing::Environment *const g_com = CComEnvironment::Register();

// {C1F400A4-3F08-11D3-9F0B-006008039E37}: the runtime's Null Renderer.
const CLSID kNullRenderer = {
    0xC1F400A4, 0x3F08, 0x11D3, {0x9F, 0x0B, 0x00, 0x60, 0x08, 0x03, 0x9E, 0x37}};

// {D51BD5A1-7548-11CF-A520-0080C77EF58A}: the runtime's WAVE parser. It is
// placed by hand: the Null Renderer takes any type, so an intelligent
// connection would give it the file source's unparsed byte stream.
const CLSID kWaveParser = {
    0xD51BD5A1, 0x7548, 0x11CF, {0xA5, 0x20, 0x00, 0x80, 0xC7, 0x7E, 0xF5, 0x8A}};

constexpr auto &FirstPin = CFilterPins::First;

class Lifetimes : public ::testing::Test {
protected:
    void SetUp() override {
        m_Source = CTempFile::Path(L"leak_source", L".wav");
        m_Out = CTempFile::Path(L"leak_out", L".wav");
        const WAVEFORMATEX wfx = CWavFixture::Format(44100, 2, 16);
        ASSERT_TRUE(CWavFixture::Write(m_Source, wfx, CWavFixture::Tone(wfx, 441))); // 10 ms
    }
    void TearDown() override {
        CTempFile::Remove(m_Source);
        CTempFile::Remove(m_Out);
    }

    // One graph from creation to release: the source file through the parser
    // into the renderer, run to its end, stopped and released.
    void Cycle(bool writer, bool run) {
        IGraphBuilder *pGraph = nullptr;
        ASSERT_EQ(S_OK, CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER,
                                         IID_IGraphBuilder, reinterpret_cast<void **>(&pGraph)));
        IBaseFilter *pRenderer = nullptr;
        if (writer) {
            ASSERT_EQ(S_OK, CAxModule::Instance().CreateFilter(
                                nullptr, IID_IBaseFilter, reinterpret_cast<void **>(&pRenderer)));
            IFileSinkFilter *pSink = nullptr;
            ASSERT_EQ(S_OK, pRenderer->QueryInterface(IID_IFileSinkFilter,
                                                      reinterpret_cast<void **>(&pSink)));
            EXPECT_EQ(S_OK, pSink->SetFileName(m_Out.c_str(), nullptr));
            pSink->Release();
        } else {
            ASSERT_EQ(S_OK,
                      CoCreateInstance(kNullRenderer, nullptr, CLSCTX_INPROC_SERVER,
                                       IID_IBaseFilter, reinterpret_cast<void **>(&pRenderer)));
        }
        EXPECT_EQ(S_OK, pGraph->AddFilter(pRenderer, L"Renderer"));
        IBaseFilter *pSource = nullptr;
        EXPECT_EQ(S_OK, pGraph->AddSourceFilter(m_Source.c_str(), L"Source", &pSource));
        IBaseFilter *pParser = nullptr;
        ASSERT_EQ(S_OK, CoCreateInstance(kWaveParser, nullptr, CLSCTX_INPROC_SERVER,
                                         IID_IBaseFilter, reinterpret_cast<void **>(&pParser)));
        EXPECT_EQ(S_OK, pGraph->AddFilter(pParser, L"Parser"));
        IPin *pOut = pSource ? FirstPin(pSource, PINDIR_OUTPUT) : nullptr;
        IPin *pParserIn = FirstPin(pParser, PINDIR_INPUT);
        EXPECT_EQ(S_OK, pGraph->ConnectDirect(pOut, pParserIn, nullptr));
        IPin *pParserOut = FirstPin(pParser, PINDIR_OUTPUT);
        IPin *pIn = FirstPin(pRenderer, PINDIR_INPUT);
        EXPECT_EQ(S_OK, pGraph->ConnectDirect(pParserOut, pIn, nullptr));
        if (run)
            RunToTheEnd(pGraph, writer);
        for (IUnknown *p : {static_cast<IUnknown *>(pOut), static_cast<IUnknown *>(pIn),
                            static_cast<IUnknown *>(pParserIn), static_cast<IUnknown *>(pParserOut),
                            static_cast<IUnknown *>(pParser), static_cast<IUnknown *>(pSource)})
            if (p)
                p->Release();
        EXPECT_EQ(0u, pGraph->Release());
        EXPECT_EQ(0u, pRenderer->Release());
    }

    void RunToTheEnd(IGraphBuilder *pGraph, bool writer) {
        IMediaControl *pControl = nullptr;
        IMediaEvent *pEvents = nullptr;
        ASSERT_EQ(S_OK,
                  pGraph->QueryInterface(IID_IMediaControl, reinterpret_cast<void **>(&pControl)));
        ASSERT_EQ(S_OK,
                  pGraph->QueryInterface(IID_IMediaEvent, reinterpret_cast<void **>(&pEvents)));
        EXPECT_TRUE(SUCCEEDED(pControl->Run()));
        std::vector<long> seen;
        const HRESULT hr = CEventDrain::WaitFor(pEvents, EC_COMPLETE, 10000, &seen);
        std::string codes;
        for (long c : seen)
            codes += " 0x" + std::to_string(c);
        EXPECT_EQ(S_OK, hr) << (writer ? "writer" : "null renderer") << ", events seen:" << codes;
        EXPECT_TRUE(SUCCEEDED(pControl->Stop()));
        pEvents->Release();
        pControl->Release();
    }

    // Busy heap blocks gained per lifetime over cycles lifetimes, after a few
    // that let the runtime build its caches.
    double GrowthPerCycle(bool writer, bool run, int cycles) {
        for (int i = 0; i < 10; ++i)
            Cycle(writer, run);
        const CHeapCensus before = CHeapCensus::Take();
        for (int i = 0; i < cycles && !HasFatalFailure(); ++i)
            Cycle(writer, run);
        const CHeapCensus after = CHeapCensus::Take();
        std::printf("%s%s: %+ld blocks, %+ld bytes over %d lifetimes\n",
                    writer ? "writer" : "null renderer", run ? ", run" : ", not run",
                    static_cast<long>(after.Blocks() - before.Blocks()),
                    static_cast<long>(after.BlockBytes() - before.BlockBytes()), cycles);
        return (static_cast<double>(after.Blocks()) - static_cast<double>(before.Blocks())) /
               cycles;
    }

    std::wstring m_Source;
    std::wstring m_Out;
};

// The runtime itself keeps a little of every graph it builds (under Wine:
// one block for the graph manager, one more once source, parser and renderer
// are connected, whichever renderer it is). A writer's whole lifetime, run to
// the end of the stream, must keep nothing beyond that. The baseline is the
// Null Renderer connected the same way but not run: its own run keeps one
// more block, which would hide a leak of one block per lifetime.
TEST_F(Lifetimes, WriterKeepsNothingBeyondWhatTheRuntimeKeeps) {
    const char *pCycles = std::getenv("NORV_LEAK_CYCLES");
    const int kCycles = pCycles ? std::atoi(pCycles) : 500;
    const double runtime = GrowthPerCycle(false, false, kCycles);
    const double writer = GrowthPerCycle(true, true, kCycles);
    EXPECT_LT(writer - runtime, 0.5) << "blocks per lifetime kept by the writer";
}

// Silence in front of a late first sample is written from one fixed block,
// so the memory a late start costs does not grow with the gap: here an hour
// of 48 kHz stereo (691 200 000 bytes, written to the null device). Measured
// while the output is still open, since a copy of the gap held until the
// finish is as bad as one never freed.
TEST(LateStart, SilenceTakesMemoryThatDoesNotGrowWithTheGap) {
    CWriterRig rig;
    ASSERT_TRUE(rig.Ok());
    WAVEFORMATEX wfx = CWavFixture::Format(48000, 2, 16);
    ASSERT_EQ(S_OK, rig.Connect(CWriterRig::AudioType(&wfx, sizeof(wfx))));
    ASSERT_EQ(S_OK, rig.Audio->SetOutputFormat(WRITERFORMAT_RAW));
    ASSERT_EQ(S_OK, rig.Sink->SetFileName(L"Z:\\dev\\null", nullptr));
    const REFERENCE_TIME kHour = 3600LL * 10000000;
    const LONGLONG kGap = 3600LL * 192000;
    const std::vector<BYTE> data = Pattern(19200, 1);

    const CHeapCensus before = CHeapCensus::Take();
    EXPECT_EQ(S_OK, rig.Send(data, kHour, kHour + 1000000));
    const CHeapCensus after = CHeapCensus::Take();
    LONGLONG n = -1;
    EXPECT_EQ(S_OK, rig.Audio->GetBytesWritten(&n));
    EXPECT_EQ(kGap + static_cast<LONGLONG>(data.size()), n) << "the whole gap was written";
    const double grown = (static_cast<double>(after.Committed()) - before.Committed()) / 1048576.0;
    std::printf("committed memory after an hour of silence: %+.2f MiB\n", grown);
    EXPECT_LT(grown, 4.0) << "MiB kept for the silence";

    EXPECT_EQ(S_OK, rig.Audio->Finalize());
    ULONG writer = 0, source = 0;
    rig.Teardown(&writer, &source);
    EXPECT_EQ(0u, writer);
    EXPECT_EQ(0u, source);
}

} // namespace
