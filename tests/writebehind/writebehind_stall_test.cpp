// Write-behind against a disk that stalls: the test capture source (a fixed
// pool of 100 ms buffers that drops what it cannot place) records onto the
// stalling filesystem while its writes are held for 3 s of captured audio.
// Every wait is a handshake with the filesystem's log or the source's counts.
#include <windows.h>
#include <gtest/gtest.h>

#include "CStallFs.h"

#include <control.h>
#include <evcode.h>
#include <strmif.h>
#include <uuids.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "CAxModule.h"
#include "CComEnvironment.h"
#include "CEventDrain.h"
#include "CTestCaptureSource.h"
#include "NorvAudioWriter.h"

namespace {

const ::testing::Environment *const g_Com = CComEnvironment::Register();

constexpr ULONG kBuffer = 9600; // 100 ms of 48 kHz 16-bit mono

// Waits for what another thread or the filesystem brings about; the guard
// only keeps a broken test from hanging.
template <typename Condition> bool WaitFor(Condition condition) {
    const ULONGLONG until = GetTickCount64() + 30000;
    while (!condition()) {
        if (GetTickCount64() > until)
            return false;
        SwitchToThread();
    }
    return true;
}

size_t CountOf(const std::string &text, const std::string &word) {
    size_t n = 0;
    for (size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1))
        ++n;
    return n;
}

ULONG Le32(const std::string &b, size_t at) {
    return static_cast<BYTE>(b[at]) | static_cast<BYTE>(b[at + 1]) << 8 |
           static_cast<BYTE>(b[at + 2]) << 16 |
           static_cast<ULONG>(static_cast<BYTE>(b[at + 3])) << 24;
}

// The data chunk's size field and the data's offset: the format block is the
// connection's (18 bytes from this source), so the header is not always 44.
size_t DataOffset(const std::string &b) {
    return b.size() < 24 ? 0 : 20 + Le32(b, 16) + (Le32(b, 16) & 1) + 8;
}
ULONG DataSize(const std::string &b) {
    const size_t at = DataOffset(b);
    return at == 0 || b.size() < at ? MAXDWORD : Le32(b, at - 4);
}

// The longest run of zero samples in 16-bit data, and where it starts (bytes).
void LongestSilence(const std::string &data, size_t *pStart, size_t *pLength) {
    size_t best = 0, bestAt = 0, run = 0;
    for (size_t i = 0; i + 1 < data.size(); i += 2) {
        if (data[i] == 0 && data[i + 1] == 0) {
            if (++run * 2 > best) {
                best = run * 2;
                bestAt = i + 2 - best;
            }
        } else {
            run = 0;
        }
    }
    *pStart = bestAt;
    *pLength = best;
}

