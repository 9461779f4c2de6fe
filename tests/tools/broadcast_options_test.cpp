// The recorder's bext, marker and free-space options, and its markers file.
#include <gtest/gtest.h>

#include "CBroadcastOptions.h"
#include "CMarkerFile.h"
#include "CRecorderOptions.h"

#include <string>
#include <vector>

namespace {

std::string Narrow(const std::wstring &w) {
    return std::string(w.begin(), w.end());
}

// ---- Sizes and times ---------------------------------------------------------

TEST(BroadcastOptions, SizesInBytesAndUnits) {
    const struct {
        const wchar_t *text;
        bool ok;
        ULONGLONG bytes;
    } cases[] = {
        {L"0", true, 0},
        {L"123456", true, 123456},
        {L"200MB", true, 200000000ull},
        {L"200mb", true, 200000000ull},
        {L"1.5GB", true, 1500000000ull},
        {L"4GiB", true, 4294967296ull},
        {L"64MiB", true, 67108864ull},
        {L"10KB", true, 10000},
        {L"", false, 0},
        {L"MB", false, 0},
        {L"-1", false, 0},
        {L"1.5", false, 0}, // bytes are whole
        {L"12 MB", false, 0},
        {L"3TB", false, 0},
        {L"1e3", false, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(Narrow(c.text));
        ULONGLONG bytes = 0xDEAD;
        EXPECT_EQ(c.ok, CBroadcastOptions::ParseSize(c.text, &bytes));
        if (c.ok) {
            EXPECT_EQ(c.bytes, bytes);
        }
    }
}

TEST(BroadcastOptions, TimesAreExactToSevenDecimals) {
    const struct {
        const wchar_t *text;
        bool ok;
        REFERENCE_TIME rt;
    } cases[] = {
        {L"0", true, 0},           {L"12", true, 120000000}, {L"1.5", true, 15000000},
        {L".25", true, 2500000},   {L"0.0000001", true, 1},  {L"3.", true, 30000000},
        {L"0.00000001", false, 0}, {L"", false, 0},          {L".", false, 0},
        {L"-1", false, 0},         {L"+1", false, 0},        {L"1e2", false, 0},
        {L"1,5", false, 0},        {L"8640001", false, 0}, // past 100 days
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(Narrow(c.text));
        REFERENCE_TIME rt = -7;
        EXPECT_EQ(c.ok, CMarkerFile::ParseTime(c.text, &rt));
        if (c.ok) {
            EXPECT_EQ(c.rt, rt);
        }
    }
}

// ---- Command lines -----------------------------------------------------------

struct LineCase {
    std::vector<const wchar_t *> args;
    const char *error; // NULL: accepted
    bool bext;
    ULONGLONG minFree;
};

TEST(BroadcastOptions, CommandLines) {
    const ULONGLONG k200MB = 200000000ull;
    const LineCase cases[] = {
        // bext: on by default live into WAV or RF64, on request in a conversion.
        {{L"--device", L"take.wav"}, nullptr, true, k200MB},
        {{L"--device", L"--format", L"wav", L"take.wav"}, nullptr, true, k200MB},
        {{L"--device", L"--no-bext", L"take.wav"}, nullptr, false, k200MB},
        {{L"--device", L"take.flac"}, nullptr, false, k200MB},
        {{L"in.wav", L"out.wav"}, nullptr, false, k200MB},
        {{L"--bext", L"in.wav", L"out.wav"}, nullptr, true, k200MB},
        {{L"--bext", L"--format", L"rf64", L"in.wav", L"out.rf64"}, nullptr, true, k200MB},
        {{L"--bext", L"in.mp3", L"out.mp3"}, "goes with wav or rf64", false, 0},
        {{L"--bext", L"--no-bext", L"--device", L"t.wav"}, "exclude each other", false, 0},
        {{L"--bext=1", L"in.wav", L"out.wav"}, "takes no value", false, 0},
        {{L"--originator", L"Studio 2", L"--originator-ref=R-7", L"--bext", L"in.wav", L"o.wav"},
         nullptr,
         true,
         k200MB},
        {{L"--originator", L"123456789012345678901234567890123", L"in.wav", L"o.wav"},
         "at most 32 characters",
         false,
         0},
        {{L"in.wav", L"o.wav", L"--originator"}, "needs a value", false, 0},
        // The guard.
        {{L"--min-free", L"0", L"in.wav", L"o.wav"}, nullptr, false, 0},
        {{L"--min-free=1GB", L"--device", L"t.wav"}, nullptr, true, 1000000000ull},
        {{L"--min-free", L"lots", L"in.wav", L"o.wav"}, "--min-free needs a size", false, 0},
        // Markers: a file for a conversion, a period for a live recording,
        // and both only where a cue chunk can go.
        {{L"--markers", L"m.txt", L"in.wav", L"o.wav"}, nullptr, false, k200MB},
        {{L"--markers", L"m.txt", L"--device", L"t.wav"}, "goes with a conversion", false, 0},
        {{L"--markers", L"m.txt", L"in.mp3", L"o.mp3"}, "cue points of wav or rf64", false, 0},
        {{L"--marker-every", L"60", L"--device", L"t.wav"}, nullptr, true, k200MB},
        {{L"--marker-every", L"60", L"in.wav", L"o.wav"}, "goes with a live recording", false, 0},
        {{L"--marker-every", L"0", L"--device", L"t.wav"}, "above 0", false, 0},
        {{L"--marker-every", L"60", L"--device", L"t.flac"}, "cue points of wav or rf64", false, 0},
    };
    for (const LineCase &c : cases) {
        std::vector<wchar_t *> argv = {const_cast<wchar_t *>(L"norvrecord")};
        std::string line;
        for (const wchar_t *arg : c.args) {
            argv.push_back(const_cast<wchar_t *>(arg));
            line += " " + Narrow(arg);
        }
        SCOPED_TRACE(line);
        CRecorderOptions options;
        const bool ok = options.Parse(static_cast<int>(argv.size()), argv.data());
        if (c.error != nullptr) {
            EXPECT_FALSE(ok);
            EXPECT_NE(std::string::npos, Narrow(options.Error()).find(c.error))
                << Narrow(options.Error());
            continue;
        }
        ASSERT_TRUE(ok) << Narrow(options.Error());
        EXPECT_EQ(c.bext, options.Broadcast().Bext());
        EXPECT_EQ(c.minFree, options.Broadcast().MinFree());
    }
    CRecorderOptions options;
    const wchar_t *args[] = {L"norvrecord", L"--originator", L"Studio 2", L"--originator-ref=R-7",
                             L"--bext",     L"in.wav",       L"o.wav"};
    ASSERT_TRUE(options.Parse(7, const_cast<wchar_t **>(args)));
    EXPECT_EQ(L"Studio 2", options.Broadcast().Originator());
    EXPECT_EQ(L"R-7", options.Broadcast().OriginatorReference());
    CRecorderOptions defaults;
    const wchar_t *plain[] = {L"norvrecord", L"--bext", L"in.wav", L"o.wav"};
    ASSERT_TRUE(defaults.Parse(4, const_cast<wchar_t **>(plain)));
    EXPECT_EQ(L"norvrecord", defaults.Broadcast().Originator());
    EXPECT_EQ(L"", defaults.Broadcast().OriginatorReference());
}

// ---- The markers file --------------------------------------------------------

class MarkerFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        wchar_t folder[MAX_PATH];
        GetTempPathW(MAX_PATH, folder);
        m_Path = std::wstring(folder) + L"norv-markers-test.txt";
    }
    void TearDown() override { DeleteFileW(m_Path.c_str()); }
    void Write(const std::string &bytes) {
        HANDLE h = CreateFileW(m_Path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
        ASSERT_NE(INVALID_HANDLE_VALUE, h);
        DWORD done = 0;
        WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &done, nullptr);
        CloseHandle(h);
    }
    std::wstring m_Path;
};

