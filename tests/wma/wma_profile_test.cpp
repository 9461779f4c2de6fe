// Tests of CWmfProfileGenerator against the scripted runtime: the codec
// search, the VBR and quality tables, the G.726 profile and failure paths.
#include "CComEnvironment.h"
#include "CScriptedRuntime.h"
#include "CWavFixture.h"
#include "dsfilters/norvaudiowriter/wma/CWmfProfileGenerator.h"
#include "wmsdk/NorvWmsdk.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

const ::testing::Environment *const g_com = CComEnvironment::Register();

WAVEFORMATEX Pcm(WORD channels, DWORD rate, WORD bits) {
    return CWavFixture::Format(rate, channels, bits);
}

bool Contains(const std::string &text, const std::string &part) {
    return text.find(part) != std::string::npos;
}

class ProfileGeneratorTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_Runtime.Loaded()) << "the scripted wmvcore.dll must sit beside the test";
        m_Runtime.Reset();
    }
    void TearDown() override { EXPECT_EQ(0, m_Runtime.LiveObjects()) << m_Runtime.LogText(); }
    // Runs CreateProfile; on success checks that the last Release of the
    // profile answers zero.
    HRESULT Create(const WAVEFORMATEX &wfx, LONG *pBitRate, LONG vbrMode) {
        IWMProfile *pProfile = reinterpret_cast<IWMProfile *>(&m_Sentinel);
        HRESULT hr = m_Generator.CreateProfile(&wfx, &pProfile, pBitRate, vbrMode);
        if (SUCCEEDED(hr)) {
            EXPECT_NE(reinterpret_cast<IWMProfile *>(&m_Sentinel), pProfile);
            EXPECT_EQ(0u, pProfile->Release());
        } else {
            EXPECT_EQ(reinterpret_cast<IWMProfile *>(&m_Sentinel), pProfile)
                << "nothing may be stored on failure";
        }
        return hr;
    }
    // The bit rate the new stream was given.
    std::string StreamBitRate() const {
        std::vector<std::string> calls = m_Runtime.Calls("Stream.SetBitrate ");
        return calls.empty() ? std::string("none") : calls.back().substr(18);
    }
    // The single-codec table with formats of the given bit rates (44.1k/2/16).
    void OneCodec(const std::vector<DWORD> &bitRates) const {
        m_Runtime.ClearCodecs();
        int codec = m_Runtime.AddCodec();
        for (DWORD rate : bitRates)
            m_Runtime.AddFormat(codec, 2, 44100, 16, rate);
    }

    // Declared before the generator, so the scripted DLL is already loaded under its name when the
    // generator is constructed.
    CScriptedRuntime m_Runtime;
    CWmfProfileGenerator m_Generator;
    int m_Sentinel = 0;
};

TEST_F(ProfileGeneratorTest, BitRateWithinFivePercentOfTheRequestIsTaken) {
    struct Case {
        DWORD formatRate;
        bool bTaken;
    } cases[] = {{64000, true}, {61000, true}, {67200, true}, {60799, false}, {67201, false}};
    const WAVEFORMATEX wfx = Pcm(2, 44100, 16);
    for (const Case &c : cases) {
        m_Runtime.Reset();
        OneCodec({c.formatRate});
        LONG bitRate = 64000;
        HRESULT hr = Create(wfx, &bitRate, 0);
        if (c.bTaken) {
            EXPECT_EQ(S_OK, hr) << c.formatRate;
            EXPECT_EQ(std::to_string(c.formatRate), StreamBitRate());
        } else {
            EXPECT_EQ(E_FAIL, hr) << c.formatRate;
        }
        EXPECT_EQ(64000, bitRate) << "a positive request is not written back";
    }
}

