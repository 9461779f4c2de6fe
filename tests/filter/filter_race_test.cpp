// The writer's control methods against a sample write that the disk holds up:
// the write stops inside the file sink, with the locks of the sample path
// taken, while another thread calls into the filter. What must wait for the
// write waits, what must not does not, and the file ends up with every
// accepted byte once under a header that describes them.
#include <gtest/gtest.h>

#include "CComEnvironment.h"

#include "CAxModule.h"
#include "CHeldWrites.h"
#include "CLockWaitWatch.h"
#include "CTempFile.h"
#include "CTestSourceFilter.h"
#include "CWavParse.h"
#include "CWriterRig.h"

#include <string>
#include <vector>

namespace {

const ::testing::Environment *const g_com = CComEnvironment::Register();

REFERENCE_TIME Duration(size_t cb) {
    return static_cast<REFERENCE_TIME>(cb) * 10000000 / 176400;
}

const size_t kSample = 4000;
// Half a second of 44.1 kHz stereo 16-bit, which the writer puts in front of
// a first sample that late, in pieces of at most 64 KiB.
const size_t kLateBy = 88200;
const DWORD kSilencePiece = 65536;

// What the other thread does while the write is held.
enum Call { GraphStop, Finalize, SetOutputFormat, SetFileName, GetBytesWritten, SwitchToFile };

struct RaceCase {
    const char *name;
    Call call;
    bool waits;     // must wait for the held write
    HRESULT expect; // the call's answer
};

const RaceCase kCases[] = {
    {"graph Stop waits and then rewrites the header", GraphStop, true, S_OK},
    {"Finalize waits and then finishes the file", Finalize, true, S_OK},
    {"SetOutputFormat answers at once: the output is open", SetOutputFormat, false, E_FAIL},
    {"SetFileName answers at once, for the next output", SetFileName, false, S_OK},
    {"GetBytesWritten answers at once with what the file took", GetBytesWritten, false, S_OK},
    {"SwitchToFile answers at once; the switch falls between deliveries", SwitchToFile, false,
     S_OK},
};

// Checks a finished or rested WAV file: one header whose sizes describe
// exactly the bytes behind it, and those bytes are expected, once each.
void ExpectWav(const std::wstring &path, const std::vector<BYTE> &expected) {
    std::vector<BYTE> file;
    ASSERT_TRUE(CTempFile::Read(path, &file));
    CWavParse wav(file);
    ASSERT_TRUE(wav.Ok()) << wav.Error();
    EXPECT_EQ(file.size() - 8, wav.RiffSize());
    EXPECT_EQ(expected.size(), wav.DataSize());
    ASSERT_EQ(wav.DataOffset() + expected.size(), file.size()) << "bytes lost or doubled";
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), file.begin() + wav.DataOffset()))
        << "data differs from the samples sent";
}

struct Delivery {
    CWriterRig *pRig;
    std::vector<BYTE> data;
    REFERENCE_TIME start;
    HRESULT hr;
};

class HeldWrite : public ::testing::TestWithParam<RaceCase> {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_Rig.Ok());
        m_Path = CTempFile::Path(L"race", L".wav");
        m_Next = CTempFile::Path(L"race_next", L".wav");
        CTempFile::Remove(m_Path);
        CTempFile::Remove(m_Next);
    }
    void TearDown() override {
        ULONG writer = 0, source = 0;
        m_Rig.Teardown(&writer, &source);
        EXPECT_EQ(0u, writer);
        EXPECT_EQ(0u, source);
        CTempFile::Remove(m_Path);
        CTempFile::Remove(m_Next);
    }
    // Sample k, following the late first one; m_Samples holds the silence in
    // front as its first entry.
    HRESULT Send(int k) {
        m_Samples.push_back(Pattern(kSample, k));
        const REFERENCE_TIME start = Duration(kLateBy) + Duration(kSample) * (k - 1);
        return m_Rig.Send(m_Samples.back(), start, start + Duration(kSample));
    }
    std::vector<BYTE> Sent(size_t from, size_t to) const {
        std::vector<BYTE> all;
        for (size_t i = from; i < to; ++i)
            all.insert(all.end(), m_Samples[i].begin(), m_Samples[i].end());
        return all;
    }

    CWriterRig m_Rig;
    std::wstring m_Path, m_Next;
    std::vector<std::vector<BYTE>> m_Samples;
};

DWORD WINAPI Deliver(void *pv) {
    Delivery *p = static_cast<Delivery *>(pv);
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    p->hr = p->pRig->Send(p->data, p->start, p->start + Duration(p->data.size()));
    CoUninitialize();
    return 0;
}

