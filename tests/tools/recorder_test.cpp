// End-to-end tests of norvrecord.exe: real files recorded through the
// runtime's source and parsers into the writer, and the tool's failures.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "CAxModule.h"
#include "CTempFile.h"
#include "CTestBytes.h"
#include "CToolRun.h"
#include "CWavFixture.h"
#include "CWavParse.h"
#include "WmvScriptedApi.h"

namespace {
// Beside this program: norvrecord.exe and NorvAudioWriter.ax; in the
// wma-scripted subfolder the same two with the scripted wmvcore.dll.
std::wstring Tool() {
    return CAxModule::ExeDirectory() + L"norvrecord.exe";
}
std::wstring ScriptedTool() {
    return CAxModule::ExeDirectory() + L"wma-scripted\\norvrecord.exe";
}

// The header fields at fixed offsets, read by the shared WAV helper.
constexpr auto &Le32 = CWavParse::Le32;

// Cuts the field at its first NUL, which drops the padding. A field filled to its full width has
// no NUL and comes back whole.
std::string Field(const std::vector<BYTE> &tag, size_t at, size_t size) {
    std::string text(reinterpret_cast<const char *>(&tag[at]), size);
    return text.substr(0, text.find('\0'));
}

// One second of 16-bit stereo at 44100 Hz written as a WAV file.
class RecorderTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_wfx = CWavFixture::Format(44100, 2, 16);
        // 44100 frames of 4 bytes make 176400 bytes, the count the WAV test looks for in the
        // tool's report.
        m_Pcm = CWavFixture::Tone(m_wfx, 44100);
        m_Wav = CTempFile::Path(L"rec_src", L".wav");
        ASSERT_TRUE(CWavFixture::Write(m_Wav, m_wfx, m_Pcm));
    }
    // Google Test runs this even when an ASSERT ended the test body early, so each path handed out
    // by Output is still cleaned up.
    void TearDown() override {
        CTempFile::Remove(m_Wav);
        for (const std::wstring &path : m_Outputs)
            CTempFile::Remove(path);
    }
    // Records the path for TearDown and removes any file already there, so a file found after the
    // run was made by that run.
    std::wstring Output(const wchar_t *pszTag, const wchar_t *pszSuffix) {
        m_Outputs.push_back(CTempFile::Path(pszTag, pszSuffix));
        CTempFile::Remove(m_Outputs.back());
        return m_Outputs.back();
    }

    WAVEFORMATEX m_wfx = {};
    std::vector<BYTE> m_Pcm;
    std::wstring m_Wav;
    std::vector<std::wstring> m_Outputs;
};

TEST_F(RecorderTest, WavHoldsHeaderAndTheSourceSamples) {
    std::wstring out = Output(L"rec_wav", L".wav");
    CToolRun run = CToolRun::Run(Tool(), CToolRun::Quote(m_Wav) + L" " + CToolRun::Quote(out) +
                                             L" --format wav");
    ASSERT_TRUE(run.started);
    ASSERT_EQ(0u, run.exitCode) << run.err;
    EXPECT_NE(std::string::npos, run.out.find("data      176400 bytes")) << run.out;

    std::vector<BYTE> file;
    ASSERT_TRUE(CTempFile::Read(out, &file));
    // 28 bytes are the fixed parts of the header without the format block: 12 of RIFF header, 8 of
    // format chunk header and 8 of data chunk header. The check also keeps the read at offset 16
    // in range.
    ASSERT_GE(file.size(), 28u);
    DWORD cbFormat = Le32(file, 16);
    ASSERT_GE(cbFormat, 16u);
    // The format block may be longer than 16 bytes, so later offsets are worked out from its
    // stated size: 16 puts the samples at 44, and 18 puts them at 46.
    size_t header = 28 + cbFormat;
    // This must stay an ASSERT ahead of the comparisons below, since they index the file up to
    // header plus the sample count.
    ASSERT_EQ(header + m_Pcm.size(), file.size());
    EXPECT_EQ(0, std::memcmp(&file[0], "RIFF", 4));
    EXPECT_EQ(file.size() - 8, Le32(file, 4));
    EXPECT_EQ(0, std::memcmp(&file[8], "WAVEfmt ", 8));
    // The format fields of the source, whatever length of block the parser chose.
    EXPECT_EQ(0, std::memcmp(&file[20], &m_wfx, 16));
    EXPECT_EQ(0, std::memcmp(&file[20 + cbFormat], "data", 4));
    // The data size follows the four letters of the chunk name at 20 + cbFormat; for a 16-byte
    // format block that is offset 40.
    EXPECT_EQ(m_Pcm.size(), Le32(file, 24 + cbFormat));
    EXPECT_TRUE(std::equal(m_Pcm.begin(), m_Pcm.end(), file.begin() + header));
}