TEST_F(ProfileGeneratorTest, OnlyChannelsRateAndBitsDecideTheFit) {
    m_Runtime.ClearCodecs();
    int codec = m_Runtime.AddCodec();
    m_Runtime.AddFormat(codec, 1, 44100, 16, 64000);
    m_Runtime.AddFormat(codec, 2, 48000, 16, 64000);
    m_Runtime.AddFormat(codec, 2, 44100, 8, 64000);
    m_Runtime.AddFormat(codec, 2, 44100, 16, 64100);
    LONG bitRate = 64000;
    EXPECT_EQ(S_OK, Create(Pcm(2, 44100, 16), &bitRate, 0));
    EXPECT_EQ("64100", StreamBitRate());
    EXPECT_EQ(4u, m_Runtime.Calls("CodecInfo.GetCodecFormat ").size());

    m_Runtime.Reset();
    bitRate = 64000;
    EXPECT_EQ(E_FAIL, Create(Pcm(2, 22050, 16), &bitRate, 0)) << "no codec offers the layout";
}

TEST_F(ProfileGeneratorTest, EnumerationOrderWinsOverCloseness) {
    // Codec 0 holds a fit further from the request than codec 1's exact one.
    m_Runtime.ClearCodecs();
    int first = m_Runtime.AddCodec();
    int second = m_Runtime.AddCodec();
    m_Runtime.AddFormat(first, 2, 44100, 16, 66000);
    m_Runtime.AddFormat(second, 2, 44100, 16, 64000);
    LONG bitRate = 64000;
    EXPECT_EQ(S_OK, Create(Pcm(2, 44100, 16), &bitRate, 0));
    EXPECT_EQ("66000", StreamBitRate());
    EXPECT_TRUE(m_Runtime.Calls("CodecInfo.GetCodecFormatCount codec=1").empty())
        << "the search ends at the first fit";

    // Within one codec the lower format index wins the same way.
    m_Runtime.Reset();
    OneCodec({62000, 64000});
    bitRate = 64000;
    EXPECT_EQ(S_OK, Create(Pcm(2, 44100, 16), &bitRate, 0));
    EXPECT_EQ("62000", StreamBitRate());
}

TEST_F(ProfileGeneratorTest, RequestOfZeroOrLessTakesTheFirstFit) {
    // The first fit (128000), not the request of 0, decides the quality row: 90.
    OneCodec({128000, 32000});
    LONG bitRate = 0;
    EXPECT_EQ(S_OK, Create(Pcm(2, 44100, 16), &bitRate, 1));
    EXPECT_EQ(0, bitRate) << "a request of 0 is not written back";
    EXPECT_EQ(1u, m_Runtime.Calls("Vault.SetProperty _VBRQUALITY type=0 value=90 size=4").size())
        << m_Runtime.LogText();

    // The row is found with the rate as an unsigned number: a fit above
    // 0x7FFFFFFF is in the top row, not below 32000.
    m_Runtime.Reset();
    OneCodec({0x80000000u});
    bitRate = 0;
    EXPECT_EQ(S_OK, Create(Pcm(2, 44100, 16), &bitRate, 3));
    EXPECT_EQ(1u, m_Runtime.Calls("Vault.SetProperty _VBRQUALITY type=0 value=90 size=4").size())
        << m_Runtime.LogText();

    m_Runtime.Reset();
    OneCodec({32000, 128000});
    bitRate = -1;
    EXPECT_EQ(S_OK, Create(Pcm(2, 44100, 16), &bitRate, 0));
    EXPECT_EQ(32000, bitRate) << "a negative request learns the chosen rate";
}

TEST_F(ProfileGeneratorTest, FormatWithoutFormatBlockEndsTheSearch) {
    m_Runtime.ClearCodecs();
    int codec = m_Runtime.AddCodec();
    m_Runtime.AddFormat(codec, 1, 44100, 16, 64000);
    m_Runtime.AddFormat(codec, 2, 44100, 16, 64000, false);
    m_Runtime.AddFormat(codec, 2, 44100, 16, 64000);
    LONG bitRate = 64000;
    EXPECT_EQ(E_FAIL, Create(Pcm(2, 44100, 16), &bitRate, 0));
    EXPECT_EQ(2u, m_Runtime.Calls("CodecInfo.GetCodecFormat ").size());

    // A fit met before such a format is taken.
    m_Runtime.Reset();
    m_Runtime.ClearCodecs();
    codec = m_Runtime.AddCodec();
    m_Runtime.AddFormat(codec, 2, 44100, 16, 64000);
    m_Runtime.AddFormat(codec, 2, 44100, 16, 64000, false);
    EXPECT_EQ(S_OK, Create(Pcm(2, 44100, 16), &bitRate, 0));
}