TEST_P(HeldWrite, ControlCallMeetsAWriteInProgress) {
    const RaceCase &c = GetParam();
    SCOPED_TRACE(c.name);
    CHeldWrites held(CAxModule::Instance().Handle());
    CLockWaitWatch watch(CAxModule::Instance().Handle());
    ASSERT_TRUE(held.Ok() && watch.Ok()) << "the module's imports of the system were not found";

    ASSERT_EQ(S_OK, m_Rig.ConnectPcm44k());
    ASSERT_EQ(S_OK, m_Rig.Sink->SetFileName(m_Path.c_str(), nullptr));
    ASSERT_TRUE(SUCCEEDED(m_Rig.Control->Run()));
    // The first sample comes half a second late: its delivery opens the
    // output, then writes the silence in front in pieces and then the
    // sample. The first piece of silence is held, in the middle of the
    // delivery, once the output is open.
    m_Samples.push_back(std::vector<BYTE>(kLateBy, 0));
    m_Samples.push_back(Pattern(kSample, 1));
    Delivery late = {&m_Rig, m_Samples.back(), Duration(kLateBy), E_UNEXPECTED};
    held.HoldNext(kSilencePiece);
    DWORD deliverer = 0;
    HANDLE hDeliver = CreateThread(nullptr, 0, Deliver, &late, CREATE_SUSPENDED, &deliverer);
    ASSERT_NE(nullptr, hDeliver);
    watch.TrackHolder(deliverer);
    ResumeThread(hDeliver);
    ASSERT_TRUE(held.WaitHeld()) << "the silence never reached the file";

    HRESULT hr = E_UNEXPECTED;
    LONGLONG bytes = -1;
    CWriterRig &rig = m_Rig;
    const std::wstring next = m_Next;
    ASSERT_TRUE(watch.Start([&hr, &bytes, &rig, &c, next] {
        switch (c.call) {
        case GraphStop:
            hr = rig.Control->Stop();
            break;
        case Finalize:
            hr = rig.Audio->Finalize();
            break;
        case SetOutputFormat:
            hr = rig.Audio->SetOutputFormat(WRITERFORMAT_RAW);
            break;
        case SetFileName:
            hr = rig.Sink->SetFileName(next.c_str(), nullptr);
            break;
        case GetBytesWritten:
            hr = rig.Audio->GetBytesWritten(&bytes);
            break;
        case SwitchToFile: {
            IKaAudioWriterFileSwitch *pSwitch = nullptr;
            hr = rig.Writer->QueryInterface(IID_IKaAudioWriterFileSwitch,
                                            reinterpret_cast<void **>(&pSwitch));
            if (SUCCEEDED(hr)) {
                DWORD cookie = 0;
                hr = pSwitch->SwitchToFile(next.c_str(), &cookie);
                pSwitch->Release();
            }
            break;
        }
        }
    }));
    const CLockWaitWatch::Outcome outcome = watch.First();
    // Read while the delivery is still held: a call that waits must wait for
    // the whole delivery (the first lock it took), not only for the write
    // inside it, or it would run between two writes of one delivery.
    const LPCRITICAL_SECTION pOutermost = watch.HolderOutermost();
    held.Release();
    EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(hDeliver, 20000));
    CloseHandle(hDeliver);
    ASSERT_TRUE(watch.Join());
    EXPECT_EQ(c.waits ? CLockWaitWatch::Waited : CLockWaitWatch::Returned, outcome);
    if (c.waits) {
        EXPECT_NE(nullptr, pOutermost);
        EXPECT_EQ(pOutermost, watch.Contended()) << "waited for a step inside the delivery only";
    }
    EXPECT_EQ(S_OK, late.hr) << "the held delivery";
    EXPECT_EQ(c.expect, hr);
    EXPECT_EQ(0, held.WritesWhileHeld()) << "the file was written past the held write";

    switch (c.call) {
    case GraphStop:
        // The rest after Stop describes the held sample too.
        ExpectWav(m_Path, Sent(0, 2));
        ASSERT_EQ(S_OK, Send(2)) << "a stopped writer still takes samples";
        break;
    case Finalize:
        ExpectWav(m_Path, Sent(0, 2));
        break;
    case SetOutputFormat: {
        GUID format = GUID_NULL;
        EXPECT_EQ(S_OK, m_Rig.Audio->GetOutputFormat(&format));
        EXPECT_TRUE(IsEqualGUID(WRITERFORMAT_WAV, format));
        ASSERT_EQ(S_OK, Send(2));
        break;
    }
    case SetFileName:
        ASSERT_EQ(S_OK, Send(2)) << "the open output keeps its file";
        break;
    case GetBytesWritten:
        EXPECT_EQ(0, bytes) << "only what the file had taken";
        ASSERT_EQ(S_OK, Send(2));
        break;
    case SwitchToFile:
        // The held delivery went whole into the first file; the next one
        // starts the second.
        ASSERT_EQ(S_OK, Send(2));
        ExpectWav(m_Path, Sent(0, 2));
        ASSERT_TRUE(SUCCEEDED(m_Rig.Control->Stop()));
        ASSERT_EQ(S_OK, m_Rig.Audio->Finalize());
        ExpectWav(m_Next, Sent(2, 3));
        return;
    }
    ASSERT_TRUE(SUCCEEDED(m_Rig.Control->Stop()));
    ASSERT_EQ(S_OK, m_Rig.Audio->Finalize());
    ExpectWav(m_Path, Sent(0, m_Samples.size()));

    if (c.call == SetFileName) {
        // The next output opens under the new name.
        const size_t from = m_Samples.size();
        ASSERT_EQ(S_OK, Send(static_cast<int>(from)));
        ASSERT_EQ(S_OK, m_Rig.Audio->Finalize());
        ExpectWav(m_Next, Sent(from, from + 1));
        ExpectWav(m_Path, Sent(0, from));
    }
}

INSTANTIATE_TEST_SUITE_P(Table, HeldWrite, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<RaceCase> &info) {
                             return "case" + std::to_string(info.index);
                         });

} // namespace
