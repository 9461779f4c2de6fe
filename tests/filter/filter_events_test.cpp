// What an application hears from a graph with writers in it: one completion
// per stream end, the graph's own completion only when every writer is done,
// and a write failure reported once, in graphs the runtime runs itself.
#include <gtest/gtest.h>

#include "CComEnvironment.h"

#include "CAxModule.h"
#include "CEventDrain.h"
#include "CParserGraph.h"
#include "CTempFile.h"
#include "CTestSourceFilter.h"
#include "CWavFixture.h"
#include "CWavParse.h"
#include "CWriterRig.h"

#include <control.h>
#include <evcode.h>
#include <strmif.h>
#include <uuids.h>

#include <string>
#include <vector>

namespace {

const ::testing::Environment *const g_com = CComEnvironment::Register();

REFERENCE_TIME Duration(size_t cb) {
    return static_cast<REFERENCE_TIME>(cb) * 10000000 / 176400;
}

size_t Count(const std::vector<CEventDrain::Event> &events, long code) {
    size_t n = 0;
    for (const CEventDrain::Event &e : events)
        n += e.code == code ? 1 : 0;
    return n;
}

std::string Codes(const std::vector<CEventDrain::Event> &events) {
    std::string s;
    for (const CEventDrain::Event &e : events)
        s += " 0x" + std::to_string(e.code);
    return s;
}

// ---- Two writers fed by test sources in one graph -------------------------

// The rig's writer and source, and a second writer fed by a second source in
// the same graph.
class TwoWriters : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_Rig.Ok());
        m_PathA = CTempFile::Path(L"events_a", L".wav");
        m_PathB = CTempFile::Path(L"events_b", L".wav");
        ASSERT_EQ(S_OK, m_Rig.ConnectPcm44k());
        ASSERT_EQ(S_OK, m_Rig.Sink->SetFileName(m_PathA.c_str(), nullptr));
        ASSERT_EQ(S_OK, CAxModule::Instance().CreateFilter(nullptr, IID_IBaseFilter,
                                                           reinterpret_cast<void **>(&m_pWriterB)));
        IFileSinkFilter *pSink = nullptr;
        ASSERT_EQ(S_OK, m_pWriterB->QueryInterface(IID_IFileSinkFilter,
                                                   reinterpret_cast<void **>(&pSink)));
        EXPECT_EQ(S_OK, pSink->SetFileName(m_PathB.c_str(), nullptr));
        pSink->Release();
        m_pSourceB = CTestSourceFilter::Create();
        ASSERT_EQ(S_OK, m_Rig.Graph->AddFilter(m_pWriterB, L"Writer B"));
        ASSERT_EQ(S_OK, m_Rig.Graph->AddFilter(m_pSourceB, L"Source B"));
        IPin *pInput = nullptr;
        ASSERT_EQ(S_OK, m_pWriterB->FindPin(L"Input", &pInput));
        WAVEFORMATEX wfx = CWriterRig::Pcm44k();
        const AM_MEDIA_TYPE mt = CWriterRig::AudioType(&wfx, sizeof(wfx));
        m_pSourceB->Pin().SetMediaType(mt);
        EXPECT_EQ(S_OK, m_Rig.Graph->ConnectDirect(&m_pSourceB->Pin(), pInput, &mt));
        pInput->Release();
    }
    void TearDown() override {
        ULONG writer = 0, source = 0;
        m_Rig.Teardown(&writer, &source);
        EXPECT_EQ(0u, writer);
        EXPECT_EQ(0u, source);
        if (m_pWriterB) {
            EXPECT_EQ(0u, m_pWriterB->Release());
        }
        if (m_pSourceB) {
            EXPECT_EQ(0u, m_pSourceB->Release());
        }
        CTempFile::Remove(m_PathA);
        CTempFile::Remove(m_PathB);
    }
    // One sample and the stream's end from source A or B. The graph's queue
    // is filled inside the graph's Notify, so what the end caused is queued
    // when this returns.
    void SendAndEnd(bool b) {
        CTestOutputPin &pin = b ? m_pSourceB->Pin() : m_Rig.Source->Pin();
        const std::vector<BYTE> data = Pattern(4000, b ? 2 : 1);
        const REFERENCE_TIME start = 0, stop = Duration(data.size());
        EXPECT_EQ(S_OK, pin.Deliver(data.data(), static_cast<LONG>(data.size()), &start, &stop));
        EXPECT_EQ(S_OK, pin.DeliverEndOfStream());
    }

    CWriterRig m_Rig;
    IBaseFilter *m_pWriterB = nullptr;
    CTestSourceFilter *m_pSourceB = nullptr;
    std::wstring m_PathA, m_PathB;
};