TEST_F(ProfileGeneratorTest, NoCodecAnswersEFail) {
    m_Runtime.ClearCodecs();
    LONG bitRate = 96000;
    EXPECT_EQ(E_FAIL, Create(Pcm(2, 44100, 16), &bitRate, 3));
}

TEST_F(ProfileGeneratorTest, VbrModesAndQualityRows) {
    struct Case {
        LONG vbrMode;
        DWORD bitRate;
        const char *pszStreamRate;
        const char *pszFormat; // WAVEFORMATEX fields given to the stream
        std::vector<std::string> properties;
    } cases[] = {
        {3,
         128000,
         "128016",
         "avg=2147483482 align=8192",
         {"_VBRENABLED type=3 value=1", "_VBRQUALITY type=0 value=90", "_RMAX type=0 value=0",
          "_BMAX type=0 value=0"}},
        {1,
         32000,
         "128016",
         "avg=2147483402 align=2230",
         {"_VBRENABLED type=3 value=1", "_VBRQUALITY type=0 value=10", "_RMAX type=0 value=0",
          "_BMAX type=0 value=0"}},
        {3,
         48000,
         "128016",
         "avg=2147483417 align=2973",
         {"_VBRENABLED type=3 value=1", "_VBRQUALITY type=0 value=25", "_RMAX type=0 value=0",
          "_BMAX type=0 value=0"}},
        {3,
         96000,
         "128016",
         "avg=2147483442 align=2973",
         {"_VBRENABLED type=3 value=1", "_VBRQUALITY type=0 value=50", "_RMAX type=0 value=0",
          "_BMAX type=0 value=0"}},
        // The row boundaries: each row ends at its rate, inclusive.
        {3,
         32001,
         "128016",
         "avg=2147483417 align=2973",
         {"_VBRENABLED type=3 value=1", "_VBRQUALITY type=0 value=25", "_RMAX type=0 value=0",
          "_BMAX type=0 value=0"}},
        {3,
         64000,
         "128016",
         "avg=2147483417 align=2973",
         {"_VBRENABLED type=3 value=1", "_VBRQUALITY type=0 value=25", "_RMAX type=0 value=0",
          "_BMAX type=0 value=0"}},
        {3,
         64001,
         "128016",
         "avg=2147483442 align=2973",
         {"_VBRENABLED type=3 value=1", "_VBRQUALITY type=0 value=50", "_RMAX type=0 value=0",
          "_BMAX type=0 value=0"}},
        {3,
         96001,
         "128016",
         "avg=2147483482 align=8192",
         {"_VBRENABLED type=3 value=1", "_VBRQUALITY type=0 value=90", "_RMAX type=0 value=0",
          "_BMAX type=0 value=0"}},
        {2, 96000, "128016", "avg=2147483442 align=2973", {"_VBRENABLED type=3 value=0"}},
        {0, 96000, "96000", "avg=12000 align=2973", {"_VBRENABLED type=3 value=0"}},
    };
    for (const Case &c : cases) {
        m_Runtime.Reset();
        OneCodec({c.bitRate});
        LONG bitRate = static_cast<LONG>(c.bitRate);
        ASSERT_EQ(S_OK, Create(Pcm(2, 44100, 16), &bitRate, c.vbrMode)) << c.vbrMode;
        EXPECT_EQ(c.pszStreamRate, StreamBitRate()) << c.vbrMode << " " << c.bitRate;
        std::vector<std::string> types = m_Runtime.Calls("Stream.SetMediaType ");
        ASSERT_EQ(1u, types.size());
        EXPECT_TRUE(Contains(types[0], c.pszFormat)) << types[0];
        EXPECT_TRUE(Contains(types[0], "tag=353 ch=2 rate=44100")) << types[0];
        std::vector<std::string> properties = m_Runtime.Calls("Vault.SetProperty ");
        ASSERT_EQ(c.properties.size(), properties.size()) << m_Runtime.LogText();
        for (size_t i = 0; i < properties.size(); ++i)
            EXPECT_EQ("Vault.SetProperty " + c.properties[i] + " size=4", properties[i]);
    }
}