// One graph: the capture source into the writer, the output on the mount.
class WriteBehindStall : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(nullptr, std::getenv("NORV_STALLFS_DIR"));
        const std::string why = CStallFs::ReadAll(CStallFs::Path(L"control\\unavailable"));
        if (!why.empty())
            GTEST_SKIP() << "the stalling filesystem is not mounted: " << why;
        CStallFs::SetSwitch(L"control\\hold", false);
        CStallFs::SetSwitch(L"control\\enospc", false);
        ASSERT_EQ(S_OK, CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER,
                                         IID_IGraphBuilder, reinterpret_cast<void **>(&m_pGraph)));
        ASSERT_EQ(S_OK, m_pGraph->QueryInterface(IID_IMediaControl,
                                                 reinterpret_cast<void **>(&m_pControl)));
        ASSERT_EQ(S_OK,
                  m_pGraph->QueryInterface(IID_IMediaEvent, reinterpret_cast<void **>(&m_pEvent)));
        ASSERT_EQ(S_OK, CAxModule::Instance().CreateFilter(nullptr, IID_IBaseFilter,
                                                           reinterpret_cast<void **>(&m_pWriter)));
        ASSERT_EQ(S_OK, m_pWriter->QueryInterface(IID_IKaAudioWriterWriteBehind,
                                                  reinterpret_cast<void **>(&m_pBehind)));
        ASSERT_EQ(S_OK, m_pWriter->QueryInterface(IID_IKaAudioWriter,
                                                  reinterpret_cast<void **>(&m_pAudio)));
        m_pSource = CTestCaptureSource::Create(48000, 1, 4);
        ASSERT_NE(nullptr, m_pSource);
        ASSERT_EQ(kBuffer, m_pSource->Pin().BufferBytes());
    }
    void TearDown() override {
        CStallFs::SetSwitch(L"control\\hold", false);
        CStallFs::SetSwitch(L"control\\enospc", false);
        if (m_pControl)
            m_pControl->Stop();
        if (m_pAudio)
            m_pAudio->Finalize();
        if (m_pAudio)
            m_pAudio->Release();
        if (m_pBehind)
            m_pBehind->Release();
        if (m_pEvent)
            m_pEvent->Release();
        if (m_pControl)
            m_pControl->Release();
        if (m_pGraph) {
            EXPECT_EQ(0u, m_pGraph->Release());
        }
        if (m_pWriter) {
            EXPECT_EQ(0u, m_pWriter->Release());
        }
        if (m_pSource) {
            EXPECT_EQ(0u, m_pSource->Release());
        }
    }

    // Names the output, connects and runs until two buffers went through.
    void Start(const wchar_t *pszLeaf) {
        m_Leaf = pszLeaf;
        IFileSinkFilter *pSink = nullptr;
        ASSERT_EQ(S_OK, m_pWriter->QueryInterface(IID_IFileSinkFilter,
                                                  reinterpret_cast<void **>(&pSink)));
        ASSERT_EQ(S_OK,
                  pSink->SetFileName(CStallFs::Path((L"mnt\\" + m_Leaf).c_str()).c_str(), nullptr));
        pSink->Release();
        IPin *pInput = nullptr;
        ASSERT_EQ(S_OK, m_pWriter->FindPin(L"Input", &pInput));
        ASSERT_EQ(S_OK, m_pGraph->AddFilter(m_pWriter, L"Writer"));
        ASSERT_EQ(S_OK, m_pGraph->AddFilter(m_pSource, L"Capture"));
        ASSERT_EQ(S_OK, m_pGraph->ConnectDirect(&m_pSource->Pin(), pInput, nullptr));
        pInput->Release();
        m_LogAtStart = CStallFs::ReadAll(CStallFs::Path(L"control\\log")).size();
        ASSERT_TRUE(SUCCEEDED(m_pControl->Run()));
        ASSERT_TRUE(WaitFor([&] { return m_pSource->Pin().Delivered() >= 2; }));
    }
    std::string LogSinceStart() {
        const std::string log = CStallFs::ReadAll(CStallFs::Path(L"control\\log"));
        return log.size() > m_LogAtStart ? log.substr(m_LogAtStart) : std::string();
    }
    // Holds the disk until the writer's next write is held by it.
    void HoldUntilAWriteWaits() {
        ASSERT_TRUE(CStallFs::SetSwitch(L"control\\hold", true));
        const std::string word = "held /" + std::string(m_Leaf.begin(), m_Leaf.end()) + " ";
        ASSERT_TRUE(WaitFor([&] { return LogSinceStart().find(word) != std::string::npos; }))
            << "the writer never wrote to the held disk";
    }
    // Waits for the source to capture seconds more of audio (its own pace).
    void CaptureFor(LONG tenths) {
        const LONG target = m_pSource->Pin().Captured() + tenths;
        ASSERT_TRUE(WaitFor([&] { return m_pSource->Pin().Captured() >= target; }));
    }
    std::string Output() { return CStallFs::ReadAll(CStallFs::Path((L"root\\" + m_Leaf).c_str())); }

    IGraphBuilder *m_pGraph = nullptr;
    IMediaControl *m_pControl = nullptr;
    IMediaEvent *m_pEvent = nullptr;
    IBaseFilter *m_pWriter = nullptr;
    IKaAudioWriterWriteBehind *m_pBehind = nullptr;
    IKaAudioWriter *m_pAudio = nullptr;
    CTestCaptureSource *m_pSource = nullptr;
    std::wstring m_Leaf;
    size_t m_LogAtStart = 0;
};

