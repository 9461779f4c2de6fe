// The shipped NorvAudioWriter.ax in Windows Media Audio mode inside a filter
// graph, fed by the test source, with the scripted wmvcore.dll beside it.
#include <gtest/gtest.h>

#include "CComEnvironment.h"

#include "CAxModule.h"
#include "CEventDrain.h"
#include "CScriptedRuntime.h"
#include "CTempFile.h"
#include "CTestSourceFilter.h"
#include "CWavFixture.h"
#include "CWriterRig.h"

#include <evcode.h>
#include <mmreg.h>
#include <uuids.h>
#include <vfwmsgs.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

const ::testing::Environment *const g_com = CComEnvironment::Register();

const HRESULT kScripted = static_cast<HRESULT>(0x80045678);
const DWORD kPcmRate = 44100 * 4; // bytes per second of 44.1 kHz stereo 16-bit

bool Contains(const std::string &text, const std::string &part) {
    return text.find(part) != std::string::npos;
}

// Index of the first log line starting with prefix at or after from; npos if none.
size_t Find(const std::vector<std::string> &log, const std::string &prefix, size_t from = 0) {
    for (size_t i = from; i < log.size(); ++i) {
        if (log[i].compare(0, prefix.size(), prefix) == 0)
            return i;
    }
    return std::string::npos;
}

// The scripted writer's hash of a block (FNV-1a), as WriteSample logs it.
std::string Hash(const std::vector<BYTE> &bytes) {
    DWORD h = 2166136261u;
    for (BYTE b : bytes)
        h = (h ^ b) * 16777619u;
    char sz[16];
    std::snprintf(sz, sizeof(sz), "%08lX", static_cast<unsigned long>(h));
    return sz;
}

WAVEFORMATEX Wave(WORD tag, WORD channels, DWORD rate, WORD bits) {
    WAVEFORMATEX wfx = CWavFixture::Format(rate, channels, bits);
    wfx.wFormatTag = tag;
    return wfx;
}

// A writer and the test source in one graph, the writer naming a fresh file;
// the scripted runtime starts from its default script for each test.
class WmaGraph : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_Runtime.Loaded()) << "the scripted wmvcore.dll must sit beside the program";
        ASSERT_TRUE(m_Rig.Ok());
        m_Runtime.Reset();
        m_Path = CTempFile::Path(L"wmagraph", L".wma");
        CTempFile::Remove(m_Path);
        ASSERT_EQ(S_OK, m_Rig.Sink->SetFileName(m_Path.c_str(), nullptr));
        ASSERT_TRUE(SUCCEEDED(m_Rig.Writer->QueryInterface(
            IID_IDSFCommonAudioComments, reinterpret_cast<void **>(&m_pComments))));
        ASSERT_TRUE(SUCCEEDED(m_Rig.Writer->QueryInterface(
            IID_IDSFCommonAudioSettings, reinterpret_cast<void **>(&m_pSettings))));
    }
    void TearDown() override {
        if (m_pComments)
            m_pComments->Release();
        if (m_pSettings)
            m_pSettings->Release();
        m_pComments = nullptr;
        m_pSettings = nullptr;
        ULONG writer = 0, source = 0;
        m_Rig.Teardown(&writer, &source);
        EXPECT_EQ(0u, writer) << "writer's last Release";
        EXPECT_EQ(0u, source) << "source's last Release";
        // Releasing the filter finishes its output and frees every runtime object.
        EXPECT_EQ(0, m_Runtime.LiveObjects()) << m_Runtime.LogText();
        CTempFile::Remove(m_Path);
    }

    void Wma() { ASSERT_EQ(S_OK, m_Rig.Audio->SetOutputFormat(WRITERFORMAT_WMA)); }
    HRESULT Connect(const WAVEFORMATEX &wfx) {
        return m_Rig.Connect(CWriterRig::AudioType(&wfx, sizeof(wfx)));
    }
    HRESULT Settings(DWORD rate, DWORD channels, DWORD bits, LONG bitRate, LONG vbr) {
        const DWORD zero = 0;
        return m_pSettings->SetAllSettings(&rate, &channels, &bits, &zero, &zero, &bitRate, &zero,
                                           &vbr, &zero, &zero);
    }
    LONGLONG Bytes() {
        LONGLONG n = -1;
        EXPECT_EQ(S_OK, m_Rig.Audio->GetBytesWritten(&n));
        return n;
    }
    bool Connected() {
        IPin *pPeer = nullptr;
        HRESULT hr = m_Rig.Input->ConnectedTo(&pPeer);
        if (pPeer)
            pPeer->Release();
        return hr == S_OK;
    }

    CScriptedRuntime m_Runtime;
    CWriterRig m_Rig;
    std::wstring m_Path;
    IDSFCommonAudioComments *m_pComments = nullptr;
    IDSFCommonAudioSettings *m_pSettings = nullptr;
};

