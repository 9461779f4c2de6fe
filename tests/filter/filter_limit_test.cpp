// The writer against a file-size limit on the process (CTest runs this
// program under one; NORV_FILE_SIZE_LIMIT says how many bytes). The system
// then takes part of a write and refuses the rest: the writer must answer a
// failure, count and keep only whole samples, and tell the graph once.
#include <gtest/gtest.h>

#include "CComEnvironment.h"

#include "CEventDrain.h"
#include "CParserGraph.h"
#include "CTempFile.h"
#include "CTestSourceFilter.h"
#include "CWavParse.h"
#include "CWriterRig.h"

#include <evcode.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

const ::testing::Environment *const g_com = CComEnvironment::Register();

LONGLONG Limit() {
    const char *p = std::getenv("NORV_FILE_SIZE_LIMIT");
    return p ? std::atoll(p) : 0;
}

REFERENCE_TIME Duration(size_t cb) {
    return static_cast<REFERENCE_TIME>(cb) * 10000000 / 176400;
}

class SizeLimit : public ::testing::Test {
protected:
    void SetUp() override {
        if (Limit() <= 0)
            GTEST_SKIP() << "runs only under a file-size limit";
        m_Path = CTempFile::Path(L"limit", L".out");
        CTempFile::Remove(m_Path);
        ASSERT_TRUE(m_Rig.Ok());
        ASSERT_EQ(S_OK, m_Rig.ConnectPcm44k());
    }
    void TearDown() override {
        ULONG writer = 0, source = 0;
        m_Rig.Teardown(&writer, &source);
        EXPECT_EQ(0u, writer);
        EXPECT_EQ(0u, source);
        CTempFile::Remove(m_Path);
    }
    LONGLONG Bytes() {
        LONGLONG n = -1;
        EXPECT_EQ(S_OK, m_Rig.Audio->GetBytesWritten(&n));
        return n;
    }

    CWriterRig m_Rig;
    std::wstring m_Path;
};

// Samples of 4000 bytes until the limit cuts one short. That delivery and
// every later one answer the system's error (never success, never the bare
// -1 of old); EC_ERRORABORT carries it once; the count and, after the
// finish, the file hold only the samples taken whole, under a correct header.
TEST_F(SizeLimit, ShortWriteFailsAndLosesNoAcceptedByte) {
    struct Row {
        const char *name;
        const GUID *format;
        size_t header;
    } rows[] = {{"raw", &WRITERFORMAT_RAW, 0}, {"wav", &WRITERFORMAT_WAV, 46}};
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        CWriterRig rig;
        ASSERT_TRUE(rig.Ok());
        ASSERT_EQ(S_OK, rig.ConnectPcm44k());
        ASSERT_EQ(S_OK, rig.Audio->SetOutputFormat(*r.format));
        ASSERT_EQ(S_OK, rig.Sink->SetFileName(m_Path.c_str(), nullptr));
        const size_t whole = static_cast<size_t>((Limit() - r.header) / 4000);
        ASSERT_NE(0u, (Limit() - r.header) % 4000) << "the limit must cut a sample";
        std::vector<BYTE> expected;
        HRESULT failure = S_OK;
        for (size_t i = 0; i < whole + 3; ++i) {
            std::vector<BYTE> data = Pattern(4000, static_cast<int>(i));
            const HRESULT hr = rig.Send(data, Duration(4000) * i, Duration(4000) * (i + 1));
            if (i < whole) {
                ASSERT_EQ(S_OK, hr) << "sample " << i;
                expected.insert(expected.end(), data.begin(), data.end());
            } else {
                EXPECT_TRUE(FAILED(hr)) << "sample " << i;
                EXPECT_EQ(FACILITY_WIN32, HRESULT_FACILITY(hr)) << std::hex << hr;
                if (i == whole)
                    failure = hr;
            }
            LONGLONG n = -1;
            EXPECT_EQ(S_OK, rig.Audio->GetBytesWritten(&n));
            EXPECT_EQ(static_cast<LONGLONG>(expected.size()), n) << "after sample " << i;
        }
        std::vector<CEventDrain::Event> aborts =
            CEventDrain::DrainEvents(rig.Events, EC_ERRORABORT);
        ASSERT_EQ(1u, aborts.size());
        EXPECT_EQ(failure, static_cast<HRESULT>(aborts[0].param1));

        EXPECT_EQ(S_OK, rig.Audio->Finalize());
        std::vector<BYTE> file;
        ASSERT_TRUE(CTempFile::Read(m_Path, &file));
        ASSERT_EQ(r.header + expected.size(), file.size()) << "the cut-off part is gone";
        if (r.header) {
            CWavParse wav(file);
            ASSERT_TRUE(wav.Ok()) << wav.Error();
            EXPECT_EQ(expected.size(), wav.DataSize());
            EXPECT_EQ(file.size() - 8, wav.RiffSize());
        }
        EXPECT_TRUE(std::equal(expected.begin(), expected.end(), file.begin() + r.header));
        ULONG writer = 0, source = 0;
        rig.Teardown(&writer, &source);
        EXPECT_EQ(0u, writer);
        EXPECT_EQ(0u, source);
        CTempFile::Remove(m_Path);
    }
}