// Over a 3 s stall the source loses audio when the writer writes on its
// thread, and nothing with a 10 s queue, whose high-water mark shows the stall.
TEST_F(WriteBehindStall, ThreeSecondStallLosesAudioOnlyWithoutWriteBehind) {
    const struct Row {
        const wchar_t *leaf;
        DWORD boundMs;
    } rows[] = {{L"direct.wav", 0}, {L"behind.wav", 10000}};
    for (const Row &row : rows) {
        SCOPED_TRACE(row.boundMs);
        TearDown();
        m_pGraph = nullptr, m_pControl = nullptr, m_pEvent = nullptr, m_pWriter = nullptr;
        m_pBehind = nullptr, m_pAudio = nullptr, m_pSource = nullptr;
        SetUp();
        ASSERT_EQ(S_OK, m_pBehind->SetWriteBehind(row.boundMs, 0, KAWRITER_OVERFLOW_BLOCK, 0));
        Start(row.leaf);
        HoldUntilAWriteWaits();
        CaptureFor(30);
        ASSERT_TRUE(CStallFs::SetSwitch(L"control\\hold", false));
        const LONG target = m_pSource->Pin().Delivered() + 5;
        ASSERT_TRUE(WaitFor([&] { return m_pSource->Pin().Delivered() >= target; }));
        ASSERT_TRUE(SUCCEEDED(m_pControl->Stop()));
        LONGLONG queued = -1, highWater = -1, droppedMs = -1;
        DWORD highWaterMs = 0, drops = 99;
        ASSERT_EQ(S_OK, m_pBehind->GetWriteBehindStats(&queued, &highWater, &highWaterMs, &drops,
                                                       &droppedMs));
        ASSERT_EQ(S_OK, m_pAudio->Finalize());
        const LONG delivered = m_pSource->Pin().Delivered();
        std::printf("figures: bound %lu ms: %ld buffers of 100 ms lost at the source, queue "
                    "high-water %lu ms\n",
                    static_cast<unsigned long>(row.boundMs),
                    static_cast<long>(m_pSource->Pin().Dropped()),
                    static_cast<unsigned long>(highWaterMs));
        const std::string file = Output();
        ASSERT_EQ(46u, DataOffset(file));
        EXPECT_EQ(static_cast<ULONG>(delivered) * kBuffer, DataSize(file));
        EXPECT_EQ(file.size() - DataOffset(file), DataSize(file));
        if (row.boundMs == 0) {
            EXPECT_GE(m_pSource->Pin().Dropped(), 20) << "the source's pool outlasted the stall";
            EXPECT_EQ(0, highWater);
        } else {
            EXPECT_EQ(0, m_pSource->Pin().Dropped()) << "the source lost audio";
            EXPECT_EQ(0u, drops);
            EXPECT_EQ(0, queued);
            EXPECT_GE(highWaterMs, 2800u) << "the queue did not carry the stall";
            EXPECT_LE(highWaterMs, 4500u);
            EXPECT_EQ(highWater, static_cast<LONGLONG>(highWaterMs) * 96);
        }
    }
}