// ---- Connection --------------------------------------------------------------

TEST_F(WmaGraph, ConnectionFormatReachesTheSinkAtConnection) {
    Wma();
    EXPECT_TRUE(m_Runtime.Log().empty())
        << "nothing before the connection: " << m_Runtime.LogText();
    ASSERT_EQ(S_OK, Connect(Wave(WAVE_FORMAT_PCM, 2, 44100, 16)));

    // The .ax loaded wmvcore.dll (the scripted one: it keeps a log) and built a
    // trial profile from the connection's format, before any sample.
    const std::vector<std::string> log = m_Runtime.Log();
    ASSERT_FALSE(log.empty()) << "the filter never called the runtime";
    EXPECT_NE(std::string::npos, Find(log, "ProfileManager.CreateEmptyProfile"))
        << m_Runtime.LogText();
    std::vector<std::string> streams = m_Runtime.Calls("Profile.AddStream ");
    ASSERT_EQ(1u, streams.size()) << m_Runtime.LogText();
    EXPECT_TRUE(Contains(streams[0], "ch=2 rate=44100")) << streams[0];
    EXPECT_TRUE(Contains(streams[0], "bits=16")) << streams[0];
    // A trial only: no writer, no file, no sample.
    EXPECT_EQ(std::string::npos, Find(log, "WMCreateWriter")) << m_Runtime.LogText();
    EXPECT_TRUE(m_Runtime.Calls("Writer.").empty());

    DWORD tag = 0;
    EXPECT_EQ(S_OK, m_Rig.Audio->GetInputFormatTag(&tag));
    EXPECT_EQ(static_cast<DWORD>(WAVE_FORMAT_PCM), tag);
    EXPECT_EQ(0, Bytes()) << "no output open yet";

    HMODULE hRuntime = GetModuleHandleW(L"wmvcore.dll");
    ASSERT_NE(nullptr, hRuntime);
    WCHAR szPath[MAX_PATH] = {};
    GetModuleFileNameW(hRuntime, szPath, MAX_PATH);
    const std::wstring expected = CAxModule::ExeDirectory() + L"wmvcore.dll";
    EXPECT_EQ(0, lstrcmpiW(expected.c_str(), szPath)) << "runtime loaded from elsewhere";
}

TEST_F(WmaGraph, RefusedFormatFailsTheConnectionWithTheSinksResult) {
    struct Case {
        const char *pszName;
        WAVEFORMATEX wfx;
        const char *pszFail; // runtime call scripted to fail, or NULL
        HRESULT expect;
        bool bProfileTried; // the sink got as far as the profile manager
    };
    const Case cases[] = {
        {"IEEE float is not an input the sink takes", Wave(WAVE_FORMAT_IEEE_FLOAT, 2, 44100, 32),
         nullptr, E_FAIL, false},
        {"PCM no installed codec format matches", Wave(WAVE_FORMAT_PCM, 1, 22050, 16), nullptr,
         E_FAIL, true},
        {"the profile manager cannot be created", Wave(WAVE_FORMAT_PCM, 2, 44100, 16),
         "WMCreateProfileManager", kScripted, true},
        {"the codec table cannot be read", Wave(WAVE_FORMAT_PCM, 2, 44100, 16),
         "ProfileManager.QI.IWMCodecInfo3", kScripted, true},
    };
    Wma();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.pszName);
        m_Runtime.Reset();
        if (c.pszFail)
            m_Runtime.FailCall(c.pszFail, kScripted);
        EXPECT_EQ(c.expect, Connect(c.wfx)) << m_Runtime.LogText();
        EXPECT_FALSE(Connected());
        EXPECT_EQ(c.bProfileTried, !m_Runtime.Calls("WMCreateProfileManager").empty())
            << m_Runtime.LogText();
        EXPECT_TRUE(m_Runtime.Calls("WMCreateWriter").empty());
        EXPECT_EQ(0, m_Runtime.LiveObjects()) << "a refused trial leaks nothing";
    }

    // The pin is free again and takes a format the sink accepts.
    m_Runtime.Reset();
    EXPECT_EQ(S_OK, Connect(Wave(WAVE_FORMAT_PCM, 2, 44100, 16)));
    EXPECT_TRUE(Connected());
}

