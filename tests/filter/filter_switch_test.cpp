// The writer's file switch while the graph runs: where the switch falls in
// the stream, what each file holds, the events, and the refusals.
#include <gtest/gtest.h>

#include "CAxModule.h"
#include "CComEnvironment.h"
#include "CEventDrain.h"
#include "CTempFile.h"
#include "CTestSourceFilter.h"
#include "CWavParse.h"
#include "CWriterRig.h"

#include <evcode.h>
#include <mmreg.h>
#include <uuids.h>
#include <vfwmsgs.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace {

// A WAV file as a strict reader sees it: Parsed when the chunks lead to the
// data, Complete when the header's sizes describe exactly what is on disk.
struct WavOnDisk {
    bool parsed = false;
    bool complete = false;
    std::string why;
    std::vector<BYTE> format;
    std::vector<BYTE> data;
};

WavOnDisk ReadWav(const std::wstring &path) {
    WavOnDisk w;
    std::vector<BYTE> bytes;
    if (!CTempFile::Read(path, &bytes)) {
        w.why = "cannot read the file";
        return w;
    }
    const CWavParse wav(bytes);
    if (!wav.Ok()) {
        w.why = wav.Error();
        return w;
    }
    w.parsed = true;
    w.format = wav.Format();
    const size_t end = std::min(bytes.size(), wav.DataOffset() + size_t(wav.DataSize()));
    w.data.assign(bytes.begin() + wav.DataOffset(), bytes.begin() + end);
    w.complete = wav.RiffSize() == bytes.size() - 8 && end == bytes.size();
    if (!w.complete)
        w.why = "the sizes in the header do not describe the file";
    return w;
}

const ::testing::Environment *const g_com = CComEnvironment::Register();

const REFERENCE_TIME kMs = 10000;
// 25 ms of 44.1 kHz stereo 16-bit: 1102.5 frames would not be whole, so
// 1100 frames (24.94 ms) with times that follow from the byte count.
const size_t kSampleBytes = 1100 * 4;
const int kSamples = 8;

REFERENCE_TIME Duration(size_t cb) {
    return static_cast<REFERENCE_TIME>(cb) * 10000000 / 176400;
}

// The folder the native readers look in (check-switch-outputs.sh).
std::wstring OutDir() {
    return CAxModule::ExeDirectory() + L"switch-out\\";
}

std::string Narrow(const std::wstring &w) {
    return std::string(w.begin(), w.end());
}

struct SwitchAt {
    int before;    // the sample the switch is asked for in front of; kSamples: after the last
    bool writable; // false: a name in a folder that does not exist
};

struct SwitchCase {
    const char *name;
    const wchar_t *tag; // file names of the case
    REFERENCE_TIME firstStart;
    std::vector<SwitchAt> switches;
};

// The stream is kSamples samples of distinct bytes. firstStart > 0 makes the
// first sample late by that much, so 10 ms of silence lead the first file
// that takes a sample; a second alignment would put silence in front of the
// next file too, since all later samples are as late.
const SwitchCase kCases[] = {
    {"before the first sample: the named file stays empty but valid", L"first", 0, {{0, true}}},
    {"mid-stream", L"mid", 0, {{4, true}}},
    {"at many consecutive samples: one file each",
     L"many",
     0,
     {{2, true}, {3, true}, {4, true}, {5, true}, {6, true}}},
    {"unwritable next name: samples dropped until the next switch",
     L"bad",
     0,
     {{3, false}, {6, true}}},
    {"unwritable name at the last sample: the finished files stay", L"badlast", 0, {{7, false}}},
    {"late first sample: silence in the file that takes it, and only there",
     L"late",
     10 * kMs,
     {{0, true}, {1, true}, {5, true}}},
    {"asked after the last sample: no sample takes it, Finalize drops it",
     L"after",
     0,
     {{kSamples, true}}},
};

void PrintTo(const SwitchCase &c, std::ostream *os) {
    *os << c.name;
}

class SwitchPoints : public ::testing::TestWithParam<SwitchCase> {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_Rig.Ok());
        CreateDirectoryW(OutDir().c_str(), nullptr);
        ASSERT_EQ(S_OK, m_Rig.Writer->QueryInterface(IID_IKaAudioWriterFileSwitch,
                                                     reinterpret_cast<void **>(&m_pSwitch)));
    }
    void TearDown() override {
        if (m_pSwitch)
            m_pSwitch->Release();
        ULONG writer = 0, source = 0;
        m_Rig.Teardown(&writer, &source);
        EXPECT_EQ(0u, writer) << "writer's last Release";
        EXPECT_EQ(0u, source) << "source's last Release";
    }

    CWriterRig m_Rig;
    IKaAudioWriterFileSwitch *m_pSwitch = nullptr;
};