// The finish does all it can and answers the first failure: here the MP3
// trailer does not fit under the limit. No part of it stays behind the data.
TEST_F(SizeLimit, FinalizeAnswersATrailerThatDidNotFit) {
    ASSERT_EQ(S_OK, m_Rig.Audio->SetOutputFormat(WRITERFORMAT_MP3));
    IKaMp3Tags *pTags = nullptr;
    ASSERT_EQ(S_OK,
              m_Rig.Writer->QueryInterface(IID_IKaMp3Tags, reinterpret_cast<void **>(&pTags)));
    std::vector<BYTE> tag = Pattern(128, 7);
    EXPECT_EQ(S_OK, pTags->SetTag128(tag.data()));
    pTags->Release();
    ASSERT_EQ(S_OK, m_Rig.Sink->SetFileName(m_Path.c_str(), nullptr));
    std::vector<BYTE> data = Pattern(static_cast<size_t>(Limit() - 100), 1);
    ASSERT_EQ(S_OK, m_Rig.Send(data, 0, Duration(data.size())));
    const HRESULT hr = m_Rig.Audio->Finalize();
    EXPECT_TRUE(FAILED(hr));
    EXPECT_EQ(FACILITY_WIN32, HRESULT_FACILITY(hr)) << std::hex << hr;
    std::vector<BYTE> file;
    ASSERT_TRUE(CTempFile::Read(m_Path, &file));
    EXPECT_TRUE(file == data);
    EXPECT_EQ(0, Bytes()) << "the output is finished all the same";
}

// The runtime's WAVE parser delivers a source file that only just fits under
// the limit; the writer's header is two bytes longer than the source's, so
// the last delivery crosses the limit and is cut short. The application
// hears of it once, as EC_ERRORABORT with the system's error, and the file
// keeps a prefix of the source that ends on a whole frame, under a header
// that describes exactly it.
TEST(SizeLimitGraph, ParserGraphKeepsAWholeFramePrefix) {
    if (Limit() <= 0)
        GTEST_SKIP() << "runs only under a file-size limit";
    const DWORD frames = static_cast<DWORD>((Limit() - 44) / 4);
    CParserGraph g(L"limit_graph", frames);
    ASSERT_TRUE(g.Ok());
    const std::wstring out = CTempFile::Path(L"limit_graph_out", L".wav");
    CTempFile::Remove(out);
    ASSERT_EQ(S_OK, g.Connect(out));
    bool bCompleted = false;
    const std::vector<CEventDrain::Event> events = g.RunToTheEnd(20000, &bCompleted);
    EXPECT_TRUE(bCompleted) << "the parser's stream never ended";
    std::vector<CEventDrain::Event> aborts;
    for (const CEventDrain::Event &e : events)
        if (e.code == EC_ERRORABORT)
            aborts.push_back(e);
    ASSERT_EQ(1u, aborts.size());
    EXPECT_EQ(FACILITY_WIN32, HRESULT_FACILITY(static_cast<HRESULT>(aborts[0].param1)))
        << std::hex << aborts[0].param1;
    LONGLONG n = -1;
    EXPECT_EQ(S_OK, g.Audio->GetBytesWritten(&n));
    EXPECT_EQ(S_OK, g.Audio->Finalize());

    std::vector<BYTE> file;
    ASSERT_TRUE(CTempFile::Read(out, &file));
    CWavParse wav(file);
    ASSERT_TRUE(wav.Ok()) << wav.Error();
    EXPECT_LE(static_cast<LONGLONG>(file.size()), Limit());
    EXPECT_EQ(static_cast<DWORD>(n), wav.DataSize()) << "the count is what the file holds";
    EXPECT_EQ(0u, wav.DataSize() % g.Wfx.nBlockAlign) << "the data ends on a whole frame";
    EXPECT_LT(wav.DataSize(), g.Pcm.size());
    ASSERT_EQ(wav.DataOffset() + wav.DataSize(), file.size());
    EXPECT_EQ(file.size() - 8, wav.RiffSize());
    EXPECT_TRUE(std::equal(file.begin() + wav.DataOffset(), file.end(), g.Pcm.begin()))
        << "the data is the start of the source";
    ULONG graph = 0, writer = 0;
    g.Teardown(&graph, &writer);
    EXPECT_EQ(0u, graph);
    EXPECT_EQ(0u, writer);
    CTempFile::Remove(out);
}

} // namespace