// ---- Settings ------------------------------------------------------------------

TEST_F(WmaGraph, SettingsReconfigureTheSinkOnlyInWmaMode) {
    // WAV mode: the values are stored and the runtime is never called.
    ASSERT_EQ(S_OK, Settings(44100, 2, 16, 64000, 0));
    EXPECT_TRUE(m_Runtime.Log().empty()) << m_Runtime.LogText();
    LONG bitRate = 0;
    EXPECT_EQ(S_OK, m_pSettings->GetBitRate(&bitRate));
    EXPECT_EQ(64000, bitRate);

    // WMA mode: a trial profile at the requested bit rate and constant rate.
    Wma();
    ASSERT_EQ(S_OK, Connect(Wave(WAVE_FORMAT_PCM, 2, 44100, 16)));
    m_Runtime.Reset();
    ASSERT_EQ(S_OK, Settings(44100, 2, 16, 64000, 0));
    std::vector<std::string> streams = m_Runtime.Calls("Profile.AddStream ");
    ASSERT_EQ(1u, streams.size()) << m_Runtime.LogText();
    EXPECT_TRUE(Contains(streams[0], "bitrate=64000")) << streams[0];
    EXPECT_TRUE(Contains(streams[0], "ch=2 rate=44100")) << streams[0];
    EXPECT_EQ(1u, m_Runtime.Calls("Vault.SetProperty _VBRENABLED type=3 value=0").size())
        << m_Runtime.LogText();
    EXPECT_TRUE(m_Runtime.Calls("WMCreateWriter").empty());

    // Settings the sink cannot take are refused with its result, and the
    // store keeps the values the sink last took.
    m_Runtime.Reset();
    EXPECT_EQ(E_FAIL, Settings(22050, 1, 16, 32000, 0)) << m_Runtime.LogText();
    DWORD rate = 0, channels = 0;
    bitRate = 0;
    EXPECT_EQ(S_OK, m_pSettings->GetSampleRate(&rate));
    EXPECT_EQ(S_OK, m_pSettings->GetChannels(&channels));
    EXPECT_EQ(S_OK, m_pSettings->GetBitRate(&bitRate));
    EXPECT_EQ(44100u, rate);
    EXPECT_EQ(2u, channels);
    EXPECT_EQ(64000, bitRate);
    m_Runtime.Reset();
    m_Runtime.FailCall("WMCreateProfileManager", kScripted);
    EXPECT_EQ(kScripted, Settings(44100, 2, 16, 64000, 0));

    // The refusals stored nothing in the sink: the file opens with the
    // 64 kbit/s connection format accepted above.
    m_Runtime.Reset();
    ASSERT_EQ(S_OK, m_Rig.Control->Run());
    const std::vector<BYTE> block = Pattern(4096, 0);
    ASSERT_EQ(S_OK, m_Rig.Send(block, 0, 232199));
    std::vector<std::string> profiles = m_Runtime.Calls("Writer.SetProfile ");
    ASSERT_EQ(1u, profiles.size()) << m_Runtime.LogText();
    EXPECT_TRUE(Contains(profiles[0], "bitrate=64000")) << profiles[0];
    EXPECT_TRUE(Contains(profiles[0], "ch=2 rate=44100")) << profiles[0];
    EXPECT_EQ(1u,
              m_Runtime.Calls("InputProps.SetMediaType input=0 major=audio sub=00000001").size())
        << m_Runtime.LogText();
}