TEST_P(SwitchPoints, FilesHoldTheStreamInTurn) {
    const SwitchCase &c = GetParam();
    ASSERT_EQ(S_OK, m_Rig.ConnectPcm44k());

    // File 0 is the one SetFileName named; file i the i-th switch's.
    struct File {
        std::wstring path;
        bool writable = true;
        bool taken = false; // a sample took the switch that began it
        DWORD cookie = 0;
        std::vector<BYTE> data; // what it must hold
    };
    std::vector<File> files(1);
    files[0].path = OutDir() + c.tag + L"-0.wav";
    CTempFile::Remove(files[0].path);
    ASSERT_EQ(S_OK, m_Rig.Sink->SetFileName(files[0].path.c_str(), nullptr));
    ASSERT_EQ(S_OK, m_Rig.Control->Run());

    std::vector<BYTE> lead(c.firstStart * 176400 / 10000000 / 4 * 4, 0);
    size_t next = 0;
    for (int k = 0; k <= kSamples; ++k) {
        for (; next < c.switches.size() && c.switches[next].before == k; ++next) {
            File f;
            f.writable = c.switches[next].writable;
            f.path = f.writable ? OutDir() + c.tag + L"-" + std::to_wstring(files.size()) + L".wav"
                                : OutDir() + L"no-such-folder\\" + c.tag + L".wav";
            CTempFile::Remove(f.path);
            ASSERT_EQ(S_OK, m_pSwitch->SwitchToFile(f.path.c_str(), &f.cookie))
                << "switch " << next;
            ASSERT_NE(0u, f.cookie);
            for (const File &earlier : files)
                ASSERT_NE(earlier.cookie, f.cookie) << "cookies repeat";
            files.push_back(f);
        }
        if (k == kSamples)
            break;
        const std::vector<BYTE> sample = Pattern(kSampleBytes, k);
        const REFERENCE_TIME start = c.firstStart + Duration(kSampleBytes) * k;
        ASSERT_EQ(S_OK, m_Rig.Send(sample, start, start + Duration(kSampleBytes)))
            << "sample " << k;
        // Every switch asked so far has been taken by this sample.
        for (File &f : files)
            f.taken = true;
        File &current = files.back();
        if (current.writable) {
            if (k == 0)
                current.data.insert(current.data.end(), lead.begin(), lead.end());
            current.data.insert(current.data.end(), sample.begin(), sample.end());
        }
    }

    // The graph kept running through every switch.
    OAFilterState state = State_Stopped;
    ASSERT_EQ(S_OK, m_Rig.Control->GetState(1000, &state));
    EXPECT_EQ(State_Running, state);
    LONGLONG bytes = -1;
    ASSERT_EQ(S_OK, m_Rig.Audio->GetBytesWritten(&bytes));
    size_t lastOpen = files.size() - 1;
    while (!files[lastOpen].taken || !files[lastOpen].writable)
        --lastOpen;
    if (files.back().taken && !files.back().writable)
        EXPECT_EQ(0, bytes) << "counted while no file was open";
    else
        EXPECT_EQ(static_cast<LONGLONG>(files[lastOpen].data.size()), bytes);

    // Each taken switch reports the file it finished (when one was open)
    // and, when the new one could not be opened, why; in the order asked.
    std::vector<CEventDrain::Event> expected;
    for (size_t i = 1; i < files.size(); ++i) {
        if (!files[i].taken)
            continue;
        if (files[i - 1].writable)
            expected.push_back(
                {EC_KAWRITER_FILE_FINISHED, S_OK, static_cast<LONG_PTR>(files[i].cookie)});
        if (!files[i].writable)
            expected.push_back(
                {EC_KAWRITER_FILE_OPEN_FAILED, 0, static_cast<LONG_PTR>(files[i].cookie)});
    }
    std::vector<CEventDrain::Event> seen;
    for (const CEventDrain::Event &e : CEventDrain::DrainEvents(m_Rig.Events))
        if (e.code == EC_KAWRITER_FILE_FINISHED || e.code == EC_KAWRITER_FILE_OPEN_FAILED)
            seen.push_back(e);
    ASSERT_EQ(expected.size(), seen.size()) << "switch events";
    for (size_t i = 0; i < seen.size(); ++i) {
        EXPECT_EQ(expected[i].code, seen[i].code) << "event " << i;
        EXPECT_EQ(expected[i].param2, seen[i].param2) << "cookie of event " << i;
        if (expected[i].code == EC_KAWRITER_FILE_FINISHED)
            EXPECT_EQ(S_OK, static_cast<HRESULT>(seen[i].param1)) << "event " << i;
        else
            EXPECT_TRUE(FAILED(static_cast<HRESULT>(seen[i].param1))) << "event " << i;
    }

    ASSERT_EQ(S_OK, m_Rig.Control->Stop());
    ASSERT_EQ(S_OK, m_Rig.Audio->Finalize());

    // Every file a sample began is a complete WAV of the connection's format
    // holding its stretch of the stream; the joined data is the stream less
    // what arrived while no file was open. The list and the joined stream are
    // left for the native readers.
    WAVEFORMATEX wfx = CWriterRig::Pcm44k();
    std::vector<BYTE> joinedExpected, joined;
    std::ofstream list(Narrow(OutDir() + c.tag + L".list"), std::ios::binary | std::ios::trunc);
    for (size_t i = 0; i < files.size(); ++i) {
        const File &f = files[i];
        const bool bMade = f.writable && (i == 0 || f.taken);
        if (!bMade) {
            EXPECT_FALSE(CTempFile::Exists(f.path)) << "file " << i << " should not exist";
            continue;
        }
        const WavOnDisk wav = ReadWav(f.path);
        ASSERT_TRUE(wav.parsed) << "file " << i << ": " << wav.why;
        EXPECT_TRUE(wav.complete) << "file " << i << ": " << wav.why;
        ASSERT_GE(wav.format.size(), sizeof(PCMWAVEFORMAT)) << "file " << i;
        EXPECT_EQ(0, std::memcmp(wav.format.data(), &wfx, sizeof(PCMWAVEFORMAT))) << "file " << i;
        EXPECT_EQ(f.data.size(), wav.data.size()) << "data bytes of file " << i;
        EXPECT_TRUE(f.data == wav.data) << "file " << i << " holds other bytes";
        joinedExpected.insert(joinedExpected.end(), f.data.begin(), f.data.end());
        joined.insert(joined.end(), wav.data.begin(), wav.data.end());
        list << Narrow(c.tag + std::wstring(L"-") + std::to_wstring(i) + L".wav") << " "
             << f.data.size() / wfx.nBlockAlign << "\n";
    }
    EXPECT_TRUE(joinedExpected == joined) << "the joined files differ from the stream";
    ASSERT_TRUE(CTempFile::Write(OutDir() + c.tag + L".stream", joinedExpected));
}

