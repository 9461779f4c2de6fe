// The application's calls while the writer's disk I/O is held: the first
// open, the header rewrite at Stop, a sample write, the finish of a switch's
// old file and the MP3 trailer each stop inside the file sink, a WMA encode
// stops inside the scripted runtime's file sink (the runtime's WriteSample
// writes the sample's bytes before it returns), and every control call of the
// table, made from another thread meanwhile, answers at once (it meets no
// lock the held I/O holds) with the value it should have.
#include <gtest/gtest.h>

#include "CComEnvironment.h"

#include "CAxModule.h"
#include "CHeldWrites.h"
#include "CLockWaitWatch.h"
#include "CScriptedRuntime.h"
#include "CTempFile.h"
#include "CWriterRig.h"

#include <ocidl.h>

#include <string>
#include <vector>

namespace {

// Initialised at namespace scope, so Register runs during static initialisation, before the tests
// run.
const ::testing::Environment *const g_com = CComEnvironment::Register();

// In bytes: 1000 whole frames of 4 bytes. The value must stay different from the two header sizes
// and the trailer size below, because a held write is picked out by its size.
const size_t kSample = 4000;
// The header of a 44.1 kHz stereo 16-bit WAV file with an 18-byte format
// block: RIFF (12), "fmt " (8 + 18), "data" (8). It is written whole at the
// open and again at every refresh, rest and finish.
const DWORD kWavHeader = 46;
// An ID3v1 tag is a fixed block of 128 bytes at the end of an MP3 file.
const DWORD kId3v1 = 128;
// The scripted runtime writes a 64-byte header in front of the samples, which
// it writes unchanged; its file size is what GetBytesWritten answers.
const LONGLONG kScriptedHeader = 64;

// Playing time in 100 ns units at 176400 bytes per second (44100 frames of 4 bytes). The cast
// comes first so that the product is 64 bits wide, and the division truncates: 4000 bytes give
// 226757 and 8000 give 453514, so two samples sent back to back meet without a gap.
REFERENCE_TIME Duration(size_t cb) {
    return static_cast<REFERENCE_TIME>(cb) * 10000000 / 176400;
}

// Byte i is seed * 31 + i * 7, cut to 8 bits: seed 1 starts 31, 38, 45 and seed 2 starts 62, 69,
// 76. Seeds 1 and 2 therefore differ at every position, which keeps the first and second samples
// apart.
std::vector<BYTE> Pattern(size_t cb, int seed) {
    std::vector<BYTE> bytes(cb);
    for (size_t i = 0; i < cb; ++i)
        bytes[i] = static_cast<BYTE>(seed * 31 + i * 7);
    return bytes;
}

// Where the I/O is held, and which thread's operation holds it.
enum Point { FirstOpen, RestAtStop, SampleWrite, SwitchFinish, Mp3Trailer, WmaEncode };

// One row of the table: the operation to hold and the answers that depend on how far the writer
// has come at that moment. Answers that are the same at every point are checked in MakeCall
// without a field here.
struct PointCase {
    const char *name;
    Point point;
    DWORD cbHeld;        // the size of the write that is held
    LONGLONG bytesSoFar; // what GetBytesWritten must answer meanwhile
    FILTER_STATE state;  // what IMediaFilter::GetState must answer
};

// The counts leave out the held write and, for the writer's own files, the header. Two samples
// before Stop give 8000; a held second sample leaves 4000; a held first open leaves 0. The WMA row
// counts the runtime's file instead, so its header is included: 64 + 4000 = 4064. At RestAtStop
// the state must already read stopped although Stop has not returned, and at Mp3Trailer it is
// stopped because Stop ran before Finalize.
const PointCase kPoints[] = {
    {"the first open's header", FirstOpen, kWavHeader, 0, State_Running},
    {"the header rewrite at Stop", RestAtStop, kWavHeader, 2 * kSample, State_Stopped},
    {"a sample write", SampleWrite, kSample, kSample, State_Running},
    {"the finish of a switch's old file", SwitchFinish, kWavHeader, kSample, State_Running},
    {"the MP3 trailer at Finalize", Mp3Trailer, kId3v1, kSample, State_Stopped},
    {"a WMA encode", WmaEncode, kSample, kScriptedHeader + kSample, State_Running},
};

// Each value needs a row in kCalls, which the test loops over, and a case in MakeCall. MakeCall
// has no default, so a value without a case would leave the failure text empty and count as a
// pass.
enum Call {
    QueryInterface,
    GetBytesWritten,
    GetCurFile,
    SetFileName,
    SetComment,
    SetCommentW,
    GetOutputFormat,
    GetMetadataFlags,
    SwitchToFile,
    GetSizeMax,
    Save,
    GetPages,
    GetState,
};

const struct {
    Call call;
    const char *name;
} kCalls[] = {
    {QueryInterface, "QueryInterface"},   {GetBytesWritten, "GetBytesWritten"},
    {GetCurFile, "GetCurFile"},           {SetFileName, "SetFileName"},
    {SetComment, "SetComment"},           {SetCommentW, "SetCommentW"},
    {GetOutputFormat, "GetOutputFormat"}, {GetMetadataFlags, "GetMetadataFlags"},
    {SwitchToFile, "SwitchToFile"},       {GetSizeMax, "IPersistStream::GetSizeMax"},
    {Save, "IPersistStream::Save"},       {GetPages, "GetPages"},
    {GetState, "IMediaFilter::GetState"},
};

// What the thread running the held operation needs, and its result. It lives on the test's stack,
// so the test must wait for the thread before leaving the loop pass, and may read hr only after
// that wait.
struct Job {
    CWriterRig *pRig;
    Point point;
    std::vector<BYTE> data;
    REFERENCE_TIME start;
    HRESULT hr;
};

// Thread body that performs the operation whose I/O is held, so it blocks inside the writer until
// the test releases the write. COM is initialised per thread, hence the pair of calls around the
// work.
DWORD WINAPI RunJob(void *pv) {
    Job *p = static_cast<Job *>(pv);
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    switch (p->point) {
    case RestAtStop:
        p->hr = p->pRig->Control->Stop();
        break;
    case Mp3Trailer:
        p->hr = p->pRig->Audio->Finalize();
        break;
    // FirstOpen, SampleWrite, SwitchFinish and WmaEncode: here it is the delivery of a sample that
    // brings about the held write.
    default:
        p->hr = p->pRig->Send(p->data, p->start, p->start + Duration(p->data.size()));
        break;
    }
    CoUninitialize();
    return 0;
}

// Makes one control call and checks its answer; *pFailure says what was
// wrong, and stays empty when it answered as it should.
void MakeCall(Call call, const PointCase &point, CWriterRig &rig, const std::wstring &path,
              const std::wstring &other, const std::wstring &third, const GUID &format,
              std::wstring *pFailure) {
    // Only records the text, widened character by character; the test thread reports it later. It
    // does not leave MakeCall, so cases that still hold an interface call it without return and go
    // on to their Release.
    auto fail = [pFailure](const std::string &text) { pFailure->assign(text.begin(), text.end()); };
    HRESULT hr = E_UNEXPECTED;
    switch (call) {
    case QueryInterface: {
        IKaAudioWriterReport *pReport = nullptr;
        hr = rig.Writer->QueryInterface(IID_IKaAudioWriterReport,
                                        reinterpret_cast<void **>(&pReport));
        if (hr != S_OK || pReport == nullptr)
            return fail("QueryInterface failed");
        pReport->Release();
        return;
    }
    case GetBytesWritten: {
        // Starts at a value no row expects, so a call that succeeds without filling it in is still
        // caught.
        LONGLONG bytes = -1;
        hr = rig.Audio->GetBytesWritten(&bytes);
        if (hr != S_OK || bytes != point.bytesSoFar)
            return fail("GetBytesWritten answered " + std::to_string(bytes) + ", expected " +
                        std::to_string(point.bytesSoFar));
        return;
    }
    case GetCurFile: {
        LPOLESTR pszName = nullptr;
        hr = rig.Sink->GetCurFile(&pszName, nullptr);
        // Compared before the string is freed, since the caller owns it. At SwitchFinish the name
        // in force must still be the first file's, although a switch to m_Next has been asked for.
        const bool bSame = pszName != nullptr && path == pszName;
        CoTaskMemFree(pszName);
        if (hr != S_OK || !bSame)
            return fail("GetCurFile did not answer the name in force");
        return;
    }
    case SetFileName:
        hr = rig.Sink->SetFileName(other.c_str(), nullptr);
        if (hr != S_OK)
            return fail("SetFileName answered " + std::to_string(hr));
        return;
    case SetComment:
    case SetCommentW: {
        IKaAudioWriterMetadata *pMeta = nullptr;
        IDSFCommonAudioComments *pComments = nullptr;
        // The narrow and the wide setter sit on different interfaces. A failed QueryInterface
        // leaves its error in hr, so the one check below covers both steps.
        if (call == SetComment) {
            hr = rig.Writer->QueryInterface(IID_IDSFCommonAudioComments,
                                            reinterpret_cast<void **>(&pComments));
            if (SUCCEEDED(hr)) {
                hr = pComments->SetComment("artist", "Held");
                pComments->Release();
            }
        } else {
            hr = rig.Writer->QueryInterface(IID_IKaAudioWriterMetadata,
                                            reinterpret_cast<void **>(&pMeta));
            if (SUCCEEDED(hr)) {
                hr = pMeta->SetCommentW(L"album", L"Held");
                pMeta->Release();
            }
        }
        if (hr != S_OK)
            return fail("setting a comment answered " + std::to_string(hr));
        return;
    }
    case GetOutputFormat: {
        GUID now = GUID_NULL;
        hr = rig.Audio->GetOutputFormat(&now);
        if (hr != S_OK || !IsEqualGUID(now, format))
            return fail("GetOutputFormat did not answer the format set");
        return;
    }
    case GetMetadataFlags: {
        IKaAudioWriterMetadata *pMeta = nullptr;
        // Starts with all bits set so that an untouched value cannot pass for the single option
        // the test set beforehand.
        DWORD flags = 0xFFFFFFFF;
        hr = rig.Writer->QueryInterface(IID_IKaAudioWriterMetadata,
                                        reinterpret_cast<void **>(&pMeta));
        if (SUCCEEDED(hr)) {
            hr = pMeta->GetMetadataFlags(&flags);
            pMeta->Release();
        }
        if (hr != S_OK || flags != KAWRITER_META_RIFF_INFO)
            return fail("GetMetadataFlags did not answer the options set");
        return;
    }
    case SwitchToFile: {
        IKaAudioWriterFileSwitch *pSwitch = nullptr;
        // A successful switch must hand out a nonzero cookie. At SwitchFinish this is a second
        // request, made while the first switch is still finishing the old file.
        DWORD cookie = 0;
        hr = rig.Writer->QueryInterface(IID_IKaAudioWriterFileSwitch,
                                        reinterpret_cast<void **>(&pSwitch));
        if (SUCCEEDED(hr)) {
            hr = pSwitch->SwitchToFile(third.c_str(), &cookie);
            pSwitch->Release();
        }
        if (hr != S_OK || cookie == 0)
            return fail("SwitchToFile answered " + std::to_string(hr));
        return;
    }
    case GetSizeMax:
    case Save: {
        IPersistStream *pPersist = nullptr;
        hr = rig.Writer->QueryInterface(IID_IPersistStream, reinterpret_cast<void **>(&pPersist));
        if (FAILED(hr))
            return fail("no IPersistStream");
        // Both branches record a failure without returning, so that pPersist is released below on
        // either path.
        if (call == GetSizeMax) {
            ULARGE_INTEGER cb = {};
            hr = pPersist->GetSizeMax(&cb);
            if (hr != S_OK || cb.QuadPart == 0)
                fail("GetSizeMax answered " + std::to_string(hr));
        } else {
            IStream *pStream = nullptr;
            // TRUE makes the stream free its memory at its last Release, so nothing else has to be
            // freed here.
            hr = CreateStreamOnHGlobal(nullptr, TRUE, &pStream);
            if (SUCCEEDED(hr)) {
                hr = pPersist->Save(pStream, FALSE);
                STATSTG stat = {};
                pStream->Stat(&stat, STATFLAG_NONAME);
                if (hr != S_OK || stat.cbSize.QuadPart == 0)
                    fail("Save answered " + std::to_string(hr));
                pStream->Release();
            }
        }
        pPersist->Release();
        return;
    }
    case GetPages: {
        ISpecifyPropertyPages *pPages = nullptr;
        hr = rig.Writer->QueryInterface(IID_ISpecifyPropertyPages,
                                        reinterpret_cast<void **>(&pPages));
        if (FAILED(hr))
            return fail("no ISpecifyPropertyPages");
        CAUUID pages = {};
        hr = pPages->GetPages(&pages);
        // The array is the caller's to free, so the page's identifier is compared before
        // CoTaskMemFree. The zeroed structure keeps both the test and the free valid if GetPages
        // fills in nothing.
        const bool bPage = pages.cElems == 1 && pages.pElems != nullptr &&
                           IsEqualGUID(pages.pElems[0], CLSID_KaAudioWriterPropertyPage);
        CoTaskMemFree(pages.pElems);
        pPages->Release();
        if (hr != S_OK || !bPage)
            fail("GetPages did not answer the writer's page");
        return;
    }
    case GetState: {
        // No row expects State_Paused, so an answer that was never written shows up as wrong. The
        // timeout of 0 asks for the state without waiting for a transition to end.
        FILTER_STATE state = State_Paused;
        hr = rig.Writer->GetState(0, &state);
        if (hr != S_OK || state != point.state)
            fail("GetState answered state " + std::to_string(state) + ", expected " +
                 std::to_string(point.state));
        return;
    }
    }
}

// One test instance per row of kPoints. The four paths are shared by the passes of the test's
// loop, which deletes the files before each pass so that none meets what an earlier one wrote.
class HeldIo : public ::testing::TestWithParam<PointCase> {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_Rig.Ok());
        m_Path = CTempFile::Path(L"held", L".wav");
        m_Other = CTempFile::Path(L"held_other", L".wav");
        m_Third = CTempFile::Path(L"held_third", L".wav");
        m_Next = CTempFile::Path(L"held_next", L".wav");
        for (const std::wstring *p : {&m_Path, &m_Other, &m_Third, &m_Next})
            CTempFile::Remove(*p);
    }
    void TearDown() override {
        ULONG writer = 0, source = 0;
        m_Rig.Teardown(&writer, &source);
        EXPECT_EQ(0u, writer);
        EXPECT_EQ(0u, source);
        for (const std::wstring *p : {&m_Path, &m_Other, &m_Third, &m_Next})
            CTempFile::Remove(*p);
    }

    CWriterRig m_Rig;
    std::wstring m_Path, m_Other, m_Third, m_Next;
};

