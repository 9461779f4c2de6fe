// Tests of CWmaFileWriter against the scripted runtime: opening with a
// dynamic or system profile, attributes, timed samples, close and size.
#include "CComEnvironment.h"
#include "CLockWaitWatch.h"
#include "CScriptedRuntime.h"
#include "CWavFixture.h"
#include "common/audio/CBaseCommonAudioComments.h"
#include "dsfilters/norvaudiowriter/wma/CWmaFileWriter.h"
#include "wmsdk/NorvWmsdk.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

const ::testing::Environment *const g_com = CComEnvironment::Register();

// A code that no other expectation uses, so an equal result must be the runtime's answer passed on
// unchanged.
const HRESULT kScripted = static_cast<HRESULT>(0x80045678);

WAVEFORMATEX Pcm(WORD channels, DWORD rate, WORD bits) {
    return CWavFixture::Format(rate, channels, bits);
}

bool Contains(const std::string &text, const std::string &part) {
    return text.find(part) != std::string::npos;
}

// A store that answers any list of entries, duplicates included, which the
// real store cannot hold.
class CStubComments : public IDSFCommonAudioComments {
public:
    // Key and value pairs in the order in which the sink will read them. A vector keeps equal keys
    // apart and in place.
    std::vector<std::pair<std::string, std::string>> m_Entries;
    // Index of the entry whose read fails. The default of -1 matches no entry.
    int m_nFailAt = -1;

    STDMETHODIMP QueryInterface(REFIID, void **ppv) override {
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return 2; }
    STDMETHODIMP_(ULONG) Release() override { return 1; }
    STDMETHODIMP SetComment(const char *, const char *) override { return E_NOTIMPL; }
    STDMETHODIMP GetComment(const char *, char *, DWORD) override { return E_NOTIMPL; }
    STDMETHODIMP Reserved1(DWORD, DWORD) override { return E_NOTIMPL; }
    STDMETHODIMP Reserved2(DWORD, DWORD, DWORD) override { return E_NOTIMPL; }
    STDMETHODIMP ClearComments() override { return E_NOTIMPL; }
    STDMETHODIMP GetCommentCount(DWORD *pCount) override {
        *pCount = static_cast<DWORD>(m_Entries.size());
        return S_OK;
    }
    STDMETHODIMP GetCommentAt(DWORD index, char *pszKey, DWORD cbKey, char *pszValue,
                              DWORD cbValue) override {
        if (static_cast<int>(index) == m_nFailAt || index >= m_Entries.size())
            return E_INVALIDARG;
        lstrcpynA(pszKey, m_Entries[index].first.c_str(), static_cast<int>(cbKey));
        lstrcpynA(pszValue, m_Entries[index].second.c_str(), static_cast<int>(cbValue));
        return S_OK;
    }
};

// The real store with a reference count of its own, as the filter gives it.
class CCountedComments : public CBaseCommonAudioComments {
public:
    STDMETHODIMP QueryInterface(REFIID riid, void **ppv) override {
        if (ppv == nullptr)
            return E_POINTER;
        *ppv = nullptr;
        if (riid == IID_IUnknown) {
            *ppv = static_cast<IUnknown *>(this);
            AddRef();
            return S_OK;
        }
        return E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override {
        return static_cast<ULONG>(InterlockedIncrement(&m_cRef));
    }
    STDMETHODIMP_(ULONG) Release() override {
        LONG c = InterlockedDecrement(&m_cRef);
        if (c == 0)
            delete this;
        return static_cast<ULONG>(c);
    }

private:
    // The creator holds the first reference. A test whose last Release answers 0 has thereby shown
    // that the sink gave back every reference it took.
    LONG m_cRef = 1;
};

class WmaWriterTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_Runtime.Loaded()) << "the scripted wmvcore.dll must sit beside the test";
        m_Runtime.Reset();
        WCHAR szTemp[MAX_PATH];
        GetTempPathW(MAX_PATH, szTemp);
        m_Path =
            std::wstring(szTemp) + L"wma_writer_test_" + std::to_wstring(GetCurrentProcessId());
        m_File = m_Path + L"_a.wma";
        m_File2 = m_Path + L"_b.wma";
    }
    void TearDown() override {
        m_pSink.reset();
        EXPECT_EQ(0, m_Runtime.LiveObjects()) << m_Runtime.LogText();
        DeleteFileW(m_File.c_str());
        DeleteFileW(m_File2.c_str());
    }
    CWmaFileWriter &Sink(IDSFCommonAudioComments *pComments = nullptr) {
        if (!m_pSink)
            m_pSink.reset(new CWmaFileWriter(pComments));
        return *m_pSink;
    }
    // A sink with a PCM 44.1k/2/16 format, opened and writing.
    void StartPcm(IDSFCommonAudioComments *pComments = nullptr) {
        const WAVEFORMATEX wfx = Pcm(2, 44100, 16);
        ASSERT_EQ(S_OK, Sink(pComments).SetInputFormat(&wfx, 96000, 3));
        ASSERT_EQ(S_OK, Sink().Open(m_File.c_str(), GENERIC_WRITE));
        ASSERT_EQ(S_OK, Sink().StartWriting());
    }
    std::vector<std::string> Samples() const { return m_Runtime.Calls("Writer.WriteSample "); }
    std::string FileBytes(const std::wstring &path) const {
        HANDLE h = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                               nullptr, OPEN_EXISTING, 0, nullptr);
        if (h == INVALID_HANDLE_VALUE)
            return "(missing)";
        std::string bytes(1 << 20, '\0');
        DWORD cb = 0;
        ReadFile(h, &bytes[0], static_cast<DWORD>(bytes.size()), &cb, nullptr);
        CloseHandle(h);
        bytes.resize(cb);
        return bytes;
    }

    CScriptedRuntime m_Runtime;
    std::unique_ptr<CWmaFileWriter> m_pSink;
    std::wstring m_Path, m_File, m_File2;
};