TEST_F(ProfileGeneratorTest, DynamicProfileIsBuiltInOrder) {
    LONG bitRate = 128000;
    ASSERT_EQ(S_OK, Create(Pcm(2, 44100, 16), &bitRate, 3));
    std::vector<std::string> expected = {
        "ProfileManager.CreateEmptyProfile version=0x90000",
        "Profile.CreateNewStream audio",
        "Stream.SetBufferWindow 4294967295",
        "Stream.SetBitrate 128016",
        "Stream.SetMediaType",
        "Stream.SetLanguage",
        "Stream.SetStreamNumber 1",
        "Stream.SetStreamName Audio stream N[1]",
        "Stream.SetConnectionName Audio",
        "Stream.SetTransportType 1",
        "Profile.AddStream",
        "Profile.GetStreamByNumber 1",
        "Vault.SetProperty _VBRENABLED",
        "Vault.SetProperty _VBRQUALITY",
        "Vault.SetProperty _RMAX",
        "Vault.SetProperty _BMAX",
        "Profile.ReconfigStream",
        "Profile.SetName DinamicAudioProfile",
        "Profile.SetDescription ProfileDescription",
    };
    std::vector<std::string> log;
    for (const std::string &line : m_Runtime.Log()) {
        if (line.compare(0, 3, "WMC") != 0 && line.compare(0, 10, "CodecInfo.") != 0)
            log.push_back(line);
    }
    ASSERT_EQ(expected.size(), log.size()) << m_Runtime.LogText();
    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_EQ(0u, log[i].find(expected[i])) << "step " << i << ": " << log[i];
    // MLang's tag for locale 0 reaches the stream.
    std::vector<std::string> language = m_Runtime.Calls("Stream.SetLanguage ");
    ASSERT_EQ(1u, language.size());
    EXPECT_GT(language[0].size(), std::string("Stream.SetLanguage ").size());
    // The reconfigured stream carries everything that was set.
    std::vector<std::string> reconfig = m_Runtime.Calls("Profile.ReconfigStream ");
    ASSERT_EQ(1u, reconfig.size());
    EXPECT_TRUE(Contains(reconfig[0], "number=1 name=Audio stream N[1] connection=Audio "
                                      "bitrate=128016 window=4294967295 transport=1"))
        << reconfig[0];
    EXPECT_TRUE(Contains(reconfig[0], "_VBRQUALITY=90")) << reconfig[0];
}

TEST_F(ProfileGeneratorTest, G726ProfileCarriesTheInputFormat) {
    WAVEFORMATEX wfx = {};
    wfx.wFormatTag = 0x0045;
    wfx.nChannels = 1;
    wfx.nSamplesPerSec = 8000;
    wfx.nAvgBytesPerSec = 4000;
    wfx.nBlockAlign = 1;
    wfx.wBitsPerSample = 4;
    LONG bitRate = 128000;
    ASSERT_EQ(S_OK, Create(wfx, &bitRate, 3));
    EXPECT_EQ(128000, bitRate);
    EXPECT_EQ("32000", StreamBitRate());
    std::vector<std::string> types = m_Runtime.Calls("Stream.SetMediaType ");
    ASSERT_EQ(1u, types.size());
    EXPECT_EQ("Stream.SetMediaType major=audio sub=00000045 fixed=1 temporal=1 sample=1 ftype=wfx "
              "unk=0 cbFormat=18 tag=69 ch=1 rate=8000 avg=4000 align=1 bits=4 cbSize=0",
              types[0]);
    EXPECT_EQ(1u, m_Runtime.Calls("Profile.SetName G726AudioProfile").size());
    EXPECT_EQ(1u, m_Runtime.Calls("Stream.SetBufferWindow 4294967295").size());
    EXPECT_TRUE(m_Runtime.Calls("CodecInfo.").empty()) << "no codec search for G.726";
    EXPECT_EQ(1u, m_Runtime.Calls("Profile.AddStream").size());

    IWMProfile *pProfile = nullptr;
    const WAVEFORMATEX pcm = Pcm(2, 44100, 16);
    EXPECT_EQ(E_INVALIDARG, m_Generator.CreateG726Profile(&pcm, &pProfile));
    EXPECT_EQ(nullptr, pProfile);
}