// A 1 s queue with the drop policy over a 3 s stall: the file has its full
// length, about 2 s of it silence where the audio was refused, and the events
// and the getters say how much.
TEST_F(WriteBehindStall, DropPolicyFillsTheGapWithSilenceAndReportsIt) {
    ASSERT_EQ(S_OK, m_pBehind->SetWriteBehind(1000, 0, KAWRITER_OVERFLOW_DROP, 0));
    Start(L"drop.wav");
    HoldUntilAWriteWaits();
    const LONG deliveredAtHold = m_pSource->Pin().Delivered();
    CaptureFor(30);
    ASSERT_TRUE(CStallFs::SetSwitch(L"control\\hold", false));
    const LONG target = m_pSource->Pin().Delivered() + 5;
    ASSERT_TRUE(WaitFor([&] { return m_pSource->Pin().Delivered() >= target; }));
    ASSERT_TRUE(SUCCEEDED(m_pControl->Stop()));
    LONGLONG queued = -1, highWater = -1, droppedMs = -1;
    DWORD highWaterMs = 0, drops = 0;
    ASSERT_EQ(S_OK, m_pBehind->GetWriteBehindStats(&queued, &highWater, &highWaterMs, &drops,
                                                   &droppedMs));
    ASSERT_EQ(S_OK, m_pAudio->Finalize());

    std::printf("figures: 1 s queue, drop policy: %lu samples refused, %lld ms dropped, queue "
                "high-water %lu ms\n",
                static_cast<unsigned long>(drops), static_cast<long long>(droppedMs),
                static_cast<unsigned long>(highWaterMs));
    EXPECT_EQ(0, m_pSource->Pin().Dropped()) << "the source lost audio";
    EXPECT_GE(droppedMs, 1500);
    EXPECT_LE(droppedMs, 2600);
    EXPECT_GE(drops, 15u);
    EXPECT_EQ(static_cast<LONGLONG>(drops) * 100, droppedMs) << "each refused buffer is 100 ms";
    EXPECT_EQ(1000u, highWaterMs);
    LONGLONG eventMs = 0;
    DWORD events = 0;
    for (const CEventDrain::Event &e : CEventDrain::DrainEvents(m_pEvent, EC_KAWRITER_DROPPED)) {
        eventMs += e.param1;
        ++events;
    }
    EXPECT_EQ(drops, events);
    EXPECT_EQ(droppedMs, eventMs);

    const LONG delivered = m_pSource->Pin().Delivered();
    const std::string file = Output();
    ASSERT_EQ(46u, DataOffset(file));
    EXPECT_EQ(static_cast<ULONG>(delivered) * kBuffer, DataSize(file)) << "not the full length";
    EXPECT_EQ(file.size() - DataOffset(file), DataSize(file));
    size_t at = 0, length = 0;
    LongestSilence(file.substr(46), &at, &length);
    // The gap is silence exactly; a zero sample of the tone beside it may add one.
    EXPECT_GE(length, static_cast<size_t>(droppedMs) * 96) << "the silence is not the gap";
    EXPECT_LE(length, static_cast<size_t>(droppedMs) * 96 + 2) << "the silence is not the gap";
    // The gap begins once the 1 s queue is full: the bytes of the held write
    // are still in it, so at least 1 s from the start, at most 1 s after what
    // the source had delivered when the write was held.
    EXPECT_GE(at, 96000u);
    EXPECT_LE(at, static_cast<size_t>(deliveredAtHold) * kBuffer + 96000 + kBuffer);
}

// The block policy: nothing is dropped by the writer; the source's own pool
// runs out once the 1 s queue is full.
TEST_F(WriteBehindStall, BlockPolicyDropsNothing) {
    ASSERT_EQ(S_OK, m_pBehind->SetWriteBehind(1000, 0, KAWRITER_OVERFLOW_BLOCK, 0));
    Start(L"block.wav");
    HoldUntilAWriteWaits();
    CaptureFor(30);
    ASSERT_TRUE(CStallFs::SetSwitch(L"control\\hold", false));
    const LONG target = m_pSource->Pin().Delivered() + 5;
    ASSERT_TRUE(WaitFor([&] { return m_pSource->Pin().Delivered() >= target; }));
    ASSERT_TRUE(SUCCEEDED(m_pControl->Stop()));
    LONGLONG queued = -1, highWater = -1, droppedMs = -1;
    DWORD highWaterMs = 0, drops = 99;
    ASSERT_EQ(S_OK, m_pBehind->GetWriteBehindStats(&queued, &highWater, &highWaterMs, &drops,
                                                   &droppedMs));
    ASSERT_EQ(S_OK, m_pAudio->Finalize());
    EXPECT_EQ(0u, drops);
    EXPECT_EQ(0, droppedMs);
    EXPECT_EQ(1000u, highWaterMs);
    EXPECT_GE(m_pSource->Pin().Dropped(), 10) << "Receive never waited for room";
    EXPECT_TRUE(CEventDrain::DrainEvents(m_pEvent, EC_KAWRITER_DROPPED).empty());
    const std::string file = Output();
    ASSERT_EQ(46u, DataOffset(file));
    EXPECT_EQ(static_cast<ULONG>(m_pSource->Pin().Delivered()) * kBuffer, DataSize(file));
}