TEST_F(WmaWriterTest, TimesFollowTheBytesTruncatedPerBlock) {
    StartPcm();
    std::string written;
    const ULONG sizes[] = {4096, 4096, 17640, 17640, 1};
    for (ULONG cb : sizes) {
        std::string block(cb, '\0');
        for (ULONG i = 0; i < cb; ++i)
            block[i] = static_cast<char>((written.size() + i) * 7);
        EXPECT_EQ(static_cast<LONG>(cb), Sink().Write(block.data(), cb));
        written += block;
    }
    // 4096 bytes at 176400 B/s are 232199.5 units, truncated on each block.
    const char *expected[] = {"time=0 flags=2 bytes=4096", "time=232199 flags=0 bytes=4096",
                              "time=464398 flags=0 bytes=17640", "time=1464398 flags=0 bytes=17640",
                              "time=2464398 flags=0 bytes=1"};
    std::vector<std::string> samples = Samples();
    ASSERT_EQ(5u, samples.size()) << m_Runtime.LogText();
    for (size_t i = 0; i < samples.size(); ++i)
        EXPECT_TRUE(Contains(samples[i], std::string("input=0 ") + expected[i])) << samples[i];

    EXPECT_EQ(static_cast<LONGLONG>(kScriptHeaderBytes + written.size()), Sink().GetSize64());
    Sink().Close();
    EXPECT_EQ(-1, Sink().GetSize64());
    // The scripted sink stores the blocks unencoded after its header.
    EXPECT_EQ(written, FileBytes(m_File).substr(kScriptHeaderBytes));
    std::vector<std::string> tail = m_Runtime.Log();
    ASSERT_GE(tail.size(), 3u);
    EXPECT_EQ(0u, tail[tail.size() - 3].find("Writer.EndWriting"));
    EXPECT_EQ(0u, tail[tail.size() - 1].find("Writer.RemoveSink"));
}

TEST_F(WmaWriterTest, DiscontinuityIsSpentOnceWriteSampleWasCalled) {
    StartPcm();
    BYTE block[400] = {};
    // A failure before WriteSample keeps the flag for the next block...
    m_Runtime.FailCall("Writer.AllocateSample", kScripted, 1);
    EXPECT_EQ(kScripted, Sink().Write(block, sizeof(block)));
    // ...a failing WriteSample spends it and leaves the time where it was.
    m_Runtime.FailCall("Writer.WriteSample", kScripted, 1);
    EXPECT_EQ(kScripted, Sink().Write(block, sizeof(block)));
    EXPECT_EQ(static_cast<LONG>(sizeof(block)), Sink().Write(block, sizeof(block)));
    std::vector<std::string> samples = Samples();
    ASSERT_EQ(2u, samples.size());
    EXPECT_TRUE(Contains(samples[0], "time=0 flags=2 bytes=400")) << samples[0];
    EXPECT_TRUE(Contains(samples[1], "time=0 flags=0 bytes=400")) << samples[1];

    // Each StartWriting after a new Open marks the next block again.
    ASSERT_EQ(S_OK, Sink().Open(m_File2.c_str(), GENERIC_WRITE));
    ASSERT_EQ(S_OK, Sink().StartWriting());
    EXPECT_EQ(static_cast<LONG>(sizeof(block)), Sink().Write(block, sizeof(block)));
    EXPECT_TRUE(Contains(Samples().back(), "time=0 flags=2")) << Samples().back();
}