TEST_F(ProfileGeneratorTest, NullArgumentsAnswerEPointer) {
    const WAVEFORMATEX wfx = Pcm(2, 44100, 16);
    IWMProfile *pProfile = nullptr;
    LONG bitRate = 96000;
    EXPECT_EQ(E_POINTER, m_Generator.CreateProfile(nullptr, &pProfile, &bitRate, 3));
    EXPECT_EQ(E_POINTER, m_Generator.CreateProfile(&wfx, nullptr, &bitRate, 3));
    EXPECT_EQ(E_POINTER, m_Generator.CreateProfile(&wfx, &pProfile, nullptr, 3));
    EXPECT_EQ(E_POINTER, m_Generator.AddAudioStream(nullptr, &wfx, &bitRate, 3));
    EXPECT_EQ(E_POINTER, m_Generator.SetStreamLanguage(nullptr));
    EXPECT_EQ(nullptr, pProfile);
}

TEST_F(ProfileGeneratorTest, RuntimeFailuresAreAnsweredAndEverythingReleased) {
    const HRESULT hrScripted = static_cast<HRESULT>(0x80041234);
    const char *names[] = {
        "WMCreateProfileManager",     "ProfileManager.CreateEmptyProfile",
        "Profile.QI.IWMProfile3",     "ProfileManager.QI.IWMCodecInfo3",
        "Profile.CreateNewStream",    "CodecInfo.GetCodecFormatCount",
        "CodecInfo.GetCodecFormat",   "CodecFormat.GetMediaType",
        "CodecFormat.GetBitrate",     "Stream.SetBufferWindow",
        "Stream.QI.IWMMediaProps",    "Stream.SetBitrate",
        "Stream.SetMediaType",        "Stream.QI.IWMStreamConfig3",
        "Stream.SetLanguage",         "Stream.SetStreamNumber",
        "Stream.SetStreamName",       "Stream.SetConnectionName",
        "Stream.QI.IWMStreamConfig2", "Stream.SetTransportType",
        "Profile.AddStream",          "Profile.GetStreamByNumber",
        "Profile.ReconfigStream",     "Profile.SetName",
        "Profile.SetDescription",
    };
    for (const char *pszName : names) {
        m_Runtime.Reset();
        m_Runtime.FailCall(pszName, hrScripted);
        LONG bitRate = 96000;
        EXPECT_EQ(hrScripted, Create(Pcm(2, 44100, 16), &bitRate, 3)) << pszName;
        EXPECT_EQ(0, m_Runtime.LiveObjects()) << pszName;
    }
    // The codec count: a failure or zero is E_FAIL, whatever the runtime said.
    m_Runtime.Reset();
    m_Runtime.FailCall("CodecInfo.GetCodecInfoCount", hrScripted);
    LONG bitRate = 96000;
    EXPECT_EQ(E_FAIL, Create(Pcm(2, 44100, 16), &bitRate, 3));
    // Properties are best effort: a stream without a vault still succeeds.
    m_Runtime.Reset();
    m_Runtime.FailCall("Stream.QI.IWMPropertyVault", E_NOINTERFACE);
    EXPECT_EQ(S_OK, Create(Pcm(2, 44100, 16), &bitRate, 3));
    EXPECT_TRUE(m_Runtime.Calls("Vault.").empty());
    m_Runtime.Reset();
    m_Runtime.FailCall("Vault.SetProperty", hrScripted);
    EXPECT_EQ(S_OK, Create(Pcm(2, 44100, 16), &bitRate, 3));
}

} // namespace