TEST_F(WmaGraph, SettingsLayoutIsTheInputTypeTheWriterOpensWith) {
    // The sink's input format comes from the settings, not the connection: a
    // PCM layout whose block and byte rate follow from bits, channels and rate.
    // The settings take 16-bit mono or stereo; the stereo row tells a block
    // built without the channels, the mono row a byte rate built without the
    // bytes per sample.
    struct Case {
        DWORD rate;
        WORD channels;
        WORD bits;
        WORD align;
        DWORD avg;
    };
    const Case cases[] = {
        {22050, 1, 16, 2, 44100},
        {48000, 2, 16, 4, 192000},
    };
    Wma();
    ASSERT_EQ(S_OK, Connect(Wave(WAVE_FORMAT_PCM, 2, 44100, 16)));
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.rate << " Hz " << c.channels << " ch " << c.bits << " bits");
        m_Runtime.Reset();
        m_Runtime.AddFormat(0, c.channels, c.rate, c.bits, 32000);
        ASSERT_EQ(S_OK, Settings(c.rate, c.channels, c.bits, 32000, 0)) << m_Runtime.LogText();

        // A fresh log for the open; the reset drops the scripted format too.
        m_Runtime.Reset();
        m_Runtime.AddFormat(0, c.channels, c.rate, c.bits, 32000);
        ASSERT_EQ(S_OK, m_Rig.Control->Run());
        const std::vector<BYTE> first = Pattern(4096, 1);
        const std::vector<BYTE> second = Pattern(4096, 2);
        ASSERT_EQ(S_OK, m_Rig.Send(first, 0, 232199));
        ASSERT_EQ(S_OK, m_Rig.Send(second, 232199, 464398));

        char sz[200];
        std::snprintf(sz, sizeof(sz),
                      "InputProps.SetMediaType input=0 major=audio sub=00000001 fixed=1 temporal=0 "
                      "sample=%u ftype=wfx unk=0 cbFormat=18 tag=1 ch=%u rate=%lu avg=%lu align=%u "
                      "bits=%u cbSize=0",
                      c.align, c.channels, static_cast<unsigned long>(c.rate),
                      static_cast<unsigned long>(c.avg), c.align, c.bits);
        std::vector<std::string> types = m_Runtime.Calls("InputProps.SetMediaType ");
        ASSERT_EQ(1u, types.size()) << m_Runtime.LogText();
        EXPECT_EQ(sz, types[0]);
        // The sample times follow the same byte rate.
        std::vector<std::string> samples = m_Runtime.Calls("Writer.WriteSample ");
        ASSERT_EQ(2u, samples.size()) << m_Runtime.LogText();
        std::snprintf(sz, sizeof(sz), "Writer.WriteSample input=0 time=%llu ",
                      4096ull * 10000000ull / c.avg);
        EXPECT_EQ(0u, samples[1].find(sz)) << samples[1];

        ASSERT_EQ(S_OK, m_Rig.Control->Stop());
        ASSERT_EQ(S_OK, m_Rig.Audio->Finalize());
    }
}

TEST_F(WmaGraph, SettingsVbrModeReachesTheProfile) {
    struct Case {
        LONG vbr;
        const char *pszEnabled; // the trial's vault switch
        bool bQuality;          // a quality is set (64 kbit/s: 25)
        const char *pszProfile; // in the profile the writer opens with
    };
    const Case cases[] = {
        {1, "Vault.SetProperty _VBRENABLED type=3 value=1", true, "_VBRENABLED=1"},
        {0, "Vault.SetProperty _VBRENABLED type=3 value=0", false, "_VBRENABLED=0"},
    };
    Wma();
    ASSERT_EQ(S_OK, Connect(Wave(WAVE_FORMAT_PCM, 2, 44100, 16)));
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "VBR mode " << c.vbr);
        m_Runtime.Reset();
        ASSERT_EQ(S_OK, Settings(44100, 2, 16, 64000, c.vbr)) << m_Runtime.LogText();
        EXPECT_EQ(1u, m_Runtime.Calls(c.pszEnabled).size()) << m_Runtime.LogText();
        EXPECT_EQ(c.bQuality ? 1u : 0u,
                  m_Runtime.Calls("Vault.SetProperty _VBRQUALITY type=0 value=25 ").size())
            << m_Runtime.LogText();
        EXPECT_EQ(c.bQuality, !m_Runtime.Calls("Vault.SetProperty _VBRQUALITY").empty());

        m_Runtime.Reset();
        ASSERT_EQ(S_OK, m_Rig.Control->Run());
        ASSERT_EQ(S_OK, m_Rig.Send(Pattern(4096, 0), 0, 232199));
        std::vector<std::string> profiles = m_Runtime.Calls("Writer.SetProfile ");
        ASSERT_EQ(1u, profiles.size()) << m_Runtime.LogText();
        EXPECT_TRUE(Contains(profiles[0], c.pszProfile)) << profiles[0];
        EXPECT_EQ(c.bQuality, Contains(profiles[0], "_VBRQUALITY=25")) << profiles[0];
        ASSERT_EQ(S_OK, m_Rig.Control->Stop());
        ASSERT_EQ(S_OK, m_Rig.Audio->Finalize());
    }
}