TEST_F(WmaWriterTest, BufferFailuresAreAnswered) {
    const char *names[] = {"Writer.AllocateSample", "Buffer.GetBuffer", "Buffer.SetLength",
                           "Buffer.GetLength", "Writer.WriteSample"};
    for (const char *pszName : names) {
        m_Runtime.Reset();
        m_pSink.reset();
        StartPcm();
        m_Runtime.FailCall(pszName, kScripted, 1);
        BYTE block[16] = {};
        EXPECT_EQ(kScripted, Sink().Write(block, sizeof(block))) << pszName;
        Sink().Close();
        EXPECT_EQ(0, m_Runtime.LiveObjects()) << pszName;
    }
}

TEST_F(WmaWriterTest, WriteNeedsOpenAndStart) {
    BYTE block[8] = {};
    EXPECT_EQ(E_POINTER, Sink().Write(block, sizeof(block)));
    EXPECT_EQ(E_POINTER, Sink().StartWriting());
    const WAVEFORMATEX wfx = Pcm(2, 44100, 16);
    ASSERT_EQ(S_OK, Sink().SetInputFormat(&wfx, 96000, 3));
    ASSERT_EQ(S_OK, Sink().Open(m_File.c_str(), GENERIC_WRITE));
    EXPECT_EQ(E_FAIL, Sink().Write(block, sizeof(block)));
    EXPECT_EQ(E_FAIL, Sink().Write(block, 0));
    m_Runtime.FailCall("Writer.BeginWriting", kScripted, 1);
    EXPECT_EQ(kScripted, Sink().StartWriting());
    EXPECT_EQ(E_FAIL, Sink().Write(block, sizeof(block)));
    ASSERT_EQ(S_OK, Sink().StartWriting());
    EXPECT_EQ(0, Sink().Write(block, 0));
    EXPECT_TRUE(Samples().empty());
    EXPECT_TRUE(m_Runtime.Calls("Writer.AllocateSample").empty());
}

// Without a stored format the writer can be set up (the default system
// profile, raw input), but it does not begin: the bytes would be taken for a
// format nobody named. 0xC00D0BB8 is the runtime's "input format is invalid".
TEST_F(WmaWriterTest, NoStoredFormatOpensButRefusesToBegin) {
    ASSERT_EQ(S_OK, Sink().Open(m_File.c_str(), GENERIC_WRITE));
    EXPECT_EQ(1u, m_Runtime.Calls("Writer.SetProfileByID V80_96StereoAudio").size())
        << m_Runtime.LogText();
    EXPECT_EQ(1u, m_Runtime.Calls("Writer.SetInputProps 0 null").size());
    EXPECT_EQ(static_cast<HRESULT>(0xC00D0BB8), Sink().StartWriting());
    EXPECT_TRUE(m_Runtime.Calls("Writer.BeginWriting").empty()) << m_Runtime.LogText();
    BYTE block[100] = {};
    EXPECT_EQ(E_FAIL, Sink().Write(block, sizeof(block)));
    EXPECT_TRUE(Samples().empty());
    Sink().Close();
}

TEST_F(WmaWriterTest, PcmInputIsDescribedToTheWriter) {
    StartPcm();
    std::vector<std::string> profiles = m_Runtime.Calls("Writer.SetProfile ");
    ASSERT_EQ(1u, profiles.size());
    EXPECT_TRUE(Contains(profiles[0], "name=DinamicAudioProfile")) << profiles[0];
    EXPECT_TRUE(Contains(profiles[0], "_VBRQUALITY=50")) << profiles[0];
    std::vector<std::string> inputs = m_Runtime.Calls("InputProps.SetMediaType ");
    ASSERT_EQ(1u, inputs.size());
    EXPECT_EQ(
        "InputProps.SetMediaType input=0 major=audio sub=00000001 fixed=1 temporal=0 sample=4 "
        "ftype=wfx unk=0 cbFormat=18 tag=1 ch=2 rate=44100 avg=176400 align=4 bits=16 cbSize=0",
        inputs[0]);
    EXPECT_EQ(1u, m_Runtime.Calls("Writer.SetInputProps 0 props").size());
}