// The graph's own handling: the application hears "complete" once, and only
// when both writers have their stream's end, on every run.
TEST_F(TwoWriters, GraphCompletesWhenBothStreamsHaveEnded) {
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run == 0 ? "first run" : "second run");
        ASSERT_TRUE(SUCCEEDED(m_Rig.Control->Run()));
        SendAndEnd(false);
        std::vector<CEventDrain::Event> early = CEventDrain::DrainEvents(m_Rig.Events);
        EXPECT_EQ(0u, Count(early, EC_COMPLETE))
            << "complete with one writer still open:" << Codes(early);
        if (run == 0) {
            // After a first run the runtime's completion signal stays set
            // whatever the filters do, so only the first run can ask it.
            long code = 0;
            EXPECT_EQ(E_ABORT, m_Rig.Events->WaitForCompletion(0, &code));
        }
        SendAndEnd(true);
        std::vector<CEventDrain::Event> done = CEventDrain::DrainEvents(m_Rig.Events);
        EXPECT_EQ(1u, Count(done, EC_COMPLETE)) << Codes(done);
        if (run == 0) {
            long code = 0;
            EXPECT_EQ(S_OK, m_Rig.Events->WaitForCompletion(0, &code));
            EXPECT_EQ(EC_COMPLETE, code);
        }
        ASSERT_TRUE(SUCCEEDED(m_Rig.Control->Stop()));
        CEventDrain::Drain(m_Rig.Events);
    }
}

// With the graph's handling cancelled the application sees each writer's
// own completion: one per stream end, naming the writer whose stream ended.
TEST_F(TwoWriters, EachWriterCompletesOnceWithItself) {
    ASSERT_EQ(S_OK, m_Rig.Events->CancelDefaultHandling(EC_COMPLETE));
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run == 0 ? "first run" : "second run");
        ASSERT_TRUE(SUCCEEDED(m_Rig.Control->Run()));
        SendAndEnd(false);
        std::vector<CEventDrain::Event> a = CEventDrain::DrainEvents(m_Rig.Events, EC_COMPLETE);
        ASSERT_EQ(1u, a.size());
        EXPECT_EQ(S_OK, a[0].param1);
        EXPECT_EQ(reinterpret_cast<LONG_PTR>(m_Rig.Writer), a[0].param2);
        SendAndEnd(true);
        std::vector<CEventDrain::Event> b = CEventDrain::DrainEvents(m_Rig.Events, EC_COMPLETE);
        ASSERT_EQ(1u, b.size());
        EXPECT_EQ(reinterpret_cast<LONG_PTR>(m_pWriterB), b[0].param2);
        ASSERT_TRUE(SUCCEEDED(m_Rig.Control->Stop()));
    }
}

// ---- The runtime's own file source and WAVE parser ------------------------

void ExpectTornDown(CParserGraph &g) {
    ULONG graph = 0, writer = 0;
    g.Teardown(&graph, &writer);
    EXPECT_EQ(0u, graph) << "graph's last Release";
    EXPECT_EQ(0u, writer) << "writer's last Release";
}