TEST_F(WmaGraph, ReconnectionKeepsTheBitRateAndModeOfTheSettings) {
    // A connection hands the sink its format with "keep the rate you hold":
    // neither the first format at any rate nor constant rate. 64 kbit/s is the
    // codec's first format, so the rows ask for others.
    struct Case {
        LONG bitRate;
        LONG vbr;
        const char *pszStream;  // the stream added to the trial profile
        const char *pszVault;   // its VBR switch
        const char *pszProfile; // in the profile the writer opens with
    };
    const Case cases[] = {
        {128000, 0, "bitrate=128000", "Vault.SetProperty _VBRENABLED type=3 value=0",
         "bitrate=128000"},
        {96000, 1, "bitrate=128016", "Vault.SetProperty _VBRQUALITY type=0 value=50 ",
         "_VBRQUALITY=50"},
    };
    Wma();
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.bitRate << " bit/s, VBR mode " << c.vbr);
        ASSERT_EQ(S_OK, Connect(Wave(WAVE_FORMAT_PCM, 2, 44100, 16)));
        ASSERT_EQ(S_OK, Settings(44100, 2, 16, c.bitRate, c.vbr)) << m_Runtime.LogText();
        ASSERT_EQ(S_OK, m_Rig.Graph->Disconnect(m_Rig.Input));
        ASSERT_EQ(S_OK, m_Rig.Graph->Disconnect(&m_Rig.Source->Pin()));

        m_Runtime.Reset();
        ASSERT_EQ(S_OK, Connect(Wave(WAVE_FORMAT_PCM, 2, 44100, 16)));
        std::vector<std::string> streams = m_Runtime.Calls("Profile.AddStream ");
        ASSERT_EQ(1u, streams.size()) << m_Runtime.LogText();
        EXPECT_TRUE(Contains(streams[0], c.pszStream)) << streams[0];
        EXPECT_EQ(1u, m_Runtime.Calls(c.pszVault).size()) << m_Runtime.LogText();

        m_Runtime.Reset();
        ASSERT_EQ(S_OK, m_Rig.Control->Run());
        ASSERT_EQ(S_OK, m_Rig.Send(Pattern(4096, 0), 0, 232199));
        std::vector<std::string> profiles = m_Runtime.Calls("Writer.SetProfile ");
        ASSERT_EQ(1u, profiles.size()) << m_Runtime.LogText();
        EXPECT_TRUE(Contains(profiles[0], c.pszProfile)) << profiles[0];
        ASSERT_EQ(S_OK, m_Rig.Control->Stop());
        ASSERT_EQ(S_OK, m_Rig.Audio->Finalize());
        ASSERT_EQ(S_OK, m_Rig.Graph->Disconnect(m_Rig.Input));
        ASSERT_EQ(S_OK, m_Rig.Graph->Disconnect(&m_Rig.Source->Pin()));
    }
}

TEST_F(WmaGraph, WmaChosenAfterConnectionTakesTheConnectionFormat) {
    // Connected in WAV mode: no runtime call. Choosing WMA afterwards hands
    // the sink the connection's format as a connection would, so the file
    // gets a profile for it and a described PCM input.
    ASSERT_EQ(S_OK, Connect(Wave(WAVE_FORMAT_PCM, 2, 44100, 16)));
    EXPECT_TRUE(m_Runtime.Log().empty()) << m_Runtime.LogText();
    Wma();
    EXPECT_FALSE(m_Runtime.Calls("Profile.AddStream ").empty()) << m_Runtime.LogText();
    m_Runtime.Reset();
    ASSERT_EQ(S_OK, m_Rig.Control->Run());
    ASSERT_EQ(S_OK, m_Rig.Send(Pattern(4096, 0), 0, 232199));
    EXPECT_TRUE(m_Runtime.Calls("Writer.SetProfileByID").empty()) << m_Runtime.LogText();
    EXPECT_EQ(1u, m_Runtime.Calls("Writer.SetProfile ").size()) << m_Runtime.LogText();
    EXPECT_EQ(1u,
              m_Runtime.Calls("InputProps.SetMediaType input=0 major=audio sub=00000001").size())
        << m_Runtime.LogText();
    EXPECT_EQ(1u, m_Runtime.Calls("Writer.WriteSample").size()) << m_Runtime.LogText();
}