TEST_F(WmaWriterTest, FirstAudioInputIsConfigured) {
    m_Runtime.SetWriterInputs(3, 1);
    StartPcm();
    EXPECT_EQ(2u, m_Runtime.Calls("Writer.GetInputProps ").size());
    EXPECT_EQ(1u, m_Runtime.Calls("Writer.SetInputProps 1 props").size());
    BYTE block[4] = {};
    EXPECT_EQ(4, Sink().Write(block, sizeof(block)));
    EXPECT_TRUE(Contains(Samples()[0], "input=1 ")) << Samples()[0];

    m_pSink.reset();
    m_Runtime.Reset();
    m_Runtime.SetWriterInputs(2, -1);
    EXPECT_EQ(E_FAIL, Sink().Open(m_File.c_str(), GENERIC_WRITE));
    EXPECT_EQ(E_POINTER, Sink().StartWriting()) << "a failed Open leaves the sink closed";
    EXPECT_EQ(0, m_Runtime.LiveObjects());
}

TEST_F(WmaWriterTest, FailingGeneratorFallsBackToTheSystemProfileByBitRate) {
    struct Case {
        DWORD bitRate;
        const char *pszProfile;
        DWORD newBitRate;
    } cases[] = {{32000, "V80_32StereoAudio", 32000},  {32001, "V80_48StereoAudio", 48000},
                 {48000, "V80_48StereoAudio", 48000},  {50000, "V80_64StereoAudio", 64000},
                 {64000, "V80_64StereoAudio", 64000},  {96000, "V80_96StereoAudio", 96000},
                 {96001, "V80_128StereoAudio", 128000}};
    const WAVEFORMATEX wfx = Pcm(2, 44100, 16);
    for (const Case &c : cases) {
        m_pSink.reset();
        m_Runtime.Reset();
        m_Runtime.ClearCodecs();
        int codec = m_Runtime.AddCodec();
        m_Runtime.AddFormat(codec, 2, 44100, 16, c.bitRate);
        ASSERT_EQ(S_OK, Sink().SetInputFormat(&wfx, static_cast<LONG>(c.bitRate), 0));
        // The codec goes away: the generator fails at Open.
        m_Runtime.ClearCodecs();
        ASSERT_EQ(S_OK, Sink().Open(m_File.c_str(), GENERIC_WRITE)) << c.bitRate;
        EXPECT_EQ(1u, m_Runtime.Calls(std::string("Writer.SetProfileByID ") + c.pszProfile).size())
            << c.bitRate << "\n"
            << m_Runtime.LogText();
        EXPECT_EQ(1u, m_Runtime.Calls("Writer.SetInputProps 0 props").size());
        Sink().Close();
        // The held bit rate is now the profile's: a later trial asks for it.
        codec = m_Runtime.AddCodec();
        m_Runtime.AddFormat(codec, 2, 44100, 16, c.newBitRate);
        ASSERT_EQ(S_OK, Sink().SetInputFormat(&wfx, -1, 0)) << c.bitRate;
        EXPECT_EQ("Stream.SetBitrate " + std::to_string(c.newBitRate),
                  m_Runtime.Calls("Stream.SetBitrate ").back());
    }
}

TEST_F(WmaWriterTest, RuntimeFailuresInOpenAreAnsweredAndReleased) {
    const char *names[] = {"WMCreateWriter",         "Writer.QI.IWMWriterAdvanced",
                           "WMCreateWriterFileSink", "FileSink.Open",
                           "Writer.AddSink",         "Writer.SetProfile",
                           "Writer.GetInputCount",   "Writer.GetInputProps",
                           "InputProps.GetType",     "InputProps.SetMediaType",
                           "Writer.SetInputProps"};
    const WAVEFORMATEX wfx = Pcm(2, 44100, 16);
    for (const char *pszName : names) {
        m_pSink.reset();
        m_Runtime.Reset();
        ASSERT_EQ(S_OK, Sink().SetInputFormat(&wfx, 96000, 3));
        m_Runtime.FailCall(pszName, kScripted);
        EXPECT_EQ(kScripted, Sink().Open(m_File.c_str(), GENERIC_WRITE)) << pszName;
        EXPECT_EQ(0, m_Runtime.LiveObjects()) << pszName;
        EXPECT_EQ(-1, Sink().GetSize64()) << pszName;
    }
    // The system profile's own failure is answered too.
    m_pSink.reset();
    m_Runtime.Reset();
    m_Runtime.FailCall("Writer.SetProfileByID", kScripted);
    EXPECT_EQ(kScripted, Sink().Open(m_File.c_str(), GENERIC_WRITE));
    EXPECT_EQ(E_POINTER, Sink().Open(nullptr, GENERIC_WRITE));
}

