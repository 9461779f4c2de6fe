// The output session driven as the pin drives it, with every output in
// memory: the first-sample alignment, the switch points and the session's
// own run and finish rules, each file compared byte for byte. The graph
// tests (tests/filter) keep a few of the same cases against the runtime.
#include <gtest/gtest.h>

#include "CMemorySinkOpener.h"
#include "CTestAudioStores.h"

#include "NorvAudioWriter.h"
#include "dsfilters/norvaudiowriter/CKaOutputSession.h"

#include <mmreg.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

typedef std::vector<BYTE> Bytes;

const REFERENCE_TIME kMs = 10000;

REFERENCE_TIME Duration(size_t cb) {
    return static_cast<REFERENCE_TIME>(cb) * 10000000 / 176400;
}

Bytes Pattern(size_t cb, int seed) {
    Bytes bytes(cb);
    for (size_t i = 0; i < cb; ++i)
        bytes[i] = static_cast<BYTE>(seed * 37 + i * 11 + 1);
    return bytes;
}

// 44.1 kHz stereo 16-bit with an 18-byte format block, as the pin hands it over.
WAVEFORMATEX Pcm44k() {
    WAVEFORMATEX wfx = {};
    wfx.wFormatTag = WAVE_FORMAT_PCM;
    wfx.nChannels = 2;
    wfx.nSamplesPerSec = 44100;
    wfx.nAvgBytesPerSec = 176400;
    wfx.nBlockAlign = 4;
    wfx.wBitsPerSample = 16;
    return wfx;
}

void Put32(Bytes *p, DWORD v) {
    for (int i = 0; i < 4; ++i)
        p->push_back(static_cast<BYTE>(v >> (8 * i)));
}

// A complete WAV file of Pcm44k holding data, spelled out.
Bytes Wav(const Bytes &data) {
    Bytes file;
    const char *riff = "RIFF";
    file.insert(file.end(), riff, riff + 4);
    Put32(&file, static_cast<DWORD>(38 + data.size()));
    const char *wave = "WAVEfmt ";
    file.insert(file.end(), wave, wave + 8);
    Put32(&file, 18);
    const BYTE fmt[18] = {0x01, 0x00, 0x02, 0x00, 0x44, 0xAC, 0x00, 0x00, 0x10,
                          0xB1, 0x02, 0x00, 0x04, 0x00, 0x10, 0x00, 0x00, 0x00};
    file.insert(file.end(), fmt, fmt + 18);
    const char *tag = "data";
    file.insert(file.end(), tag, tag + 4);
    Put32(&file, static_cast<DWORD>(data.size()));
    file.insert(file.end(), data.begin(), data.end());
    return file;
}

struct Event {
    long code;
    LONG_PTR param1;
    LONG_PTR param2;
};

class CRecordedEvents : public CKaOutputSession::Events {
public:
    void SessionEvent(long code, LONG_PTR param1, LONG_PTR param2) override {
        events.push_back({code, param1, param2});
    }
    std::vector<Event> events;
};

// A session as the filter makes it, over in-memory outputs, connected with
// Pcm44k.
class Session : public ::testing::Test {
protected:
    void SetUp() override {
        m_pStores = CTestAudioStores::Create();
        m_pSession.reset(
            new CKaOutputSession(&m_Events, m_pStores, m_pStores->Comments(), &m_Sinks));
        const WAVEFORMATEX wfx = Pcm44k();
        ASSERT_EQ(S_OK,
                  m_pSession->CheckConnection(reinterpret_cast<const BYTE *>(&wfx), sizeof(wfx)));
        ASSERT_EQ(S_OK,
                  m_pSession->ConnectionMade(reinterpret_cast<const BYTE *>(&wfx), sizeof(wfx)));
        m_pSession->NewRun();
    }
    void TearDown() override {
        m_pSession.reset();
        EXPECT_TRUE(m_Sinks.AllClosed()) << "an output was left open";
        EXPECT_EQ(0u, m_pStores->Release());
    }