INSTANTIATE_TEST_SUITE_P(Points, SwitchPoints, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<SwitchCase> &info) {
                             return Narrow(info.param.tag);
                         });

// ---- Refusals and cancelled switches ---------------------------------------

class SwitchRules : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_Rig.Ok());
        ASSERT_EQ(S_OK, m_Rig.Writer->QueryInterface(IID_IKaAudioWriterFileSwitch,
                                                     reinterpret_cast<void **>(&m_pSwitch)));
        ASSERT_EQ(S_OK, m_Rig.ConnectPcm44k());
        m_First = CTempFile::Path(L"switch_first", L".wav");
        m_Next = CTempFile::Path(L"switch_next", L".wav");
        CTempFile::Remove(m_First);
        CTempFile::Remove(m_Next);
        ASSERT_EQ(S_OK, m_Rig.Sink->SetFileName(m_First.c_str(), nullptr));
    }
    void TearDown() override {
        if (m_pSwitch)
            m_pSwitch->Release();
        ULONG writer = 0, source = 0;
        m_Rig.Teardown(&writer, &source);
        EXPECT_EQ(0u, writer) << "writer's last Release";
        EXPECT_EQ(0u, source) << "source's last Release";
        CTempFile::Remove(m_First);
        CTempFile::Remove(m_Next);
    }
    HRESULT SendSample(int k) {
        const REFERENCE_TIME start = Duration(kSampleBytes) * k;
        return m_Rig.Send(Pattern(kSampleBytes, k), start, start + Duration(kSampleBytes));
    }
    std::vector<BYTE> DataOf(const std::wstring &path) {
        const WavOnDisk wav = ReadWav(path);
        EXPECT_TRUE(wav.parsed) << wav.why;
        EXPECT_TRUE(wav.complete) << wav.why;
        return wav.data;
    }

    CWriterRig m_Rig;
    IKaAudioWriterFileSwitch *m_pSwitch = nullptr;
    std::wstring m_First;
    std::wstring m_Next;
};