TEST_F(WmaWriterTest, OpenOnAnOpenSinkFinishesThePreviousFile) {
    StartPcm();
    BYTE block[64] = {1, 2, 3};
    EXPECT_EQ(64, Sink().Write(block, sizeof(block)));
    ASSERT_EQ(S_OK, Sink().Open(m_File2.c_str(), GENERIC_WRITE));
    std::vector<std::string> log = m_Runtime.Log();
    size_t end = log.size(), remove = log.size(), secondCreate = log.size();
    int creates = 0;
    for (size_t i = 0; i < log.size(); ++i) {
        if (log[i] == "Writer.EndWriting")
            end = i;
        if (log[i] == "Writer.RemoveSink")
            remove = i;
        if (log[i].compare(0, 14, "WMCreateWriter") == 0 &&
            log[i].compare(0, 22, "WMCreateWriterFileSink") != 0 && ++creates == 2)
            secondCreate = i;
    }
    EXPECT_LT(end, remove);
    EXPECT_LT(remove, secondCreate) << m_Runtime.LogText();
    EXPECT_EQ(kScriptHeaderBytes + 64, FileBytes(m_File).size());
    EXPECT_EQ(E_FAIL, Sink().Write(block, sizeof(block))) << "the new file is not started yet";
}

TEST_F(WmaWriterTest, CloseReleasesEvenWhenEndWritingFails) {
    StartPcm();
    m_Runtime.FailCall("Writer.EndWriting", kScripted);
    Sink().Close();
    EXPECT_TRUE(m_Runtime.Calls("Writer.RemoveSink").empty());
    EXPECT_EQ(0, m_Runtime.LiveObjects());
    BYTE block[4] = {};
    EXPECT_EQ(E_POINTER, Sink().Write(block, sizeof(block)));
    Sink().Close();
}

TEST_F(WmaWriterTest, SizeAnswersMinusOneTwoThree) {
    EXPECT_EQ(-1, Sink().GetSize64());
    StartPcm();
    EXPECT_EQ(static_cast<LONGLONG>(kScriptHeaderBytes), Sink().GetSize64());
    m_Runtime.FailCall("FileSink.QI.IWMWriterFileSink2", E_NOINTERFACE, 1);
    EXPECT_EQ(-2, Sink().GetSize64());
    m_Runtime.FailCall("FileSink.GetFileSize", kScripted, 1);
    EXPECT_EQ(-3, Sink().GetSize64());
    EXPECT_EQ(-1, Sink().GetSize());
    EXPECT_EQ(-1, Sink().Seek(0, 0));
    EXPECT_EQ(-1, Sink().Seek64(0, 0));
    EXPECT_EQ(-1, Sink().GetSectorCount());
    EXPECT_EQ(nullptr, Sink().GetFileNameA());
    EXPECT_EQ(0u, Sink().GetAccess());
    EXPECT_EQ(E_NOTIMPL, Sink().OpenA("x.wma", GENERIC_WRITE));
}

TEST_F(WmaWriterTest, SetInputFormatWhileOpenOnlyCompares) {
    StartPcm();
    const size_t profilesBefore = m_Runtime.Calls("ProfileManager.CreateEmptyProfile").size();
    WAVEFORMATEX same = Pcm(2, 44100, 16);
    EXPECT_EQ(S_FALSE, Sink().SetInputFormat(&same, 32000, 0));
    WAVEFORMATEX other = Pcm(1, 44100, 16);
    EXPECT_EQ(E_FAIL, Sink().SetInputFormat(&other, -1, 0));
    EXPECT_EQ(profilesBefore, m_Runtime.Calls("ProfileManager.CreateEmptyProfile").size());

    // A short block: cbSize lies past 16 bytes and is not read.
    WAVEFORMATEX shortBlock = same;
    shortBlock.cbSize = 0xBEEF;
    EXPECT_EQ(S_FALSE, Sink().SetInputFormat(&shortBlock, 16, -1, 0));
    EXPECT_EQ(E_FAIL, Sink().SetInputFormat(&shortBlock, -1, 0));

    // Nothing changed: the next file still uses 96 kbit/s, mode 3.
    Sink().Close();
    m_Runtime.Reset();
    ASSERT_EQ(S_OK, Sink().Open(m_File2.c_str(), GENERIC_WRITE));
    EXPECT_EQ(1u, m_Runtime.Calls("Vault.SetProperty _VBRQUALITY type=0 value=50").size());
    EXPECT_EQ(1u,
              m_Runtime.Calls("InputProps.SetMediaType input=0 major=audio sub=00000001").size());
}