    HRESULT Send(const Bytes &data, REFERENCE_TIME start, REFERENCE_TIME stop) {
        const CKaOutputSession::Sample sample = {data.data(), static_cast<ULONG>(data.size()), true,
                                                 start, stop};
        return m_pSession->Receive(sample);
    }
    HRESULT SendUntimed(const Bytes &data) {
        const CKaOutputSession::Sample sample = {data.data(), static_cast<ULONG>(data.size()),
                                                 false, 0, 0};
        return m_pSession->Receive(sample);
    }
    // The name as the session holds it: made absolute.
    static std::wstring Path(const std::wstring &name) {
        std::wstring path;
        EXPECT_EQ(S_OK, CKaOutputSession::FullPath(name.c_str(), &path));
        return path;
    }

    CRecordedEvents m_Events;
    CMemorySinkOpener m_Sinks;
    CTestAudioStores *m_pStores = nullptr;
    std::unique_ptr<CKaOutputSession> m_pSession;
};

// --- First-sample alignment ----------------------------------------------------

struct Delivery {
    bool timed;
    REFERENCE_TIME start;
    REFERENCE_TIME stop; // 0: start + the sample's duration
    size_t cb;
    HRESULT expect;
    size_t lead; // bytes of silence in front of the sample
    size_t skip; // leading sample bytes the file does not get
    bool written;
};

struct AlignCase {
    const char *name;
    std::vector<Delivery> steps;
};

// The table of the graph test (filter_sample_test) but for its empty sample,
// which the pin takes without handing it on.
const AlignCase kAlignCases[] = {
    {"start at zero", {{true, 0, 0, 4000, S_OK, 0, 0, true}}},
    {"late by 0.5 s; later samples unchanged whatever their times",
     {{true, 500 * kMs, 0, 4000, S_OK, 88200, 0, true},
      {true, 100000 * kMs, 0, 4000, S_OK, 0, 0, true},
      {true, -1000 * kMs, 1, 800, S_OK, 0, 0, true}}},
    {"late by 1 ms", {{true, kMs, 0, 4000, S_OK, 176, 0, true}}},
    {"late by 0.1 ms, lowered to whole frames", {{true, kMs / 10, 0, 4000, S_OK, 16, 0, true}}},
    {"early by 10 ms", {{true, -10 * kMs, 0, 4000, S_OK, 0, 1764, true}}},
    {"early by exactly the sample: empty write, alignment done",
     {{true, -10 * kMs, 0, 1764, S_OK, 0, 1764, true},
      {true, 500 * kMs, 0, 400, S_OK, 0, 0, true}}},
    {"trim larger than the sample; the next sample is aligned",
     {{true, -10 * kMs, 1, 1000, E_INVALIDARG, 0, 0, false},
      {true, kMs, 0, 4000, S_OK, 176, 0, true}}},
    {"no time stamps: written as it comes, and the alignment is spent",
     {{false, 0, 0, 4000, S_OK, 0, 0, true}, {true, kMs, 0, 4000, S_OK, 0, 0, true}}},
    {"untimed in the middle of the stream: written as it comes",
     {{true, kMs, 0, 4000, S_OK, 176, 0, true},
      {false, 0, 0, 4000, S_OK, 0, 0, true},
      {true, 500 * kMs, 0, 4000, S_OK, 0, 0, true}}},
    {"pre-roll (stop before zero) is taken, not written; alignment stays pending",
     {{true, -20 * kMs, -10 * kMs, 4000, S_OK, 0, 0, false},
      {true, -30 * kMs, -1, 4000, S_OK, 0, 0, false},
      {true, kMs, 0, 4000, S_OK, 176, 0, true}}},
    {"stop before start",
     {{true, 10 * kMs, 5 * kMs, 4000, E_INVALIDARG, 0, 0, false},
      {true, kMs, 0, 4000, S_OK, 176, 0, true}}},
    {"late by 10 s: the silence goes in pieces, every byte zero",
     {{true, 10000 * kMs, 0, 4000, S_OK, 1764000, 0, true}}},
};