TEST_F(SwitchRules, BadArgumentsAndTheOpenFileAreRefused) {
    DWORD cookie = 77;
    EXPECT_EQ(E_POINTER, m_pSwitch->SwitchToFile(nullptr, &cookie));
    EXPECT_EQ(E_POINTER, m_pSwitch->SwitchToFile(m_Next.c_str(), nullptr));
    EXPECT_EQ(E_INVALIDARG, m_pSwitch->SwitchToFile(L"", &cookie));
    EXPECT_EQ(77u, cookie) << "a refusal gives out no cookie";
    ASSERT_EQ(S_OK, SendSample(0));
    // Reopening the file being finished would truncate it: the one file the
    // switch promises never to lose. Any spelling of the same path counts.
    std::wstring upper = m_First;
    for (wchar_t &ch : upper)
        ch = static_cast<wchar_t>(towupper(ch));
    EXPECT_EQ(E_INVALIDARG, m_pSwitch->SwitchToFile(m_First.c_str(), &cookie));
    EXPECT_EQ(E_INVALIDARG, m_pSwitch->SwitchToFile(upper.c_str(), &cookie));
    ASSERT_EQ(S_OK, SendSample(1));
    ASSERT_EQ(S_OK, m_Rig.Audio->Finalize());
    std::vector<BYTE> expected = Pattern(kSampleBytes, 0);
    const std::vector<BYTE> second = Pattern(kSampleBytes, 1);
    expected.insert(expected.end(), second.begin(), second.end());
    EXPECT_TRUE(expected == DataOf(m_First));
    EXPECT_FALSE(CTempFile::Exists(m_Next));
}

TEST_F(SwitchRules, TheLastRequestBeforeASampleWinsAndFinalizeDropsAPendingOne) {
    const std::wstring unused = CTempFile::Path(L"switch_unused", L".wav");
    const std::wstring third = CTempFile::Path(L"switch_third", L".wav");
    CTempFile::Remove(unused);
    CTempFile::Remove(third);
    DWORD replaced = 0, taken = 0, dropped = 0;
    ASSERT_EQ(S_OK, SendSample(0));
    ASSERT_EQ(S_OK, m_pSwitch->SwitchToFile(unused.c_str(), &replaced));
    ASSERT_EQ(S_OK, m_pSwitch->SwitchToFile(m_Next.c_str(), &taken));
    EXPECT_NE(replaced, taken);
    ASSERT_EQ(S_OK, SendSample(1));
    std::vector<CEventDrain::Event> finished =
        CEventDrain::DrainEvents(m_Rig.Events, EC_KAWRITER_FILE_FINISHED);
    ASSERT_EQ(1u, finished.size());
    EXPECT_EQ(static_cast<LONG_PTR>(taken), finished[0].param2) << "the later request's cookie";
    // The filter's file name follows the switch.
    LPOLESTR pszName = nullptr;
    ASSERT_EQ(S_OK, m_Rig.Sink->GetCurFile(&pszName, nullptr));
    EXPECT_EQ(m_Next, std::wstring(pszName));
    CoTaskMemFree(pszName);

    // A switch no sample has taken ends with the output: Finalize drops it
    // without an event, and the name is not used.
    ASSERT_EQ(S_OK, m_pSwitch->SwitchToFile(unused.c_str(), &dropped));
    ASSERT_EQ(S_OK, m_Rig.Audio->Finalize());
    ASSERT_EQ(S_OK, m_Rig.Sink->SetFileName(third.c_str(), nullptr));
    ASSERT_EQ(S_OK, SendSample(2));
    ASSERT_EQ(S_OK, m_Rig.Audio->Finalize());
    EXPECT_TRUE(CEventDrain::DrainEvents(m_Rig.Events, EC_KAWRITER_FILE_FINISHED).empty());
    EXPECT_FALSE(CTempFile::Exists(unused)) << "a replaced or dropped request made a file";
    EXPECT_TRUE(Pattern(kSampleBytes, 0) == DataOf(m_First));
    EXPECT_TRUE(Pattern(kSampleBytes, 1) == DataOf(m_Next));
    EXPECT_TRUE(Pattern(kSampleBytes, 2) == DataOf(third));
    CTempFile::Remove(third);
}