TEST_F(WmaWriterTest, SetInputFormatStoresOnlyWhatTheTrialAccepts) {
    WAVEFORMATEX wfx = Pcm(2, 44100, 16);
    EXPECT_EQ(E_POINTER, Sink().SetInputFormat(nullptr, 96000, 3));
    WAVEFORMATEX adpcm = wfx;
    adpcm.wFormatTag = 2;
    EXPECT_EQ(E_FAIL, Sink().SetInputFormat(&adpcm, 96000, 3));
    EXPECT_EQ(E_FAIL, Sink().SetInputFormat(&wfx, 0, 3, 0)) << "an empty block holds no tag";
    EXPECT_TRUE(m_Runtime.Calls("ProfileManager.").empty());

    // A trial the generator refuses stores nothing.
    WAVEFORMATEX mono = Pcm(1, 22050, 16);
    EXPECT_EQ(E_FAIL, Sink().SetInputFormat(&mono, 96000, 3));
    ASSERT_EQ(S_OK, Sink().Open(m_File.c_str(), GENERIC_WRITE));
    EXPECT_EQ(1u, m_Runtime.Calls("Writer.SetInputProps 0 null").size())
        << "still no stored format";
    Sink().Close();

    // -1 keeps rate and mode: 128000 in mode 0 from before.
    ASSERT_EQ(S_OK, Sink().SetInputFormat(&wfx, 128000, 0));
    m_Runtime.Reset();
    ASSERT_EQ(S_OK, Sink().SetInputFormat(&wfx, -1, 3));
    EXPECT_EQ("Stream.SetBitrate 128000", m_Runtime.Calls("Stream.SetBitrate ").back());
    EXPECT_EQ(1u, m_Runtime.Calls("Vault.SetProperty _VBRENABLED type=3 value=0").size());
}

TEST_F(WmaWriterTest, G726InputGoesToTheStreamAsItIs) {
    WAVEFORMATEX wfx = {};
    wfx.wFormatTag = 0x0045;
    wfx.nChannels = 1;
    wfx.nSamplesPerSec = 8000;
    wfx.nAvgBytesPerSec = 4000;
    wfx.nBlockAlign = 1;
    wfx.wBitsPerSample = 4;
    ASSERT_EQ(S_OK, Sink().SetInputFormat(&wfx, 96000, 3));
    ASSERT_EQ(S_OK, Sink().Open(m_File.c_str(), GENERIC_WRITE));
    // Built twice: the trial of SetInputFormat and the profile of Open.
    EXPECT_EQ(2u, m_Runtime.Calls("Profile.SetName G726AudioProfile").size());
    EXPECT_EQ(1u, m_Runtime.Calls("Writer.SetInputProps 0 null").size());
    ASSERT_EQ(S_OK, Sink().StartWriting());
    BYTE block[400] = {};
    EXPECT_EQ(400, Sink().Write(block, sizeof(block)));
    EXPECT_EQ(400, Sink().Write(block, sizeof(block)));
    EXPECT_TRUE(Contains(Samples()[1], "time=1000000 ")) << Samples()[1];
}