// --format rf64 below 4 GiB, and a .wav name without --format: a WAV file
// with the 36-byte JUNK room in front of "fmt ", which becomes ds64 only when
// the file grows past 4 GiB.
TEST_F(RecorderTest, Rf64BelowFourGiBIsAWavWithRoomForDs64) {
    for (const wchar_t *pszFormat : {L"--format rf64 ", L""}) {
        SCOPED_TRACE(*pszFormat ? "--format rf64" : "a .wav name");
        std::wstring out = Output(L"rec_rf64", L".wav");
        CToolRun run =
            CToolRun::Run(Tool(), pszFormat + CToolRun::Quote(m_Wav) + L" " + CToolRun::Quote(out));
        ASSERT_EQ(0u, run.exitCode) << run.err;
        EXPECT_NE(std::string::npos, run.out.find("  format    rf64 (RIFF/WAVE, RF64 past 4 GiB)"))
            << run.out;
        std::vector<BYTE> file;
        ASSERT_TRUE(CTempFile::Read(out, &file));
        ASSERT_GE(file.size(), 64u);
        EXPECT_EQ(0, std::memcmp(&file[0], "RIFF", 4));
        EXPECT_EQ(file.size() - 8, Le32(file, 4));
        EXPECT_EQ(0, std::memcmp(&file[8], "WAVEJUNK", 8));
        EXPECT_EQ(28u, Le32(file, 16));
        EXPECT_TRUE(
            std::all_of(file.begin() + 20, file.begin() + 48, [](BYTE b) { return b == 0; }));
        EXPECT_EQ(0, std::memcmp(&file[48], "fmt ", 4));
        const DWORD cbFormat = Le32(file, 52);
        const size_t header = 64 + cbFormat + (cbFormat & 1);
        ASSERT_EQ(header + m_Pcm.size(), file.size());
        EXPECT_EQ(0, std::memcmp(&file[56], &m_wfx, 16));
        EXPECT_EQ(0, std::memcmp(&file[header - 8], "data", 4));
        EXPECT_EQ(m_Pcm.size(), Le32(file, header - 4));
        EXPECT_TRUE(std::equal(m_Pcm.begin(), m_Pcm.end(), file.begin() + header));
    }
}

TEST_F(RecorderTest, RawHoldsExactlyTheSourceSamples) {
    std::wstring out = Output(L"rec_raw", L".bin");
    // The option stands before the paths here, while the WAV test puts it after them, so both
    // orders are exercised.
    CToolRun run = CToolRun::Run(Tool(), L"--format raw " + CToolRun::Quote(m_Wav) + L" " +
                                             CToolRun::Quote(out));
    ASSERT_EQ(0u, run.exitCode) << run.err;
    std::vector<BYTE> file;
    ASSERT_TRUE(CTempFile::Read(out, &file));
    // Vector equality compares length and content, so a header or a padding byte would fail the
    // test.
    EXPECT_TRUE(file == m_Pcm) << "file has " << file.size() << " bytes";
}

// With --id3v1-only, MP3 output is the compressed frames as the splitter
// delivers them, followed by a 128-byte ID3v1 tag when there are comments.
struct Mp3Case {
    const char *name;
    // Goes onto the command line as it stands, so values with spaces carry their own quotes.
    const wchar_t *pszOptions;
    // When false, the test stops after the frames and the fields below are not looked at.
    bool bTag;
    const char *title;
    const char *artist;
    const char *year;
    int track; // byte 126
    int genre; // byte 127
};

// The shared fixture still writes its WAV file for these cases, although their input is
// tone-1s.mp3.
class RecorderMp3Test : public RecorderTest, public ::testing::WithParamInterface<Mp3Case> {};