// MP3 output: each file is its stretch of the stream and the ID3v1 tag
// built from the same comments.
TEST(SwitchFormats, EveryMp3FileEndsWithTheCommentsTag) {
    CWriterRig rig;
    ASSERT_TRUE(rig.Ok());
    IKaAudioWriterFileSwitch *pSwitch = nullptr;
    IDSFCommonAudioComments *pComments = nullptr;
    ASSERT_EQ(S_OK, rig.Writer->QueryInterface(IID_IKaAudioWriterFileSwitch,
                                               reinterpret_cast<void **>(&pSwitch)));
    ASSERT_EQ(S_OK, rig.Writer->QueryInterface(IID_IDSFCommonAudioComments,
                                               reinterpret_cast<void **>(&pComments)));
    ASSERT_EQ(S_OK, rig.Audio->SetOutputFormat(WRITERFORMAT_MP3));
    ASSERT_EQ(S_OK, pComments->SetComment("title", "Hourly Log"));
    ASSERT_EQ(S_OK, pComments->SetComment("artist", "Station"));

    MPEGLAYER3WAVEFORMAT mp3 = {};
    mp3.wfx.wFormatTag = WAVE_FORMAT_MPEGLAYER3;
    mp3.wfx.nChannels = 2;
    mp3.wfx.nSamplesPerSec = 44100;
    mp3.wfx.nAvgBytesPerSec = 16000;
    mp3.wfx.nBlockAlign = 1;
    mp3.wfx.cbSize = MPEGLAYER3_WFX_EXTRA_BYTES;
    mp3.wID = MPEGLAYER3_ID_MPEG;
    mp3.nBlockSize = 417;
    mp3.nFramesPerBlock = 1;
    AM_MEDIA_TYPE mt = CWriterRig::AudioType(&mp3.wfx, sizeof(mp3));
    mt.subtype.Data1 = WAVE_FORMAT_MPEGLAYER3; // the audio subtype of a wave format tag
    ASSERT_EQ(S_OK, rig.Connect(mt));

    std::vector<std::wstring> paths = {CTempFile::Path(L"switch_mp3_a", L".mp3"),
                                       CTempFile::Path(L"switch_mp3_b", L".mp3")};
    for (const std::wstring &p : paths)
        CTempFile::Remove(p);
    ASSERT_EQ(S_OK, rig.Sink->SetFileName(paths[0].c_str(), nullptr));
    ASSERT_EQ(S_OK, rig.Control->Run());
    const std::vector<BYTE> a = Pattern(417, 1), b = Pattern(417, 2);
    ASSERT_EQ(S_OK, rig.Send(a, 0, 260 * kMs));
    DWORD cookie = 0;
    ASSERT_EQ(S_OK, pSwitch->SwitchToFile(paths[1].c_str(), &cookie));
    ASSERT_EQ(S_OK, rig.Send(b, 260 * kMs, 520 * kMs));
    ASSERT_EQ(S_OK, rig.Audio->Finalize());

    const std::vector<BYTE> *parts[] = {&a, &b};
    for (size_t i = 0; i < paths.size(); ++i) {
        std::vector<BYTE> file;
        ASSERT_TRUE(CTempFile::Read(paths[i], &file)) << "file " << i;
        ASSERT_EQ(parts[i]->size() + 128, file.size()) << "file " << i;
        EXPECT_EQ(0, std::memcmp(file.data(), parts[i]->data(), parts[i]->size())) << "file " << i;
        const BYTE *tag = file.data() + parts[i]->size();
        EXPECT_EQ(0, std::memcmp(tag, "TAG", 3)) << "file " << i;
        EXPECT_EQ(0, std::memcmp(tag + 3, "Hourly Log", 10)) << "title in file " << i;
        EXPECT_EQ(0, std::memcmp(tag + 33, "Station", 7)) << "artist in file " << i;
        CTempFile::Remove(paths[i]);
    }
    pComments->Release();
    pSwitch->Release();
    ULONG writer = 0, source = 0;
    rig.Teardown(&writer, &source);
    EXPECT_EQ(0u, writer);
    EXPECT_EQ(0u, source);
}

} // namespace