class FirstSampleAlignment : public Session, public ::testing::WithParamInterface<AlignCase> {};

TEST_P(FirstSampleAlignment, OutputHoldsAlignedBytes) {
    const AlignCase &c = GetParam();
    SCOPED_TRACE(c.name);
    ASSERT_EQ(S_OK, m_pSession->SetOutputFormat(WRITERFORMAT_RAW));
    const std::wstring path = Path(L"align.raw");
    ASSERT_EQ(S_OK, m_pSession->SetFileName(path.c_str()));
    Bytes expected;
    for (size_t i = 0; i < c.steps.size(); ++i) {
        const Delivery &d = c.steps[i];
        const Bytes data = Pattern(d.cb, static_cast<int>(i) + 1);
        const HRESULT hr = d.timed ? Send(data, d.start, d.stop ? d.stop : d.start + Duration(d.cb))
                                   : SendUntimed(data);
        EXPECT_EQ(d.expect, hr) << "delivery " << i;
        if (d.written) {
            expected.insert(expected.end(), d.lead, 0);
            expected.insert(expected.end(), data.begin() + d.skip, data.end());
        }
        EXPECT_EQ(static_cast<LONGLONG>(expected.size()), m_pSession->BytesWritten())
            << "after delivery " << i;
    }
    ASSERT_EQ(S_OK, m_pSession->Finalize(false));
    const Bytes file = m_Sinks.Bytes(path);
    ASSERT_EQ(expected.size(), file.size());
    EXPECT_TRUE(file == expected) << "output bytes differ from the aligned samples";
}

INSTANTIATE_TEST_SUITE_P(Table, FirstSampleAlignment, ::testing::ValuesIn(kAlignCases),
                         [](const ::testing::TestParamInfo<AlignCase> &info) {
                             return "case" + std::to_string(info.index);
                         });

// --- Switch points -------------------------------------------------------------

// 1100 frames of 44.1 kHz stereo 16-bit, times that follow from the bytes.
const size_t kSampleBytes = 1100 * 4;
const int kSamples = 8;

struct SwitchAt {
    int before;    // the sample the switch is asked for in front of; kSamples: after the last
    bool writable; // false: a name that cannot be opened
};

struct SwitchCase {
    const char *name;
    const wchar_t *tag;
    REFERENCE_TIME firstStart;
    std::vector<SwitchAt> switches;
};