TEST_P(RecorderMp3Test, FramesThenTag) {
    const Mp3Case &c = GetParam();
    std::wstring source = CAxModule::ExeDirectory() + L"tone-1s.mp3";
    std::vector<BYTE> mp3;
    ASSERT_TRUE(CTempFile::Read(source, &mp3));
    std::wstring out = Output(L"rec_mp3", L".mp3");
    CToolRun run = CToolRun::Run(Tool(), CToolRun::Quote(source) + L" " + CToolRun::Quote(out) +
                                             L" --format mp3 " + c.pszOptions);
    ASSERT_EQ(0u, run.exitCode) << run.err;
    EXPECT_NE(std::string::npos, run.out.find("MPEG layer 3")) << run.out;

    std::vector<BYTE> file;
    ASSERT_TRUE(CTempFile::Read(out, &file));
    size_t cbTag = c.bTag ? 128 : 0;
    // Requires more than half the source's size in frames. Without it, an empty or very short
    // output could pass the tail comparison below.
    ASSERT_GT(file.size(), cbTag + mp3.size() / 2);
    size_t cbFrames = file.size() - cbTag;
    // The frames are the tail of the source (a parser may skip an info frame).
    ASSERT_LE(cbFrames, mp3.size());
    // The output is lined up with the end of the source: with 1000 source bytes and 900 frame
    // bytes, it must equal source bytes 100 to 999. The size check above keeps the start of that
    // range inside the source.
    EXPECT_TRUE(std::equal(file.begin(), file.begin() + cbFrames, mp3.end() - cbFrames));
    if (!c.bTag)
        return;
    // The tag is the last 128 bytes of the file, and its fields sit at fixed offsets. Album and
    // comment are passed to the tool in one case but not compared here.
    std::vector<BYTE> tag(file.end() - 128, file.end());
    EXPECT_EQ("TAG", Field(tag, 0, 3));
    EXPECT_EQ(c.title, Field(tag, 3, 30));
    EXPECT_EQ(c.artist, Field(tag, 33, 30));
    // The year fills its four bytes with no room for a terminator, so it is read at full width
    // instead of through Field.
    EXPECT_EQ(c.year, std::string(reinterpret_cast<const char *>(&tag[93]), 4));
    EXPECT_EQ(c.track, tag[126]);
    EXPECT_EQ(c.genre, tag[127]);
}

INSTANTIATE_TEST_SUITE_P(
    Tags, RecorderMp3Test,
    ::testing::Values(
        Mp3Case{"FullSet",
                L"--id3v1-only --title \"Night Drive\" --artist Band --album \"First One\" "
                L"--year 1999 --comment \"made here\" --track 7 --genre rock",
                true, "Night Drive", "Band", "1999", 7, 17},
        Mp3Case{"EqualsFormAndDefaults", L"--title=Only --id3v1-only", true, "Only", "", "1901", 0,
                255},
        Mp3Case{"NoCommentsNoTag", L"--id3v1-only", false, "", "", "", 0, 0}),
    [](const ::testing::TestParamInfo<Mp3Case> &info) { return std::string(info.param.name); });

// Comments given on the command line in any script reach the writer as
// UTF-16: the report echoes them whole, and the ID3v1 tag holds their best
// ANSI form.
TEST_F(RecorderTest, UnicodeCommentsReachTheWriter) {
    if (GetACP() != 1252)
        GTEST_SKIP() << "ANSI code page " << GetACP();
    std::wstring source = CAxModule::ExeDirectory() + L"tone-1s.mp3";
    std::wstring out = Output(L"rec_uni", L".mp3");
    CToolRun run = CToolRun::Run(Tool(), CToolRun::Quote(source) + L" " + CToolRun::Quote(out) +
                                             L" --id3v1-only --title \"Caf\u00e9 \u65e5\u672c\" "
                                             L"--artist \u0411\u0430\u043d\u0434");
    ASSERT_EQ(0u, run.exitCode) << run.err;
    EXPECT_NE(std::string::npos, run.out.find("title='Caf\xC3\xA9 \xE6\x97\xA5\xE6\x9C\xAC'"))
        << run.out;
    std::vector<BYTE> file;
    ASSERT_TRUE(CTempFile::Read(out, &file));
    ASSERT_GT(file.size(), 128u);
    std::vector<BYTE> tag(file.end() - 128, file.end());
    EXPECT_EQ("TAG", Field(tag, 0, 3));
    EXPECT_EQ("Caf\xE9 ??", Field(tag, 3, 30));
    EXPECT_EQ("????", Field(tag, 33, 30));
    // ID3v1 is the only place, and it lost characters: the tool says so.
    EXPECT_NE(std::string::npos,
              run.err.find("warning: the title 'Caf\xC3\xA9 \xE6\x97\xA5\xE6\x9C\xAC' is kept only "
                           "in the ID3v1 tag, which holds 'Caf\xC3\xA9 ?\?'"))
        << run.err;
    EXPECT_NE(std::string::npos,
              run.err.find("warning: the artist '\xD0\x91\xD0\xB0\xD0\xBD\xD0\xB4' is kept "
                           "only in the ID3v1 tag, which holds '???\?'"))
        << run.err;
    EXPECT_NE(std::string::npos, run.out.find("  fields    ID3v1: title artist\n")) << run.out;
}