TEST_F(WmaWriterTest, CommentsBecomeHeaderAttributes) {
    CStubComments comments;
    comments.m_Entries = {{"title", "Song"}, {"artist", "Band"},  {"album", "Record"},
                          {"year", "1999"},  {"comment", "Fine"}, {"track", "7"},
                          {"genre", "Rock"}, {"mood", "calm"},    {"Title", "Capital"},
                          {"empty", ""},     {"title", "Again"},  {"Artist", "Other"},
                          {"lost", "unread"}};
    comments.m_nFailAt = 12;
    StartPcm(&comments);
    const char *expected[] = {
        "stream=0 name=Title type=1 length=10 value=Song",
        "stream=0 name=Author type=1 length=10 value=Band",
        "stream=0 name=WM/AlbumTitle type=1 length=14 value=Record",
        "stream=0 name=WM/Year type=1 length=10 value=1999",
        "stream=0 name=Description type=1 length=10 value=Fine",
        "stream=0 name=WM/TrackNumber type=1 length=4 value=7",
        "stream=0 name=WM/Genre type=1 length=10 value=Rock",
        "stream=0 name=mood type=1 length=10 value=calm",
        "stream=0 name=Title type=1 length=16 value=Capital",
        "stream=0 name=Title type=1 length=12 value=Again",
        "stream=0 name=Artist type=1 length=12 value=Other",
    };
    std::vector<std::string> attributes = m_Runtime.Calls("Header.SetAttribute ");
    ASSERT_EQ(sizeof(expected) / sizeof(expected[0]), attributes.size()) << m_Runtime.LogText();
    for (size_t i = 0; i < attributes.size(); ++i)
        EXPECT_EQ(std::string("Header.SetAttribute ") + expected[i], attributes[i]);
    // Attributes precede BeginWriting.
    EXPECT_EQ("Writer.BeginWriting",
              m_Runtime.Calls("Writer.")[m_Runtime.Calls("Writer.").size() - 1]);
}

TEST_F(WmaWriterTest, LongKeysAndValuesAreCutToTheReadBuffers) {
    // The sink reads 79 bytes of a key and 159 of a value, and both fit
    // their wide buffers whole.
    std::string key, value;
    for (int i = 0; i < 100; ++i)
        key += static_cast<char>('a' + i % 26);
    for (int i = 0; i < 200; ++i)
        value += static_cast<char>('0' + i % 10);
    CCountedComments *pComments = new CCountedComments();
    ASSERT_EQ(S_OK, pComments->SetComment(key.c_str(), value.c_str()));
    StartPcm(pComments);
    std::vector<std::string> attributes = m_Runtime.Calls("Header.SetAttribute ");
    ASSERT_EQ(1u, attributes.size()) << m_Runtime.LogText();
    EXPECT_EQ("Header.SetAttribute stream=0 name=" + key.substr(0, 79) +
                  " type=1 length=320 value=" + value.substr(0, 159),
              attributes[0]);
    m_pSink.reset();
    EXPECT_EQ(0u, pComments->Release());
}

TEST_F(WmaWriterTest, AttributesAreConvertedInTheFileFunctionsCodePage) {
    // 0xE9 differs between the ANSI and the OEM code page of most systems.
    const char szValue[] = "\xE9t\xE9";
    WCHAR szAnsi[8] = {}, szOem[8] = {};
    MultiByteToWideChar(GetACP(), 0, szValue, -1, szAnsi, 8);
    MultiByteToWideChar(GetOEMCP(), 0, szValue, -1, szOem, 8);
    if (lstrcmpW(szAnsi, szOem) == 0)
        GTEST_SKIP() << "ANSI and OEM code pages agree here";
    auto utf8 = [](const WCHAR *psz) {
        char sz[32] = {};
        WideCharToMultiByte(CP_UTF8, 0, psz, -1, sz, sizeof(sz), nullptr, nullptr);
        return std::string(sz);
    };
    CCountedComments *pComments = new CCountedComments();
    ASSERT_EQ(S_OK, pComments->SetComment("comment", szValue));
    StartPcm(pComments);
    Sink().Close();
    SetFileApisToOEM();
    ASSERT_EQ(S_OK, Sink().Open(m_File2.c_str(), GENERIC_WRITE));
    ASSERT_EQ(S_OK, Sink().StartWriting());
    SetFileApisToANSI();
    std::vector<std::string> attributes = m_Runtime.Calls("Header.SetAttribute ");
    ASSERT_EQ(2u, attributes.size());
    EXPECT_EQ("Header.SetAttribute stream=0 name=Description type=1 length=8 value=" + utf8(szAnsi),
              attributes[0]);
    EXPECT_EQ("Header.SetAttribute stream=0 name=Description type=1 length=8 value=" + utf8(szOem),
              attributes[1]);
    m_pSink.reset();
    EXPECT_EQ(0u, pComments->Release());
}

TEST_F(WmaWriterTest, MissingHeaderInfoStillBeginsWriting) {
    CStubComments comments;
    comments.m_Entries = {{"title", "Song"}};
    m_Runtime.FailCall("Writer.QI.IWMHeaderInfo3", E_NOINTERFACE);
    StartPcm(&comments);
    EXPECT_TRUE(m_Runtime.Calls("Header.").empty());
    EXPECT_EQ(1u, m_Runtime.Calls("Writer.BeginWriting").size());
}