// The cases of the graph test (filter_switch_test).
const SwitchCase kSwitchCases[] = {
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

class SwitchPoints : public Session, public ::testing::WithParamInterface<SwitchCase> {};

TEST_P(SwitchPoints, OutputsHoldTheStreamInTurn) {
    const SwitchCase &c = GetParam();
    SCOPED_TRACE(c.name);
    struct File {
        std::wstring path;
        bool writable = true;
        bool taken = false;
        DWORD cookie = 0;
        Bytes data;
    };
    std::vector<File> files(1);
    files[0].path = Path(std::wstring(c.tag) + L"-0.wav");
    ASSERT_EQ(S_OK, m_pSession->SetFileName(files[0].path.c_str()));

    const Bytes lead(static_cast<size_t>(c.firstStart * 176400 / 10000000 / 4 * 4), 0);
    size_t next = 0;
    for (int k = 0; k <= kSamples; ++k) {
        for (; next < c.switches.size() && c.switches[next].before == k; ++next) {
            File f;
            f.writable = c.switches[next].writable;
            f.path = Path(
                f.writable ? std::wstring(c.tag) + L"-" + std::to_wstring(files.size()) + L".wav"
                           : std::wstring(CMemorySinkOpener::Refused()) + L"\\" + c.tag + L".wav");
            ASSERT_EQ(S_OK, m_pSession->SwitchToFile(f.path.c_str(), &f.cookie))
                << "switch " << next;
            ASSERT_NE(0u, f.cookie);
            for (const File &earlier : files)
                ASSERT_NE(earlier.cookie, f.cookie) << "cookies repeat";
            files.push_back(f);
        }
        if (k == kSamples)
            break;
        const Bytes sample = Pattern(kSampleBytes, k);
        const REFERENCE_TIME start = c.firstStart + Duration(kSampleBytes) * k;
        ASSERT_EQ(S_OK, Send(sample, start, start + Duration(kSampleBytes))) << "sample " << k;
        for (File &f : files)
            f.taken = true;
        File &current = files.back();
        if (current.writable) {
            if (k == 0)
                current.data.insert(current.data.end(), lead.begin(), lead.end());
            current.data.insert(current.data.end(), sample.begin(), sample.end());
        }
    }

    size_t lastOpen = files.size() - 1;
    while (!files[lastOpen].taken || !files[lastOpen].writable)
        --lastOpen;
    if (files.back().taken && !files.back().writable)
        EXPECT_EQ(0, m_pSession->BytesWritten()) << "counted while no file was open";
    else
        EXPECT_EQ(static_cast<LONGLONG>(files[lastOpen].data.size()), m_pSession->BytesWritten());

    // Each taken switch tells of the file it finished (when one was open)
    // and, when the new one could not be opened, why; in the order asked.
    std::vector<Event> expected;
    for (size_t i = 1; i < files.size(); ++i) {
        if (!files[i].taken)
            continue;
        if (files[i - 1].writable)
            expected.push_back(
                {EC_KAWRITER_FILE_FINISHED, S_OK, static_cast<LONG_PTR>(files[i].cookie)});
        if (!files[i].writable)
            expected.push_back({EC_KAWRITER_FILE_OPEN_FAILED,
                                HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND),
                                static_cast<LONG_PTR>(files[i].cookie)});
    }
    ASSERT_EQ(expected.size(), m_Events.events.size()) << "switch events";
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(expected[i].code, m_Events.events[i].code) << "event " << i;
        EXPECT_EQ(expected[i].param1, m_Events.events[i].param1) << "result of event " << i;
        EXPECT_EQ(expected[i].param2, m_Events.events[i].param2) << "cookie of event " << i;
    }

    m_pSession->Rest();
    ASSERT_EQ(S_OK, m_pSession->Finalize(false));
    for (size_t i = 0; i < files.size(); ++i) {
        const File &f = files[i];
        const bool bMade = f.writable && (i == 0 || f.taken);
        if (!bMade) {
            EXPECT_FALSE(m_Sinks.Exists(f.path)) << "output " << i << " should not exist";
            continue;
        }
        EXPECT_TRUE(m_Sinks.Bytes(f.path) == Wav(f.data)) << "output " << i << " holds other bytes";
    }
}

INSTANTIATE_TEST_SUITE_P(Points, SwitchPoints, ::testing::ValuesIn(kSwitchCases),
                         [](const ::testing::TestParamInfo<SwitchCase> &info) {
                             const std::wstring tag = info.param.tag;
                             return std::string(tag.begin(), tag.end());
                         });

// --- Run and finish rules --------------------------------------------------------