// A format the sink refuses leaves the previous choice in place, as a refused
// connection does; no format comes from a pin that is not connected.
TEST_F(WmaGraph, WmaChosenWhileConnectedWithARefusedFormatKeepsThePreviousChoice) {
    ASSERT_EQ(S_OK, Connect(Wave(0x55, 2, 44100, 0)));
    EXPECT_EQ(E_FAIL, m_Rig.Audio->SetOutputFormat(WRITERFORMAT_WMA));
    GUID format = GUID_NULL;
    EXPECT_EQ(S_OK, m_Rig.Audio->GetOutputFormat(&format));
    EXPECT_TRUE(IsEqualGUID(WRITERFORMAT_WAV, format));
}

// ---- A recording ---------------------------------------------------------------

TEST_F(WmaGraph, RecordingWritesAttributesTimedSamplesAndFinishes) {
    Wma();
    ASSERT_EQ(S_OK, m_pComments->SetComment("title", "Song"));
    ASSERT_EQ(S_OK, m_pComments->SetComment("artist", "Band"));
    ASSERT_EQ(S_OK, m_pComments->SetComment("mood", "calm"));
    ASSERT_EQ(S_OK, m_pComments->SetComment("album", ""));
    ASSERT_EQ(S_OK, Connect(Wave(WAVE_FORMAT_PCM, 2, 44100, 16)));
    m_Runtime.Reset();
    ASSERT_EQ(S_OK, m_Rig.Control->Run());
    EXPECT_TRUE(m_Runtime.Log().empty()) << "the output opens on the first sample";

    // Block sizes whose durations truncate differently: time = sum of the
    // truncated durations before each block.
    const size_t sizes[] = {4096, 4096, 4096, 17640, 1000, 4096};
    std::vector<std::vector<BYTE>> blocks;
    std::vector<unsigned long long> times;
    unsigned long long next = 0;
    REFERENCE_TIME start = 0;
    for (size_t i = 0; i < sizeof(sizes) / sizeof(sizes[0]); ++i) {
        blocks.push_back(Pattern(sizes[i], static_cast<int>(i)));
        times.push_back(next);
        next += static_cast<unsigned long long>(sizes[i]) * 10000000ull / kPcmRate;
        const REFERENCE_TIME stop =
            start + static_cast<REFERENCE_TIME>(sizes[i]) * 10000000 / kPcmRate;
        ASSERT_EQ(S_OK, m_Rig.Send(blocks.back(), start, stop)) << "block " << i;
        start = stop;
    }
    EXPECT_EQ(232199u, times[1]);
    EXPECT_EQ(464398u, times[2]);

    const std::vector<std::string> log = m_Runtime.Log();
    const size_t create = Find(log, "WMCreateWriter");
    const size_t begin = Find(log, "Writer.BeginWriting");
    ASSERT_NE(std::string::npos, create) << m_Runtime.LogText();
    ASSERT_NE(std::string::npos, begin) << m_Runtime.LogText();
    EXPECT_NE(std::string::npos, Find(log, "FileSink.Open ")) << m_Runtime.LogText();

    // The attributes in the store's order, the empty album skipped, all
    // before BeginWriting.
    const char *attributes[] = {
        "Header.SetAttribute stream=0 name=Title type=1 length=10 value=Song",
        "Header.SetAttribute stream=0 name=Author type=1 length=10 value=Band",
        "Header.SetAttribute stream=0 name=mood type=1 length=10 value=calm",
    };
    std::vector<std::string> headers = m_Runtime.Calls("Header.SetAttribute ");
    ASSERT_EQ(3u, headers.size()) << m_Runtime.LogText();
    size_t at = create;
    for (const char *pszExpected : attributes) {
        at = Find(log, "Header.SetAttribute ", at + 1);
        ASSERT_NE(std::string::npos, at);
        EXPECT_EQ(pszExpected, log[at]);
        EXPECT_LT(at, begin) << "attribute after BeginWriting";
    }

    // Every block in order, after BeginWriting; only the first flagged.
    std::vector<std::string> samples = m_Runtime.Calls("Writer.WriteSample ");
    ASSERT_EQ(blocks.size(), samples.size()) << m_Runtime.LogText();
    EXPECT_LT(begin, Find(log, "Writer.WriteSample "));
    for (size_t i = 0; i < blocks.size(); ++i) {
        char sz[128];
        std::snprintf(sz, sizeof(sz),
                      "Writer.WriteSample input=0 time=%llu flags=%d bytes=%u hash=", times[i],
                      i == 0 ? 2 : 0, static_cast<unsigned>(blocks[i].size()));
        EXPECT_EQ(std::string(sz) + Hash(blocks[i]), samples[i]) << "block " << i;
    }

    // The size is the scripted file sink's: its header plus the blocks.
    LONGLONG expectedSize = kScriptHeaderBytes;
    for (const std::vector<BYTE> &b : blocks)
        expectedSize += static_cast<LONGLONG>(b.size());
    EXPECT_EQ(expectedSize, Bytes());
    EXPECT_FALSE(m_Runtime.Calls("FileSink.GetFileSize").empty());

    // Stop leaves the file open; Finalize ends it.
    ASSERT_EQ(S_OK, m_Rig.Control->Stop());
    EXPECT_TRUE(m_Runtime.Calls("Writer.EndWriting").empty()) << "Stop must not end the file";
    EXPECT_EQ(expectedSize, Bytes());
    ASSERT_EQ(S_OK, m_Rig.Audio->Finalize());
    const std::vector<std::string> after = m_Runtime.Log();
    const size_t end = Find(after, "Writer.EndWriting");
    ASSERT_NE(std::string::npos, end) << m_Runtime.LogText();
    EXPECT_NE(std::string::npos, Find(after, "Writer.RemoveSink", end)) << m_Runtime.LogText();
    EXPECT_EQ(0, Bytes()) << "no file sink after the finish";
    EXPECT_EQ(0, m_Runtime.LiveObjects()) << "Finalize releases the runtime objects";

    // The file holds the scripted header and then the blocks unchanged.
    std::vector<BYTE> file;
    ASSERT_TRUE(CTempFile::Read(m_Path, &file));
    ASSERT_EQ(static_cast<size_t>(expectedSize), file.size());
    size_t offset = kScriptHeaderBytes;
    for (size_t i = 0; i < blocks.size(); ++i) {
        EXPECT_EQ(0, std::memcmp(file.data() + offset, blocks[i].data(), blocks[i].size()))
            << "block " << i;
        offset += blocks[i].size();
    }
}