// The summary names what the writer reports the file carries, and which
// comment went where; never the options asked for.
TEST_F(RecorderTest, ReportNamesWhatWasWritten) {
    std::wstring source = CAxModule::ExeDirectory() + L"tone-1s.mp3";
    struct Row {
        const wchar_t *pszInput;
        const wchar_t *pszSuffix;
        const wchar_t *pszOptions;
        const char *metadata; // nullptr: no metadata line
        const char *fields;   // nullptr: no fields line
        const char *warning;  // nullptr: no warning
    } rows[] = {
        {source.c_str(), L".mp3", L"--title T", "  metadata  ID3v2.3 ID3v1 Info/Xing\n",
         "  fields    ID3v2.3: title; ID3v1: title\n", nullptr},
        // No comment: no ID3v1 tag.
        {source.c_str(), L".mp3", L"", "  metadata  ID3v2.3 Info/Xing\n", nullptr, nullptr},
        {source.c_str(), L".mp3", L"--id3v1-only --title T --year 1999", "  metadata  ID3v1\n",
         "  fields    ID3v1: title year\n", nullptr},
        {m_Wav.c_str(), L".wav", L"--title T --artist A", "  metadata  LIST/INFO id3 chunk\n",
         "  fields    LIST/INFO: title artist; id3 chunk: title artist\n", nullptr},
        // Text beyond ASCII: no INFO beside the id3 chunk.
        {m_Wav.c_str(), L".wav", L"--title \u6625\u306e\u6b4c --artist A",
         "  metadata  id3 chunk\n", "  fields    id3 chunk: title artist\n", nullptr},
        {m_Wav.c_str(), L".wav", L"", nullptr, nullptr, nullptr},
        {m_Wav.c_str(), L".raw", L"--title T", nullptr, nullptr,
         "norvrecord: warning: the title 'T' is in no tag or chunk of this file\n"},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(CToolRun::Narrow(std::wstring(r.pszSuffix) + L" " + r.pszOptions));
        std::wstring out = Output(L"rec_meta", r.pszSuffix);
        CToolRun run = CToolRun::Run(Tool(), CToolRun::Quote(r.pszInput) + L" " +
                                                 CToolRun::Quote(out) + L" " + r.pszOptions);
        ASSERT_EQ(0u, run.exitCode) << run.err;
        if (r.metadata)
            EXPECT_NE(std::string::npos, run.out.find(r.metadata)) << run.out;
        else
            EXPECT_EQ(std::string::npos, run.out.find("metadata")) << run.out;
        if (r.fields)
            EXPECT_NE(std::string::npos, run.out.find(r.fields)) << run.out;
        else
            EXPECT_EQ(std::string::npos, run.out.find("  fields")) << run.out;
        if (r.warning)
            EXPECT_NE(std::string::npos, run.err.find(r.warning)) << run.err;
        else
            EXPECT_EQ(std::string::npos, run.err.find("warning")) << run.err;
    }
}