// A Finalize while the graph runs: the samples of the same run are taken and
// not written (one event per run says so, with the first one's length in
// milliseconds), the finished output is left alone, and no switch goes back
// to it; SetFileName, a switch or the next run lets the samples in again.
TEST_F(Session, FinalizeInARunTakesSamplesUntilANameOrTheNextRun) {
    enum Resume { kNewName, kSameName, kSwitch, kNewRun };
    const struct Row {
        const char *name;
        Resume resume;
        bool toSecond; // the resumed samples go to the second name
    } rows[] = {
        {"SetFileName with another name", kNewName, true},
        {"SetFileName with the same name", kSameName, false},
        {"SwitchToFile", kSwitch, true},
        {"Stop, then Run", kNewRun, false},
    };
    const Bytes a = Pattern(4000, 1), b = Pattern(4000, 2), c = Pattern(8820, 3),
                d = Pattern(4000, 4);
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        const std::wstring first =
            Path(std::wstring(L"run-") + std::to_wstring(r.resume) + L"-a.wav");
        const std::wstring second =
            Path(std::wstring(L"run-") + std::to_wstring(r.resume) + L"-b.wav");
        m_Events.events.clear();
        ASSERT_EQ(S_OK, m_pSession->SetFileName(first.c_str()));
        m_pSession->NewRun();
        ASSERT_EQ(S_OK, Send(a, 0, Duration(4000)));
        ASSERT_EQ(S_OK, m_pSession->Finalize(true));
        const Bytes finished = Wav(a);
        ASSERT_TRUE(m_Sinks.Bytes(first) == finished);

        // 4000 bytes last 22.67 ms, 8820 bytes 50 ms: the event names the first.
        EXPECT_EQ(S_OK, Send(c, Duration(4000), Duration(4000) + 500000));
        EXPECT_EQ(S_OK, Send(b, Duration(12820), Duration(16820)));
        EXPECT_TRUE(m_Sinks.Bytes(first) == finished) << "the finished output is left alone";
        EXPECT_EQ(0, m_pSession->BytesWritten());
        ASSERT_EQ(1u, m_Events.events.size()) << "once per run";
        EXPECT_EQ(EC_KAWRITER_NOT_WRITING, m_Events.events[0].code);
        EXPECT_EQ(50, m_Events.events[0].param1);
        EXPECT_EQ(0, m_Events.events[0].param2);
        DWORD cookie = 0;
        EXPECT_EQ(E_INVALIDARG, m_pSession->SwitchToFile(first.c_str(), &cookie))
            << "no switch to the output just finished";

        switch (r.resume) {
        case kNewName:
            ASSERT_EQ(S_OK, m_pSession->SetFileName(second.c_str()));
            break;
        case kSameName:
            ASSERT_EQ(S_OK, m_pSession->SetFileName(first.c_str()));
            break;
        case kSwitch:
            ASSERT_EQ(S_OK, m_pSession->SwitchToFile(second.c_str(), &cookie));
            break;
        case kNewRun:
            m_pSession->Rest();
            m_pSession->NewRun();
            break;
        }
        m_Events.events.clear();
        EXPECT_EQ(S_OK, Send(d, Duration(20820), Duration(24820)));
        m_pSession->Rest();
        ASSERT_EQ(S_OK, m_pSession->Finalize(false));
        EXPECT_EQ(0u, m_Events.events.size()) << "the resumed sample was written, no file finished";
        EXPECT_TRUE(m_Sinks.Bytes(r.toSecond ? second : first) == Wav(d));
        if (r.toSecond) {
            EXPECT_TRUE(m_Sinks.Bytes(first) == finished) << "the first output as it was finished";
        }
    }
}

// Rest (Stop) leaves the open output complete as it stands; the next run
// appends to it, and samples before the next name count from zero.
TEST_F(Session, RestCompletesTheOutputAndTheNextRunAppends) {
    const std::wstring path = Path(L"rest.wav");
    ASSERT_EQ(S_OK, m_pSession->SetFileName(path.c_str()));
    const Bytes a = Pattern(4000, 1), b = Pattern(2000, 2);
    ASSERT_EQ(S_OK, Send(a, 0, Duration(4000)));
    m_pSession->Rest();
    EXPECT_TRUE(m_Sinks.Bytes(path) == Wav(a)) << "complete after the rest";
    m_pSession->NewRun();
    ASSERT_EQ(S_OK, Send(b, Duration(4000), Duration(6000)));
    EXPECT_EQ(6000, m_pSession->BytesWritten());
    m_pSession->Rest();
    Bytes both = a;
    both.insert(both.end(), b.begin(), b.end());
    EXPECT_TRUE(m_Sinks.Bytes(path) == Wav(both));
    ASSERT_EQ(S_OK, m_pSession->Finalize(false));
    EXPECT_TRUE(m_Sinks.Bytes(path) == Wav(both));
    EXPECT_EQ(0, m_pSession->BytesWritten());
}

} // namespace