TEST_F(WmaGraph, RefusedStartLeavesTheOutputPendingForTheNextSample) {
    Wma();
    ASSERT_EQ(S_OK, Connect(Wave(WAVE_FORMAT_PCM, 2, 44100, 16)));
    m_Runtime.Reset();
    m_Runtime.FailCall("Writer.BeginWriting", kScripted, 1);
    ASSERT_EQ(S_OK, m_Rig.Control->Run());

    // The refusal is the sample's answer, and nothing is written.
    EXPECT_EQ(kScripted, m_Rig.Send(Pattern(4096, 0), 0, 232199));
    std::vector<std::string> begins = m_Runtime.Calls("Writer.BeginWriting");
    ASSERT_EQ(1u, begins.size()) << m_Runtime.LogText();
    EXPECT_TRUE(Contains(begins[0], "FAILED 0x80045678")) << begins[0];
    EXPECT_TRUE(m_Runtime.Calls("Writer.WriteSample ").empty()) << m_Runtime.LogText();

    // The next sample opens the output again and is its first sample.
    const std::vector<BYTE> block = Pattern(4096, 1);
    ASSERT_EQ(S_OK, m_Rig.Send(block, 232199, 464398)) << m_Runtime.LogText();
    EXPECT_EQ(2u, m_Runtime.Calls("WMCreateWriter ").size()) << m_Runtime.LogText();
    begins = m_Runtime.Calls("Writer.BeginWriting");
    ASSERT_EQ(2u, begins.size()) << m_Runtime.LogText();
    EXPECT_FALSE(Contains(begins[1], "FAILED")) << begins[1];
    std::vector<std::string> samples = m_Runtime.Calls("Writer.WriteSample ");
    ASSERT_EQ(1u, samples.size()) << m_Runtime.LogText();
    EXPECT_EQ("Writer.WriteSample input=0 time=0 flags=2 bytes=4096 hash=" + Hash(block),
              samples[0]);
    EXPECT_EQ(kScriptHeaderBytes + 4096, Bytes());
}

// ---- File switch ---------------------------------------------------------------