// A store whose first read blocks until released, so a StartWriting on
// another thread stays inside the sink's lock for as long as a test needs.
class CBlockingComments final : public CStubComments {
public:
    CBlockingComments()
        : m_hEntered(CreateEventW(nullptr, TRUE, FALSE, nullptr)),
          m_hRelease(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {
        m_Entries = {{"title", "Song"}};
    }
    ~CBlockingComments() {
        CloseHandle(m_hEntered);
        CloseHandle(m_hRelease);
    }
    STDMETHODIMP GetCommentAt(DWORD index, char *pszKey, DWORD cbKey, char *pszValue,
                              DWORD cbValue) override {
        SetEvent(m_hEntered);
        WaitForSingleObject(m_hRelease, INFINITE);
        return CStubComments::GetCommentAt(index, pszKey, cbKey, pszValue, cbValue);
    }
    HANDLE m_hEntered;
    HANDLE m_hRelease;
};

// One call to make on another thread. It stores pointers only, so the sink and the file name must
// outlive the thread; the test waits for its threads before it destroys the sink.
struct SinkCall {
    CWmaFileWriter *pSink;
    void (*pfnCall)(CWmaFileWriter &, const std::wstring &);
    const std::wstring *pFile;
};

DWORD WINAPI RunSinkCall(void *pv) {
    const SinkCall *pCall = static_cast<const SinkCall *>(pv);
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    pCall->pfnCall(*pCall->pSink, *pCall->pFile);
    CoUninitialize();
    return 0;
}

TEST_F(WmaWriterTest, OperationsWaitForAnOperationInProgress) {
    static const WAVEFORMATEX s_Format = Pcm(2, 44100, 16);
    static BYTE s_Block[16] = {};
    const struct {
        const char *pszName;
        void (*pfnCall)(CWmaFileWriter &, const std::wstring &);
    } cases[] = {
        {"Write",
         [](CWmaFileWriter &sink, const std::wstring &) { sink.Write(s_Block, sizeof(s_Block)); }},
        {"GetSize64", [](CWmaFileWriter &sink, const std::wstring &) { sink.GetSize64(); }},
        {"SetInputFormat",
         [](CWmaFileWriter &sink, const std::wstring &) { sink.SetInputFormat(&s_Format, -1, 0); }},
        {"Close", [](CWmaFileWriter &sink, const std::wstring &) { sink.Close(); }},
        {"Open", [](CWmaFileWriter &sink,
                    const std::wstring &file) { sink.Open(file.c_str(), GENERIC_WRITE); }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.pszName);
        m_pSink.reset();
        m_Runtime.Reset();
        CBlockingComments *pComments = new CBlockingComments();
        ASSERT_EQ(S_OK, Sink(pComments).SetInputFormat(&s_Format, 96000, 3));
        ASSERT_EQ(S_OK, Sink().Open(m_File.c_str(), GENERIC_WRITE));

        SinkCall start = {m_pSink.get(),
                          [](CWmaFileWriter &sink, const std::wstring &) { sink.StartWriting(); },
                          &m_File};
        HANDLE hStart = CreateThread(nullptr, 0, RunSinkCall, &start, 0, nullptr);
        ASSERT_NE(nullptr, hStart);
        ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(pComments->m_hEntered, 10000));
        // The other call runs where the watch sees it come to the sink's
        // lock while StartWriting holds it.
        SinkCall other = {m_pSink.get(), c.pfnCall, &m_File2};
        CLockWaitWatch watch(GetModuleHandleW(nullptr));
        ASSERT_TRUE(watch.Ok());
        ASSERT_TRUE(watch.Start([&other] { RunSinkCall(&other); }));
        if (watch.First() != CLockWaitWatch::Waited) {
            // Released now, StartWriting would go on with a sink changed under
            // it; it stays blocked (with its sink and store) until the process ends.
            m_pSink.release();
            FAIL() << "ran while StartWriting held the sink";
        }
        SetEvent(pComments->m_hRelease);
        EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(hStart, 10000));
        EXPECT_TRUE(watch.Join(10000));
        CloseHandle(hStart);
        m_pSink.reset();
        delete pComments;
        EXPECT_EQ(0, m_Runtime.LiveObjects());
    }
}

} // namespace