TEST_F(MarkerFileTest, TimesAndLabelsSkippingBlanksAndComments) {
    // A UTF-8 file with a byte order mark, CRLF and LF lines, a label with
    // inner spaces and one in another script, a time without a label.
    Write("\xEF\xBB\xBF# take 3\r\n"
          "0.5 Intro\r\n"
          "\r\n"
          "   # indented comment\n"
          "1.25\t  Second  part  \n"
          "2 \xC3\xBC"
          "ber\n"
          "3\n");
    CMarkerFile file;
    std::wstring error;
    ASSERT_TRUE(file.Load(m_Path, &error)) << Narrow(error);
    const std::vector<CMarkerFile::Marker> &m = file.Markers();
    ASSERT_EQ(4u, m.size());
    EXPECT_EQ(5000000, m[0].rtTime);
    EXPECT_EQ(L"Intro", m[0].label);
    EXPECT_EQ(12500000, m[1].rtTime);
    EXPECT_EQ(L"Second  part", m[1].label);
    EXPECT_EQ(20000000, m[2].rtTime);
    EXPECT_EQ(L"\u00fcber", m[2].label);
    EXPECT_EQ(30000000, m[3].rtTime);
    EXPECT_EQ(L"", m[3].label);
}

TEST_F(MarkerFileTest, ErrorsNameTheLine) {
    Write("# times\n1 a\n\nabout 2 b\n");
    CMarkerFile file;
    std::wstring error;
    EXPECT_FALSE(file.Load(m_Path, &error));
    EXPECT_NE(std::string::npos, Narrow(error).find("line 4: 'about' is no time in seconds"))
        << Narrow(error);

    DeleteFileW(m_Path.c_str());
    EXPECT_FALSE(file.Load(m_Path, &error));
    EXPECT_NE(std::string::npos, Narrow(error).find("cannot open the markers file"))
        << Narrow(error);
    // HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND).
    EXPECT_NE(std::string::npos, Narrow(error).find("(0x80070002)")) << Narrow(error);
}

} // namespace