TEST_P(HeldIo, EveryControlCallAnswersAtOnce) {
    const PointCase &point = GetParam();
    SCOPED_TRACE(point.name);
    // The format decides which write can be held: only MP3 has the trailer, WMA goes through the
    // scripted runtime, and the other points need the 46-byte WAV header or plain samples.
    // MakeCall expects the same format back.
    const GUID &format = point.point == Mp3Trailer  ? WRITERFORMAT_MP3
                         : point.point == WmaEncode ? WRITERFORMAT_WMA
                                                    : WRITERFORMAT_WAV;
    // Loaded before the writer asks for it, so the writer gets this module.
    CScriptedRuntime runtime;
    ASSERT_TRUE(runtime.Loaded()) << "the scripted wmvcore.dll must sit beside the program";

    for (const auto &call : kCalls) {
        SCOPED_TRACE(call.name);
        // A new rig per call, so every call meets the same held point.
        CWriterRig rig;
        ASSERT_TRUE(rig.Ok());
        for (const std::wstring *p : {&m_Path, &m_Other, &m_Third, &m_Next})
            CTempFile::Remove(*p);
        runtime.Reset();
        // A WMA encode writes through the runtime's file sink, not the writer's.
        CHeldWrites held(point.point == WmaEncode ? GetModuleHandleW(L"wmvcore.dll")
                                                  : CAxModule::Instance().Handle());
        // Watches the writer's module even for WmaEncode, where the held write belongs to the
        // runtime, because the locks in question are the writer's.
        CLockWaitWatch watch(CAxModule::Instance().Handle());
        ASSERT_TRUE(held.Ok() && watch.Ok()) << "the module's imports of the system were not found";

        IKaAudioWriterMetadata *pMeta = nullptr;
        ASSERT_EQ(S_OK, rig.Writer->QueryInterface(IID_IKaAudioWriterMetadata,
                                                   reinterpret_cast<void **>(&pMeta)));
        ASSERT_EQ(S_OK, pMeta->SetMetadataFlags(KAWRITER_META_RIFF_INFO));
        // The MP3 finish builds its ID3v1 trailer from the comments.
        ASSERT_EQ(S_OK, pMeta->SetCommentW(L"title", L"Held"));
        pMeta->Release();
        ASSERT_EQ(S_OK, rig.Audio->SetOutputFormat(format));
        ASSERT_EQ(S_OK, rig.ConnectPcm44k());
        ASSERT_EQ(S_OK, rig.Sink->SetFileName(m_Path.c_str(), nullptr));
        ASSERT_TRUE(SUCCEEDED(rig.Control->Run()));

        // By default the job delivers the second sample, from 226757 to 453514. FirstOpen replaces
        // it with the first sample, while RestAtStop and Mp3Trailer never use the data.
        Job job = {&rig, point.point, Pattern(kSample, 2), Duration(kSample), E_UNEXPECTED};
        switch (point.point) {
        // Nothing is sent beforehand, so the job's own sample makes the writer open the file and
        // the header is the write that is caught.
        case FirstOpen:
            job.data = Pattern(kSample, 1);
            job.start = 0;
            break;
        case RestAtStop:
            ASSERT_EQ(S_OK, rig.Send(Pattern(kSample, 1), 0, Duration(kSample)));
            ASSERT_EQ(S_OK,
                      rig.Send(Pattern(kSample, 2), Duration(kSample), Duration(2 * kSample)));
            break;
        case SampleWrite:
        case WmaEncode:
            // The first sample gets the open and its header out of the way, so the next 4000-byte
            // write is the job's.
            ASSERT_EQ(S_OK, rig.Send(Pattern(kSample, 1), 0, Duration(kSample)));
            break;
        case SwitchFinish: {
            ASSERT_EQ(S_OK, rig.Send(Pattern(kSample, 1), 0, Duration(kSample)));
            IKaAudioWriterFileSwitch *pSwitch = nullptr;
            ASSERT_EQ(S_OK, rig.Writer->QueryInterface(IID_IKaAudioWriterFileSwitch,
                                                       reinterpret_cast<void **>(&pSwitch)));
            DWORD cookie = 0;
            // This only asks for the switch. The old file is finished when the job delivers the
            // next sample, and its closing header is then the first 46-byte write, ahead of the
            // new file's.
            ASSERT_EQ(S_OK, pSwitch->SwitchToFile(m_Next.c_str(), &cookie));
            pSwitch->Release();
            break;
        }
        case Mp3Trailer:
            ASSERT_EQ(S_OK, rig.Send(Pattern(kSample, 1), 0, Duration(kSample)));
            // Stopped before the hold is armed, so that the trailer is left for the Finalize made
            // by the job.
            ASSERT_TRUE(SUCCEEDED(rig.Control->Stop()));
            break;
        }

        // Armed after the preparation, whose headers and samples can have the same size and must
        // pass, and before the thread starts, which could otherwise get its write through first.
        held.HoldNext(point.cbHeld);
        HANDLE hJob = CreateThread(nullptr, 0, RunJob, &job, 0, nullptr);
        ASSERT_NE(nullptr, hJob);
        // FAIL returns from the test, so the hold is lifted and the thread waited for first: it
        // still uses job and rig on this stack.
        if (!held.WaitHeld()) {
            held.Release();
            WaitForSingleObject(hJob, 20000);
            CloseHandle(hJob);
            FAIL() << "the I/O never reached the file";
        }

        std::wstring failure;
        CWriterRig *pRig = &rig;
        const std::wstring path = m_Path, other = m_Other, third = m_Third;
        // failure is captured by reference and written by the call's thread, so it is read only
        // after Join.
        ASSERT_TRUE(watch.Start([&failure, pRig, &call, &point, path, other, third, &format] {
            MakeCall(call.call, point, *pRig, path, other, third, format, &failure);
        }));
        const CLockWaitWatch::Outcome outcome = watch.First();
        // The call's answer is read only once it returned, which it must do
        // while the I/O is still held.
        const bool bReturned = outcome == CLockWaitWatch::Returned;
        // Joined before the release, which shows that the call finished while the write was still
        // held. A call that has not returned may be waiting for that write, so joining it here
        // could block for good; it is joined after the release instead.
        if (bReturned) {
            EXPECT_TRUE(watch.Join());
        }
        held.Release();
        EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(hJob, 20000));
        CloseHandle(hJob);
        if (!bReturned)
            watch.Join();
        // The checks wait until both threads have ended, so a failure leaves none running against
        // this pass's objects.
        EXPECT_EQ(CLockWaitWatch::Returned, outcome) << "the call waited for the held I/O";
        EXPECT_EQ(L"", failure) << std::string(failure.begin(), failure.end());
        // Being held must only delay the operation. The starting value E_UNEXPECTED also fails
        // here if the thread never stored a result.
        EXPECT_TRUE(SUCCEEDED(job.hr)) << "the held operation answered " << job.hr;
        EXPECT_EQ(0, held.WritesWhileHeld()) << "the file was written past the held write";

        rig.Control->Stop();
        // Runs for every point, so at Mp3Trailer it is a second Finalize, which must succeed as
        // well.
        EXPECT_TRUE(SUCCEEDED(rig.Audio->Finalize()));
        ULONG writer = 0, source = 0;
        rig.Teardown(&writer, &source);
        EXPECT_EQ(0u, writer);
        EXPECT_EQ(0u, source);
        // Counted after Teardown, once the writer has had its chance to let go of the runtime's
        // objects.
        EXPECT_EQ(0, runtime.LiveObjects()) << "the writer left runtime objects alive";
    }
}

INSTANTIATE_TEST_SUITE_P(Table, HeldIo, ::testing::ValuesIn(kPoints),
                         [](const ::testing::TestParamInfo<PointCase> &info) {
                             // Test names may hold only letters, digits and underscores, so the
                             // row's index is used (point0 to point5); the readable name appears
                             // through SCOPED_TRACE.
                             return "point" + std::to_string(info.index);
                         });

} // namespace
