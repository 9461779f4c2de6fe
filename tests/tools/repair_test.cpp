// norvrecord --repair: WAV and RF64 files cut off by a crash get the sizes
// of their length; files it does not understand are refused in words; the
// audio bytes are never touched.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "CAxModule.h"
#include "CTempFile.h"
#include "CTestBytes.h"
#include "CToolRun.h"

namespace {

typedef std::vector<BYTE> Bytes;
constexpr auto &Id = CTestBytes::Id;
constexpr auto &Le32 = CTestBytes::Le32;
constexpr auto &Le64 = CTestBytes::Le64;
constexpr auto &Cat = CTestBytes::Cat;

std::wstring Tool() {
    return CAxModule::ExeDirectory() + L"norvrecord.exe";
}

Bytes Audio(size_t cb) {
    Bytes b(cb);
    for (size_t i = 0; i < cb; ++i)
        b[i] = static_cast<BYTE>(1 + (i * 13) % 253);
    return b;
}
// 16-bit stereo at 44.1 kHz, 18 bytes (cbSize 0), or with one extra byte.
Bytes Fmt(size_t cb = 18) {
    Bytes f = Cat({{1, 0, 2, 0}, Le32(44100), Le32(176400), {4, 0, 16, 0}});
    f.resize(cb, 0);
    return f;
}
Bytes Chunk(const char *id, const Bytes &body) {
    Bytes pad(body.size() & 1, 0);
    return Cat({Id(id), Le32(body.size()), body, pad});
}
Bytes Junk() {
    return Chunk("JUNK", Bytes(28, 0));
}
// A header as the writer leaves it: any RIFF and data sizes.
Bytes Header(unsigned long long riff, unsigned long long data, bool junk = false,
             size_t cbFmt = 18) {
    return Cat({Id("RIFF"), Le32(riff), Id("WAVE"), junk ? Junk() : Bytes(),
                Chunk("fmt ", Fmt(cbFmt)), Id("data"), Le32(data)});
}

class Repair : public ::testing::Test {
protected:
    void SetUp() override {
        m_Path = CTempFile::Path(L"repair", L".wav");
        CTempFile::Remove(m_Path);
    }
    void TearDown() override { CTempFile::Remove(m_Path); }
    CToolRun Run(const wchar_t *pszExtra = L"") {
        return CToolRun::Run(Tool(), L"--repair " + CToolRun::Quote(m_Path) + pszExtra);
    }
    Bytes File() {
        Bytes b;
        EXPECT_TRUE(CTempFile::Read(m_Path, &b));
        return b;
    }
    std::wstring m_Path;
};

struct FixCase {
    const char *name;
    Bytes before;       // header as found
    size_t cbAudio;     // audio bytes behind it
    Bytes after;        // header expected
    const char *report; // a line of what it said
};

class RepairFix : public Repair, public ::testing::WithParamInterface<FixCase> {};

TEST_P(RepairFix, SizesFromTheLength) {
    const FixCase &c = GetParam();
    const Bytes audio = Audio(c.cbAudio);
    const Bytes original = Cat({c.before, audio});
    ASSERT_TRUE(CTempFile::Write(m_Path, original));

    CToolRun dry = Run(L" --dry-run");
    ASSERT_TRUE(dry.started);
    EXPECT_EQ(0u, dry.exitCode) << dry.err;
    EXPECT_NE(std::string::npos, dry.out.find(std::string("would set ") + c.report)) << dry.out;
    EXPECT_NE(std::string::npos, dry.out.find("nothing written (--dry-run)")) << dry.out;
    EXPECT_EQ(original, File()) << "a dry run changes nothing";

    CToolRun run = Run();
    EXPECT_EQ(0u, run.exitCode) << run.err;
    EXPECT_NE(std::string::npos, run.out.find(std::string("set ") + c.report)) << run.out;
    EXPECT_EQ(Cat({c.after, audio}), File()) << "only the sizes change";

    CToolRun again = Run();
    EXPECT_EQ(0u, again.exitCode) << again.err;
    EXPECT_NE(std::string::npos, again.out.find("the sizes already match the file")) << again.out;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RepairFix,
    ::testing::Values(
        FixCase{"SizesOfTheOpen", Header(38, 0), 10000, Header(10038, 10000),
                "RIFF size 38 -> 10038, data size 0 -> 10000"},
        FixCase{"StaleSizesOfARefresh", Header(176438, 176400), 200000, Header(200038, 200000),
                "RIFF size 176438 -> 200038, data size 176400 -> 200000"},
        FixCase{"JunkRoomUnder4GiBStaysWav", Header(74, 0, true), 4001,
                Header(4001 + 74, 4001, true), "RIFF size 74 -> 4075, data size 0 -> 4001"},
        FixCase{"OddFmtWithPad", Header(40, 0, false, 19), 400, Header(440, 400, false, 19),
                "RIFF size 40 -> 440, data size 0 -> 400"}),
    [](const ::testing::TestParamInfo<FixCase> &info) { return std::string(info.param.name); });

// A file that ended normally may carry chunks behind its data; its sizes
// agree with its length, and it is left alone.
TEST_F(Repair, FinishedFileWithTrailingChunkIsLeftAlone) {
    const Bytes info = Chunk("LIST", Cat({Id("INFO"), Chunk("INAM", Bytes(5, 'a'))}));
    const Bytes audio = Audio(4000);
    const Bytes file = Cat({Header(38 + 4000 + info.size(), 4000), audio, info});
    ASSERT_TRUE(CTempFile::Write(m_Path, file));
    CToolRun run = Run();
    EXPECT_EQ(0u, run.exitCode) << run.err;
    EXPECT_NE(std::string::npos, run.out.find("nothing changed")) << run.out;
    EXPECT_EQ(file, File());
}

struct RefuseCase {
    const char *name;
    Bytes file;
    const char *reason;
};

class RepairRefuse : public Repair, public ::testing::WithParamInterface<RefuseCase> {};

TEST_P(RepairRefuse, SaysWhyAndChangesNothing) {
    const RefuseCase &c = GetParam();
    ASSERT_TRUE(CTempFile::Write(m_Path, c.file));
    CToolRun run = Run();
    ASSERT_TRUE(run.started);
    EXPECT_EQ(1u, run.exitCode);
    EXPECT_NE(std::string::npos, run.err.find(c.reason)) << run.err;
    EXPECT_NE(std::string::npos, run.err.find("norvrecord: cannot repair")) << run.err;
    EXPECT_EQ(c.file, File());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RepairRefuse,
    ::testing::Values(
        RefuseCase{"ZeroHeader", Cat({Bytes(46, 0), Audio(1000)}),
                   "it has no RIFF header (its first bytes are zero)"},
        RefuseCase{"Text", Bytes(400, 'x'), "it is not a RIFF file (it starts with 'xxxx')"},
        RefuseCase{"NotWave", Cat({Id("RIFF"), Le32(100), Id("AVI "), Audio(100)}),
                   "it is a RIFF file of type 'AVI ', not WAVE"},
        RefuseCase{"NoDataChunk", Cat({Id("RIFF"), Le32(30), Id("WAVE"), Chunk("fmt ", Fmt())}),
                   "it has no data chunk"},
        RefuseCase{"DataBeforeFmt",
                   Cat({Id("RIFF"), Le32(38), Id("WAVE"), Id("data"), Le32(0), Audio(100)}),
                   "its data chunk comes before any fmt chunk"},
        RefuseCase{"ChunkPastTheEnd",
                   Cat({Id("RIFF"), Le32(38), Id("WAVE"), Id("fmt "), Le32(5000), Fmt()}),
                   "its 'fmt ' chunk runs past the end of the file"},
        RefuseCase{"Rf64WithoutDs64",
                   Cat({Id("RF64"), Le32(0xFFFFFFFF), Id("WAVE"), Chunk("fmt ", Fmt()), Id("data"),
                        Le32(0), Audio(8)}),
                   "it is marked RF64 but has no ds64 chunk"},
        RefuseCase{"TooShort", Bytes(5, 'R'), "it is too short for a RIFF header"}),
    [](const ::testing::TestParamInfo<RefuseCase> &info) { return std::string(info.param.name); });

TEST_F(Repair, MissingFileAndBadCommandLines) {
    CToolRun run = Run();
    EXPECT_EQ(1u, run.exitCode);
    EXPECT_NE(std::string::npos, run.err.find("cannot open '")) << run.err;
    EXPECT_NE(std::string::npos, run.err.find("file not found")) << run.err;
    CToolRun extra = CToolRun::Run(Tool(), L"--repair a.wav b.wav");
    EXPECT_EQ(2u, extra.exitCode);
    EXPECT_NE(std::string::npos, extra.err.find("--repair takes one file")) << extra.err;
    CToolRun dry = CToolRun::Run(Tool(), L"--dry-run a.wav b.wav");
    EXPECT_EQ(2u, dry.exitCode);
    EXPECT_NE(std::string::npos, dry.err.find("--dry-run goes with --repair")) << dry.err;
}

// Past 4 GiB (sparse files): with the JUNK room the file becomes RF64, with
// the sizes in ds64; without it the sizes saturate, and the tool says so.
TEST_F(Repair, Past4GiB) {
    const unsigned long long cbAudio = 0x100000000ull + 1000;
    for (bool junk : {true, false}) {
        SCOPED_TRACE(junk ? "junk room" : "plain");
        const Bytes header = Header(junk ? 74 : 38, 0, junk);
        const Bytes tail = Audio(1000);
        HANDLE h = CreateFileW(m_Path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
        ASSERT_NE(INVALID_HANDLE_VALUE, h);
        DWORD cb = 0;
        WriteFile(h, header.data(), static_cast<DWORD>(header.size()), &cb, nullptr);
        LARGE_INTEGER at;
        at.QuadPart = static_cast<LONGLONG>(header.size() + cbAudio - tail.size());
        SetFilePointerEx(h, at, nullptr, FILE_BEGIN);
        WriteFile(h, tail.data(), static_cast<DWORD>(tail.size()), &cb, nullptr);
        CloseHandle(h);
        const unsigned long long cbFile = header.size() + cbAudio;
        ASSERT_EQ(static_cast<LONGLONG>(cbFile), CTempFile::Size(m_Path));

        CToolRun run = Run();
        EXPECT_EQ(0u, run.exitCode) << run.err;
        Bytes got(header.size());
        h = CreateFileW(m_Path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                        FILE_ATTRIBUTE_NORMAL, nullptr);
        ASSERT_NE(INVALID_HANDLE_VALUE, h);
        ReadFile(h, got.data(), static_cast<DWORD>(got.size()), &cb, nullptr);
        CloseHandle(h);
        if (junk) {
            EXPECT_NE(std::string::npos, run.out.find("set the RF64 layout")) << run.out;
            const Bytes expected =
                Cat({Id("RF64"), Le32(0xFFFFFFFF), Id("WAVE"), Id("ds64"), Le32(28),
                     Le64(cbFile - 8), Le64(cbAudio), Le64(cbAudio / 4), Le32(0),
                     Chunk("fmt ", Fmt()), Id("data"), Le32(0xFFFFFFFF)});
            EXPECT_EQ(expected, got);
        } else {
            EXPECT_NE(std::string::npos, run.out.find("larger than a WAV header can describe"))
                << run.out;
            EXPECT_EQ(Header(0xFFFFFFFF, 0xFFFFFFFF), got);
        }
        CTempFile::Remove(m_Path);
    }
}

} // namespace