// A source that delivers no sample (the WAVE parser sends none for an odd
// PCM data length): exit 1, the reason, and no file left behind.
TEST_F(RecorderTest, NothingDeliveredLeavesNoFile) {
    // 8-bit mono at 8000 Hz: 8001 bytes of data and the pad byte.
    constexpr auto &Cat = CTestBytes::Cat;
    constexpr auto &Id = CTestBytes::Id;
    constexpr auto &Le32 = CTestBytes::Le32;
    const std::vector<BYTE> fmt =
        Cat({std::vector<BYTE>{1, 0, 1, 0}, Le32(8000), Le32(8000), std::vector<BYTE>{1, 0, 8, 0}});
    std::wstring odd = Output(L"rec_odd", L".wav");
    ASSERT_TRUE(CTempFile::Write(odd, Cat({Id("RIFF"),
                                           Le32(8046 - 8),
                                           Id("WAVE"),
                                           Id("fmt "),
                                           Le32(16),
                                           fmt,
                                           Id("data"),
                                           Le32(8001),
                                           std::vector<BYTE>(8001, 0x80),
                                           {0}})));
    for (const wchar_t *pszSuffix : {L".wav", L".mp3", L".raw"}) {
        SCOPED_TRACE(CToolRun::Narrow(pszSuffix));
        std::wstring out = Output(L"rec_none", pszSuffix);
        CToolRun run = CToolRun::Run(Tool(), CToolRun::Quote(odd) + L" " + CToolRun::Quote(out) +
                                                 L" --format raw --title T");
        ASSERT_TRUE(run.started);
        EXPECT_EQ(1u, run.exitCode) << run.out << run.err;
        EXPECT_NE(std::string::npos,
                  run.err.find("norvrecord: nothing was recorded: the source of '" +
                               CToolRun::Narrow(odd) + "' ended without delivering any audio"))
            << run.err;
        EXPECT_EQ(std::string::npos, run.out.find("recorded '")) << run.out;
        EXPECT_FALSE(CTempFile::Exists(out));
    }
    for (const wchar_t *pszFormat : {L"", L"--format wav "}) {
        std::wstring out = Output(L"rec_none", L".wav");
        CToolRun run = CToolRun::Run(Tool(), pszFormat + CToolRun::Quote(odd) + L" " +
                                                 CToolRun::Quote(out) + L" --title T");
        EXPECT_EQ(1u, run.exitCode) << run.out << run.err;
        EXPECT_NE(std::string::npos, run.err.find("nothing was recorded")) << run.err;
        EXPECT_FALSE(CTempFile::Exists(out));
    }
}

// A VBR stream without a frame of its own is cut by the runtime's splitter
// at its estimate of the length (check-recorder-sources.sh makes one: 193
// frames, loud first). The file holds the frames that arrived, as they were;
// the tool says the source ended early and exits 1 unless --allow-short.
TEST_F(RecorderTest, SourceThatEndsEarlyIsNotDone) {
    const std::wstring source = CAxModule::ExeDirectory() + L"vbr-no-xing.mp3";
    std::vector<BYTE> mp3;
    ASSERT_TRUE(CTempFile::Read(source, &mp3)) << "made by the tools_recorder_sources test";
    for (bool bAllow : {false, true}) {
        SCOPED_TRACE(bAllow ? "--allow-short" : "without --allow-short");
        std::wstring out = Output(L"rec_short", L".mp3");
        CToolRun run =
            CToolRun::Run(Tool(), CToolRun::Quote(source) + L" " + CToolRun::Quote(out) +
                                      L" --id3v1-only" + (bAllow ? L" --allow-short" : L""));
        ASSERT_TRUE(run.started);
        EXPECT_EQ(bAllow ? 0u : 1u, run.exitCode) << run.err;
        std::vector<BYTE> file;
        ASSERT_TRUE(CTempFile::Read(out, &file)) << "what arrived is kept";
        ASSERT_LT(file.size(), mp3.size() * 95 / 100) << "the splitter did not cut the stream";
        EXPECT_TRUE(std::equal(file.begin(), file.end(), mp3.begin())) << "the leading frames";
        const std::string said =
            "norvrecord: warning: the source ended early: " + std::to_string(file.size()) +
            " of its " + std::to_string(mp3.size()) + " stream bytes arrived";
        EXPECT_NE(std::string::npos, run.err.find(said)) << run.err;
        EXPECT_NE(std::string::npos, run.err.find(bAllow ? "(accepted: --allow-short)"
                                                         : "; give --allow-short to accept it"))
            << run.err;
    }
    // The whole of a constant bit-rate stream arrives: no warning.
    std::wstring out = Output(L"rec_whole", L".mp3");
    CToolRun run =
        CToolRun::Run(Tool(), CToolRun::Quote(CAxModule::ExeDirectory() + L"tone-1s.mp3") + L" " +
                                  CToolRun::Quote(out));
    EXPECT_EQ(0u, run.exitCode) << run.err;
    EXPECT_EQ(std::string::npos, run.err.find("ended early")) << run.err;
}