struct ControlCall {
    IMediaControl *pControl;
    IKaAudioWriter *pAudio;
    HRESULT hr;
};

DWORD WINAPI StopThenFinalize(void *pv) {
    ControlCall *pCall = static_cast<ControlCall *>(pv);
    pCall->hr = pCall->pControl->Stop();
    if (SUCCEEDED(pCall->hr))
        pCall->hr = pCall->pAudio->Finalize();
    return 0;
}

// Stop and Finalize during a stall wait for the disk, and the file is then
// complete: every delivered byte behind a header that says so.
TEST_F(WriteBehindStall, StopAndFinalizeDuringAStallWaitAndCompleteTheFile) {
    ASSERT_EQ(S_OK, m_pBehind->SetWriteBehind(10000, 0, KAWRITER_OVERFLOW_BLOCK, 0));
    Start(L"stop.wav");
    HoldUntilAWriteWaits();
    CaptureFor(10);
    ControlCall call = {m_pControl, m_pAudio, E_PENDING};
    HANDLE hThread = CreateThread(nullptr, 0, StopThenFinalize, &call, 0, nullptr);
    ASSERT_NE(nullptr, hThread);
    // Neither can return before the held write is let go.
    ASSERT_EQ(std::string::npos, LogSinceStart().find("released /stop.wav "));
    EXPECT_EQ(static_cast<DWORD>(WAIT_TIMEOUT), WaitForSingleObject(hThread, 0))
        << "Stop and Finalize returned while the disk held the queue";
    ASSERT_TRUE(CStallFs::SetSwitch(L"control\\hold", false));
    ASSERT_EQ(static_cast<DWORD>(WAIT_OBJECT_0), WaitForSingleObject(hThread, 30000));
    CloseHandle(hThread);
    EXPECT_EQ(S_OK, call.hr);
    const std::string file = Output();
    ASSERT_EQ(46u, DataOffset(file));
    EXPECT_EQ(static_cast<ULONG>(m_pSource->Pin().Delivered()) * kBuffer, DataSize(file));
    EXPECT_EQ(file.size() - 8, Le32(file, 4));
    EXPECT_EQ(file.size() - 46, DataSize(file));
}

// A switch during a stall drains into the old file once the disk returns,
// then opens the new one: both complete, together every delivered byte. The
// drain runs on the streaming thread (like Stop), so the source's own pool
// may overflow while it waits; what it delivered is all in the two files.
TEST_F(WriteBehindStall, SwitchDuringAStallCompletesBothFiles) {
    ASSERT_EQ(S_OK, m_pBehind->SetWriteBehind(10000, 0, KAWRITER_OVERFLOW_BLOCK, 0));
    Start(L"first.wav");
    HoldUntilAWriteWaits();
    IKaAudioWriterFileSwitch *pSwitch = nullptr;
    ASSERT_EQ(S_OK, m_pWriter->QueryInterface(IID_IKaAudioWriterFileSwitch,
                                              reinterpret_cast<void **>(&pSwitch)));
    DWORD cookie = 0;
    const std::wstring second = CStallFs::Path(L"mnt\\second.wav");
    ASSERT_EQ(S_OK, pSwitch->SwitchToFile(second.c_str(), &cookie));
    pSwitch->Release();
    CaptureFor(10);
    ASSERT_EQ(std::string::npos, LogSinceStart().find("second.wav"))
        << "the new file was written before the old one's queue";
    ASSERT_TRUE(CStallFs::SetSwitch(L"control\\hold", false));
    bool bArrived = false;
    CEventDrain::CollectUntil(m_pEvent, EC_KAWRITER_FILE_FINISHED, 30000, &bArrived);
    ASSERT_TRUE(bArrived) << "the switch never finished the first file";
    const LONG target = m_pSource->Pin().Delivered() + 5;
    ASSERT_TRUE(WaitFor([&] { return m_pSource->Pin().Delivered() >= target; }));
    ASSERT_TRUE(SUCCEEDED(m_pControl->Stop()));
    ASSERT_EQ(S_OK, m_pAudio->Finalize());
    const std::string first = Output();
    const std::string next = CStallFs::ReadAll(CStallFs::Path(L"root\\second.wav"));
    ASSERT_EQ(46u, DataOffset(first));
    ASSERT_EQ(46u, DataOffset(next));
    EXPECT_EQ(first.size() - 46, DataSize(first));
    EXPECT_EQ(next.size() - 46, DataSize(next));
    EXPECT_GT(DataSize(first), 0u);
    EXPECT_GT(DataSize(next), 0u);
    EXPECT_EQ(static_cast<ULONG>(m_pSource->Pin().Delivered()) * kBuffer,
              DataSize(first) + DataSize(next));
}