// With the graph's handling and with it cancelled, each run of the parser's
// stream ends in exactly one completion; cancelled, it names the writer.
// The second run is judged by the queue: the runtime's completion signal
// stays set after a first run.
TEST(ParserGraph, EachRunEndsInOneCompletion) {
    for (bool cancelled : {false, true}) {
        SCOPED_TRACE(cancelled ? "completion handling cancelled" : "graph's own handling");
        CParserGraph g(L"events");
        ASSERT_TRUE(g.Ok());
        if (cancelled) {
            ASSERT_EQ(S_OK, g.Events->CancelDefaultHandling(EC_COMPLETE));
        }
        const std::wstring out = CTempFile::Path(L"events_out", L".wav");
        ASSERT_EQ(S_OK, g.Connect(out));
        for (int run = 0; run < 2; ++run) {
            SCOPED_TRACE(run == 0 ? "first run" : "second run");
            if (run == 1) {
                ASSERT_EQ(S_OK, g.Rewind());
            }
            bool bCompleted = false;
            const std::vector<CEventDrain::Event> events = g.RunToTheEnd(20000, &bCompleted);
            EXPECT_TRUE(bCompleted) << "no completion; events seen:" << Codes(events);
            EXPECT_EQ(1u, Count(events, EC_COMPLETE)) << Codes(events);
            EXPECT_EQ(0u, Count(events, EC_ERRORABORT)) << Codes(events);
            for (const CEventDrain::Event &e : events) {
                if (e.code == EC_COMPLETE && cancelled) {
                    EXPECT_EQ(reinterpret_cast<LONG_PTR>(g.Writer), e.param2);
                }
            }
            LONGLONG n = -1;
            EXPECT_EQ(S_OK, g.Audio->GetBytesWritten(&n));
            EXPECT_EQ(static_cast<LONGLONG>(g.Pcm.size()) * (run + 1), n);
        }
        EXPECT_EQ(S_OK, g.Audio->Finalize());
        std::vector<BYTE> file;
        ASSERT_TRUE(CTempFile::Read(out, &file));
        CWavParse wav(file);
        ASSERT_TRUE(wav.Ok()) << wav.Error();
        EXPECT_EQ(2 * g.Pcm.size(), wav.DataSize());
        ExpectTornDown(g);
        CTempFile::Remove(out);
    }
}

// The parser does not stop for failing answers and delivers the rest of the
// file into them; the application hears of the full disk once, as
// EC_ERRORABORT with the system's error, and the writer counts nothing.
TEST(ParserGraph, FullDiskIsReportedOnceToTheApplication) {
    const HRESULT kDiskFull = static_cast<HRESULT>(0x80070070);
    for (const GUID *format : {&WRITERFORMAT_WAV, &WRITERFORMAT_RAW}) {
        SCOPED_TRACE(format == &WRITERFORMAT_WAV ? "wav" : "raw");
        CParserGraph g(L"events_full");
        ASSERT_TRUE(g.Ok());
        ASSERT_EQ(S_OK, g.Audio->SetOutputFormat(*format));
        ASSERT_EQ(S_OK, g.Connect(L"Z:\\dev\\full"));
        bool bCompleted = false;
        const std::vector<CEventDrain::Event> events = g.RunToTheEnd(20000, &bCompleted);
        EXPECT_TRUE(bCompleted) << "the parser's stream never ended; events seen:" << Codes(events);
        ASSERT_EQ(1u, Count(events, EC_ERRORABORT)) << Codes(events);
        for (const CEventDrain::Event &e : events) {
            if (e.code == EC_ERRORABORT) {
                EXPECT_EQ(kDiskFull, static_cast<HRESULT>(e.param1));
            }
        }
        LONGLONG n = -1;
        EXPECT_EQ(S_OK, g.Audio->GetBytesWritten(&n));
        EXPECT_EQ(0, n);
        EXPECT_EQ(S_OK, g.Audio->Finalize()) << "nothing was written, so nothing to finish";
        ExpectTornDown(g);
    }
}

} // namespace