// Failures the user can cause: each ends with a message naming what failed
// and a non-zero exit, and creates no output file.
struct FailureCase {
    const char *name;
    const wchar_t *pszArguments; // %IN% and %OUT% are replaced
    // The cases expect 2 for a command line the tool rejects and 1 for a failure with the files
    // themselves.
    DWORD exitCode;
    // Has to appear somewhere in the error stream; %MISSING% and %NODIR% stand for the paths of
    // the run.
    const char *message;
};

class RecorderFailureTest : public RecorderTest,
                            public ::testing::WithParamInterface<FailureCase> {};

TEST_P(RecorderFailureTest, SaysWhatFailed) {
    const FailureCase &c = GetParam();
    std::wstring missingIn = CTempFile::Path(L"rec_missing", L".wav");
    // The parent directory is never created, so the tool is given an output path that it cannot
    // open.
    std::wstring missingDir = CTempFile::Path(L"rec_nodir", L"") + L"\\out.wav";
    std::wstring out = Output(L"rec_fail", L".wav");
    std::wstring text = Output(L"rec_text", L".wav");
    // A readable file of plain letters with a .wav name gets past the missing-file failure and
    // fails when filters are connected.
    ASSERT_TRUE(CTempFile::Write(text, std::vector<BYTE>(4000, 'x')));
    std::wstring args = c.pszArguments;
    struct {
        const wchar_t *pszKey;
        std::wstring value;
    } keys[] = {{L"%MISSING%", missingIn},
                {L"%NODIR%", missingDir},
                {L"%IN%", m_Wav},
                {L"%OUT%", out},
                {L"%TEXT%", text}};
    // Replaces each key until none is left, quoting the path for the command line. A path that
    // contained its own key would keep this loop from ending.
    for (const auto &key : keys) {
        for (size_t at = args.find(key.pszKey); at != std::wstring::npos;
             at = args.find(key.pszKey))
            args.replace(at, wcslen(key.pszKey), CToolRun::Quote(key.value));
    }
    CToolRun run = CToolRun::Run(Tool(), args);
    ASSERT_TRUE(run.started);
    EXPECT_EQ(c.exitCode, run.exitCode) << run.err;
    std::string message = c.message;
    // The tool prints paths without the command line's quotes, so the plain UTF-8 path goes in
    // here. The 9 is the length of "%MISSING%", as 7 below is that of "%NODIR%".
    for (size_t at = message.find("%MISSING%"); at != std::string::npos;
         at = message.find("%MISSING%"))
        message.replace(at, 9, CToolRun::Narrow(missingIn));
    for (size_t at = message.find("%NODIR%"); at != std::string::npos; at = message.find("%NODIR%"))
        message.replace(at, 7, CToolRun::Narrow(missingDir));
    EXPECT_NE(std::string::npos, run.err.find(message)) << run.err;
    // Both paths are checked in each case, including those where the command line does not name
    // them.
    EXPECT_FALSE(CTempFile::Exists(out));
    EXPECT_FALSE(CTempFile::Exists(missingDir));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RecorderFailureTest,
    ::testing::Values(
        FailureCase{"MissingInput", L"%MISSING% %OUT%", 1,
                    "cannot open input '%MISSING%': file not found (0x80070002)"},
        FailureCase{"OutputInMissingDirectory", L"%IN% %NODIR%", 1,
                    "cannot create output '%NODIR%': the directory does not exist"},
        FailureCase{"InputIsNotMedia", L"%TEXT% %OUT%", 1,
                    "' to the writer: no combination of filters connects the source"},
        FailureCase{"UnknownFormat", L"--format ogg %IN% %OUT%", 2, "unknown format 'ogg'"},
        FailureCase{"PcmIntoMp3", L"--format mp3 %IN% %OUT%", 2,
                    "' is PCM, not MPEG audio, and mp3 output keeps the stream as it comes (it "
                    "does not encode); record it as wav, raw, wma, rf64 or flac, the outputs that "
                    "take PCM"},
        FailureCase{"UnknownOption", L"--bitrate 5 %IN% %OUT%", 2, "unknown option '--bitrate'"},
        FailureCase{"OptionWithoutValue", L"%IN% %OUT% --title", 2,
                    "option '--title' needs a value"},
        FailureCase{"OnePathOnly", L"%IN%", 2, "an input file and an output file are needed"}),
    [](const ::testing::TestParamInfo<FailureCase> &info) { return std::string(info.param.name); });