// A full disk met by the writer thread: the next delivery answers it, the
// graph hears of it once, and the file keeps what went in before.
TEST_F(WriteBehindStall, FullDiskOnTheWriterThreadIsReportedOnce) {
    ASSERT_EQ(S_OK, m_pBehind->SetWriteBehind(10000, 0, KAWRITER_OVERFLOW_BLOCK, 0));
    Start(L"full.wav");
    ASSERT_TRUE(CStallFs::SetSwitch(L"control\\enospc", true));
    ASSERT_TRUE(
        WaitFor([&] { return LogSinceStart().find("nospace /full.wav ") != std::string::npos; }));
    ASSERT_TRUE(WaitFor([&] { return m_pSource->Pin().DeliveryResult() != S_OK; }));
    EXPECT_EQ(static_cast<HRESULT>(0x80070070), m_pSource->Pin().DeliveryResult());
    CaptureFor(3);
    ASSERT_TRUE(CStallFs::SetSwitch(L"control\\enospc", false));
    m_pControl->Stop();
    LONG aborts = 0;
    for (const CEventDrain::Event &e : CEventDrain::DrainEvents(m_pEvent)) {
        if (e.code == EC_ERRORABORT) {
            ++aborts;
            EXPECT_EQ(static_cast<HRESULT>(0x80070070), static_cast<HRESULT>(e.param1));
        }
    }
    // The writer's one, and the capture source's own when its delivery failed.
    EXPECT_EQ(2, aborts);
    EXPECT_EQ(static_cast<HRESULT>(0x80070070), m_pAudio->Finalize());
    const std::string file = Output();
    ASSERT_EQ(46u, DataOffset(file));
    EXPECT_EQ(file.size() - DataOffset(file), DataSize(file));
    EXPECT_EQ(0u, DataSize(file) % 2);
}

// With a flush cadence of 1 s the writer thread flushes after size refreshes,
// never more often than that; the direct path never flushes.
TEST_F(WriteBehindStall, FlushCadenceHolds) {
    ASSERT_EQ(S_OK, m_pBehind->SetWriteBehind(10000, 0, KAWRITER_OVERFLOW_BLOCK, 1));
    Start(L"sync.wav");
    CaptureFor(45);
    ASSERT_TRUE(SUCCEEDED(m_pControl->Stop()));
    ASSERT_EQ(S_OK, m_pAudio->Finalize());
    const std::string log = LogSinceStart();
    std::vector<double> times;
    for (size_t at = log.find("fsync /sync.wav "); at != std::string::npos;
         at = log.find("fsync /sync.wav ", at + 1))
        times.push_back(std::atof(log.c_str() + at + std::strlen("fsync /sync.wav ")));
    EXPECT_GE(times.size(), 2u) << log;
    EXPECT_LE(times.size(), 5u) << log;
    for (size_t i = 1; i < times.size(); ++i)
        EXPECT_GE(times[i] - times[i - 1], 0.95) << "flushes closer than the cadence";
    EXPECT_EQ(0u, CountOf(log, "fsync /direct")) << log;
}

} // namespace