// The runtime writes one file per BeginWriting .. EndWriting: a switch ends
// the writer of the current file, and a writer of its own begins the next
// file with the same attributes, its samples timed from zero again.
TEST_F(WmaGraph, SwitchEndsOneWriterAndBeginsTheNextFileWithAnother) {
    Wma();
    ASSERT_EQ(S_OK, m_pComments->SetComment("title", "Song"));
    ASSERT_EQ(S_OK, Connect(Wave(WAVE_FORMAT_PCM, 2, 44100, 16)));
    IKaAudioWriterFileSwitch *pSwitch = nullptr;
    ASSERT_EQ(S_OK, m_Rig.Writer->QueryInterface(IID_IKaAudioWriterFileSwitch,
                                                 reinterpret_cast<void **>(&pSwitch)));
    const std::wstring next = CTempFile::Path(L"wmagraph_next", L".wma");
    CTempFile::Remove(next);
    m_Runtime.Reset();
    ASSERT_EQ(S_OK, m_Rig.Control->Run());

    const std::vector<BYTE> a = Pattern(4096, 0), b = Pattern(4096, 1), c = Pattern(4096, 2);
    ASSERT_EQ(S_OK, m_Rig.Send(a, 0, 232199));
    DWORD cookie = 0;
    ASSERT_EQ(S_OK, pSwitch->SwitchToFile(next.c_str(), &cookie));
    ASSERT_EQ(S_OK, m_Rig.Send(b, 232199, 464398)) << m_Runtime.LogText();
    ASSERT_EQ(S_OK, m_Rig.Send(c, 464398, 696597)) << m_Runtime.LogText();

    const std::vector<std::string> log = m_Runtime.Log();
    const size_t end = Find(log, "Writer.EndWriting");
    ASSERT_NE(std::string::npos, end) << m_Runtime.LogText();
    EXPECT_FALSE(Contains(log[end], "FAILED")) << log[end];
    const size_t create = Find(log, "WMCreateWriter", end);
    const size_t title =
        Find(log, "Header.SetAttribute stream=0 name=Title type=1 length=10 value=Song", end);
    const size_t begin = Find(log, "Writer.BeginWriting", end);
    ASSERT_NE(std::string::npos, create) << m_Runtime.LogText();
    ASSERT_NE(std::string::npos, title)
        << "the next file lacks the comments: " << m_Runtime.LogText();
    ASSERT_NE(std::string::npos, begin) << m_Runtime.LogText();
    EXPECT_LT(create, title);
    EXPECT_LT(title, begin);
    std::vector<std::string> samples = m_Runtime.Calls("Writer.WriteSample ");
    ASSERT_EQ(3u, samples.size()) << m_Runtime.LogText();
    EXPECT_EQ("Writer.WriteSample input=0 time=0 flags=2 bytes=4096 hash=" + Hash(a), samples[0]);
    EXPECT_EQ("Writer.WriteSample input=0 time=0 flags=2 bytes=4096 hash=" + Hash(b), samples[1]);
    EXPECT_EQ("Writer.WriteSample input=0 time=232199 flags=0 bytes=4096 hash=" + Hash(c),
              samples[2]);
    EXPECT_LT(begin, Find(log, "Writer.WriteSample ", end));

    std::vector<CEventDrain::Event> finished =
        CEventDrain::DrainEvents(m_Rig.Events, EC_KAWRITER_FILE_FINISHED);
    ASSERT_EQ(1u, finished.size());
    EXPECT_EQ(S_OK, static_cast<HRESULT>(finished[0].param1));
    EXPECT_EQ(static_cast<LONG_PTR>(cookie), finished[0].param2);
    EXPECT_EQ(kScriptHeaderBytes + 8192, Bytes()) << "the size is the new file's";

    ASSERT_EQ(S_OK, m_Rig.Audio->Finalize());
    EXPECT_EQ(0, m_Runtime.LiveObjects()) << "both writers released";
    // Each file is the scripted header and its own blocks.
    const struct {
        const std::wstring *path;
        std::vector<const std::vector<BYTE> *> blocks;
    } files[] = {{&m_Path, {&a}}, {&next, {&b, &c}}};
    for (const auto &f : files) {
        std::vector<BYTE> bytes;
        ASSERT_TRUE(CTempFile::Read(*f.path, &bytes));
        std::vector<BYTE> expected(
            bytes.begin(), bytes.begin() + std::min<size_t>(bytes.size(), kScriptHeaderBytes));
        for (const std::vector<BYTE> *block : f.blocks)
            expected.insert(expected.end(), block->begin(), block->end());
        EXPECT_TRUE(expected == bytes) << "file of " << f.blocks.size() << " blocks";
    }
    pSwitch->Release();
    CTempFile::Remove(next);
}

} // namespace