TEST_F(RecorderTest, HelpPrintsUsage) {
    CToolRun run = CToolRun::Run(Tool(), L"--help");
    EXPECT_EQ(0u, run.exitCode);
    EXPECT_EQ(0u, run.out.find("usage: norvrecord")) << run.out;
    for (const char *option :
         {"--format wav|mp3|raw|wma|rf64", "--title", "--artist", "--album", "--year", "--comment",
          "--track", "--genre", "--id3v1-only", "--allow-short", "--repair FILE", "--dry-run"})
        EXPECT_NE(std::string::npos, run.out.find(option)) << option;
    EXPECT_TRUE(run.err.find("norvrecord:") == std::string::npos) << run.err;
}

// With the scripted runtime beside the tool, WMA output goes through the
// Windows Media sink: the runtime's header block, then the samples.
TEST_F(RecorderTest, WmaWritesThroughTheSinkAndReportsItsBytes) {
    std::wstring out = Output(L"rec_wma", L".wma");
    // The override makes Wine prefer the native wmvcore.dll, here the scripted one beside the
    // tool, to its builtin. It reaches only this child.
    CToolRun run = CToolRun::Run(ScriptedTool(),
                                 CToolRun::Quote(m_Wav) + L" " + CToolRun::Quote(out) +
                                     L" --format wma --title Hello",
                                 L"wmvcore=n");
    ASSERT_EQ(0u, run.exitCode) << run.err;
    std::vector<BYTE> file;
    ASSERT_TRUE(CTempFile::Read(out, &file));
    // The scripted runtime stores the samples unencoded, so the file size is exactly its header
    // block plus the source bytes.
    ASSERT_EQ(kScriptHeaderBytes + m_Pcm.size(), file.size());
    EXPECT_TRUE(std::equal(m_Pcm.begin(), m_Pcm.end(), file.begin() + kScriptHeaderBytes));
    // For WMA the reported count is that of the whole file, header included, whereas the WAV test
    // expects the sample bytes alone.
    std::string expected = "data      " + std::to_string(file.size()) + " bytes";
    EXPECT_NE(std::string::npos, run.out.find(expected)) << run.out;
    EXPECT_NE(std::string::npos, run.out.find("wma (Windows Media Audio)")) << run.out;
}

// The platform's own Windows Media runtime (under Wine: codecs missing and
// WMCreateWriterFileSink a stub that raises a non-continuable exception)
// must end in a message and a non-zero exit, never a crash report.
TEST_F(RecorderTest, WmaWithThePlatformRuntimeEndsWithAMessage) {
    std::wstring out = Output(L"rec_wma_sys", L".wma");
    CToolRun run = CToolRun::Run(Tool(), CToolRun::Quote(m_Wav) + L" " + CToolRun::Quote(out) +
                                             L" --format wma");
    ASSERT_TRUE(run.started);
    // A zero exit means that the platform's runtime could do the work, which leaves no failure to
    // examine.
    if (run.exitCode == 0)
        GTEST_SKIP() << "this system's runtime encodes WMA";
    // Exit code 3 is the one the guard test below expects after a fatal exception; 1 is the code
    // for ordinary failures.
    EXPECT_TRUE(run.exitCode == 1 || run.exitCode == 3) << run.exitCode;
    EXPECT_NE(std::string::npos, run.err.find("the Windows Media Format runtime on this system"))
        << run.err;
    EXPECT_FALSE(CTempFile::Exists(out));
}

// The guard itself, against the platform runtime's file-sink entry point
// called on a worker thread, as the writer's streaming thread would.
TEST(RecorderGuardTest, FatalRuntimeExceptionBecomesMessageAndExitCode) {
    // The probe runs as its own process because the guarded failure ends the process it happens
    // in, which would otherwise be the test program.
    CToolRun run = CToolRun::Run(CAxModule::ExeDirectory() + L"guard_probe.exe", L"");
    ASSERT_TRUE(run.started);
    if (run.exitCode == 0)
        GTEST_SKIP() << "WMCreateWriterFileSink is implemented here: " << run.out;
    // The probe's own exit codes 10 and 11, for a missing entry point or a thread that did not
    // start, fail here as well.
    EXPECT_EQ(3u, run.exitCode) << run.err;
    EXPECT_NE(std::string::npos,
              run.err.find("the Windows Media Format runtime on this system failed (exception 0x"))
        << run.err;
}
} // namespace
