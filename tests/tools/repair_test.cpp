// norvrecord --repair: WAV and RF64 files cut off by a crash get the sizes
// of their length; files it does not understand are refused in words; the
// audio bytes are never touched.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "CAxModule.h"
#include "CTempFile.h"
#include "CTestBytes.h"
#include "CToolRun.h"

namespace {

typedef std::vector<BYTE> Bytes;
// These aliases bind references to the CTestBytes functions, so a call here needs no class prefix.
// The deduction works for a name with a single signature; an overload added to one of them would
// stop its alias from compiling.
constexpr auto &Id = CTestBytes::Id;
constexpr auto &Le32 = CTestBytes::Le32;
constexpr auto &Le64 = CTestBytes::Le64;
constexpr auto &Cat = CTestBytes::Cat;

std::wstring Tool() {
    return CAxModule::ExeDirectory() + L"norvrecord.exe";
}

// The bytes run from 1 to 253 and are never zero, so audio cannot pass for a zeroed gap or a
// cleared header. The step of 13 shares no factor with 253, so the pattern repeats only after 253
// bytes. That is no multiple of the 4-byte frame, so audio moved by a few bytes compares unequal.
Bytes Audio(size_t cb) {
    Bytes b(cb);
    for (size_t i = 0; i < cb; ++i)
        b[i] = static_cast<BYTE>(1 + (i * 13) % 253);
    return b;
}
// 16-bit stereo at 44.1 kHz, 18 bytes (cbSize 0), or with one extra byte.
Bytes Fmt(size_t cb = 18) {
    // PCM tag 1, two channels, 176400 = 44100 * 4 bytes per second, 4 bytes per frame, 16 bits per
    // sample. The resize then appends zeros, which gives a cbSize of 0 in the 18-byte form.
    Bytes f = Cat({{1, 0, 2, 0}, Le32(44100), Le32(176400), {4, 0, 16, 0}});
    f.resize(cb, 0);
    return f;
}
// The size field states the body without its pad byte, while the chunk takes an even number of
// bytes in the file. A 19-byte fmt body says 19 and fills 8 + 19 + 1 = 28 bytes.
Bytes Chunk(const char *id, const Bytes &body) {
    Bytes pad(body.size() & 1, 0);
    return Cat({Id(id), Le32(body.size()), body, pad});
}
// With its 8-byte chunk header the room is 36 bytes, the same as a ds64 chunk with no table
// entries, so one can replace the other without moving what follows.
Bytes Junk() {
    return Chunk("JUNK", Bytes(28, 0));
}
// A header as the writer leaves it: any RIFF and data sizes.
Bytes Header(unsigned long long riff, unsigned long long data, bool junk = false,
             size_t cbFmt = 18) {
    // It ends right behind the data size, so a test appends the audio itself. The plain form is 12
    // + 26 + 8 = 46 bytes, which makes 38 the RIFF size with no audio. The JUNK room adds 36 (82
    // bytes, RIFF size 74), and a 19-byte fmt gives 48 bytes and 40.
    return Cat({Id("RIFF"), Le32(riff), Id("WAVE"), junk ? Junk() : Bytes(),
                Chunk("fmt ", Fmt(cbFmt)), Id("data"), Le32(data)});
}

// Each test works on one file at m_Path, which it writes itself before it runs the tool. TearDown
// also runs after a failed ASSERT, so the file goes away in that case too.
class Repair : public ::testing::Test {
protected:
    void SetUp() override {
        m_Path = CTempFile::Path(L"repair", L".wav");
        // The test starts with no file at the path; MissingFileAndBadCommandLines relies on that.
        CTempFile::Remove(m_Path);
    }
    void TearDown() override { CTempFile::Remove(m_Path); }
    // The extra text is joined straight to the quoted path, so it must begin with a space, as in
    // L" --dry-run".
    CToolRun Run(const wchar_t *pszExtra = L"") {
        return CToolRun::Run(Tool(), L"--repair " + CToolRun::Quote(m_Path) + pszExtra);
    }
    Bytes File() {
        Bytes b;
        // ASSERT_TRUE returns without a value and so cannot be used in a method that returns one.
        // A failed read marks the test as failed, and the comparison in the caller goes on with
        // whatever b holds.
        EXPECT_TRUE(CTempFile::Read(m_Path, &b));
        return b;
    }
    std::wstring m_Path;
};

// The two headers of a case have the same length, because a repair here overwrites sizes and moves
// nothing. The report text leaves out the leading verb, since the test looks for it behind both
// "would set " and "set ".
struct FixCase {
    const char *name;
    Bytes before;       // header as found
    size_t cbAudio;     // audio bytes behind it
    Bytes after;        // header expected
    const char *report; // a line of what it said
};

class RepairFix : public Repair, public ::testing::WithParamInterface<FixCase> {};

// Three runs share one file, and their order matters: the dry run must leave the damage in place
// for the real run, and the last run must find nothing to do in what the real one wrote.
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

    // The repaired sizes have to count as matching on the next run, even where the data stops
    // short of the end. In PartialFrameLeftOut three bytes remain behind the data, inside the RIFF
    // size.
    CToolRun again = Run();
    EXPECT_EQ(0u, again.exitCode) << again.err;
    EXPECT_NE(std::string::npos, again.out.find("the sizes already match the file")) << again.out;
}

// The RIFF size is the file length less 8, and the data size is the audio rounded down to whole
// frames of 4 bytes. For PartialFrameLeftOut the file has 46 + 10003 bytes, so RIFF becomes 10041
// while data becomes 10000. For OddFmtWithPad the header is 48 bytes, so 400 bytes of audio give
// 48 + 400 - 8 = 440.
INSTANTIATE_TEST_SUITE_P(
    Cases, RepairFix,
    ::testing::Values(
        FixCase{"SizesOfTheOpen", Header(38, 0), 10000, Header(10038, 10000),
                "RIFF size 38 -> 10038, data size 0 -> 10000"},
        FixCase{"StaleSizesOfARefresh", Header(176438, 176400), 200000, Header(200038, 200000),
                "RIFF size 176438 -> 200038, data size 176400 -> 200000"},
        // The data ends after the last whole frame (4 bytes each); the odd
        // byte stays inside the RIFF chunk, behind the data.
        FixCase{"JunkRoomUnder4GiBStaysWav", Header(74, 0, true), 4001,
                Header(4001 + 74, 4000, true), "RIFF size 74 -> 4075, data size 0 -> 4000"},
        FixCase{"PartialFrameLeftOut", Header(38, 0), 10003, Header(10041, 10000),
                "RIFF size 38 -> 10041, data size 0 -> 10000"},
        FixCase{"OddFmtWithPad", Header(40, 0, false, 19), 400, Header(440, 400, false, 19),
                "RIFF size 40 -> 440, data size 0 -> 400"}),
    [](const ::testing::TestParamInfo<FixCase> &info) { return std::string(info.param.name); });

// A file that ended normally may carry chunks behind its data; its sizes
// agree with its length, and it is left alone.
TEST_F(Repair, FinishedFileWithTrailingChunkIsLeftAlone) {
    const Bytes info = Chunk("LIST", Cat({Id("INFO"), Chunk("INAM", Bytes(5, 'a'))}));
    const Bytes audio = Audio(4000);
    // The LIST chunk is 26 bytes: its header of 8, the INFO id of 4, and an INAM chunk of 8 + 5 +
    // 1 pad. The RIFF size of 38 + 4000 + 26 = 4064 is thus exactly the file length less 8,
    // although the data ends 26 bytes earlier.
    const Bytes file = Cat({Header(38 + 4000 + info.size(), 4000), audio, info});
    ASSERT_TRUE(CTempFile::Write(m_Path, file));
    CToolRun run = Run();
    EXPECT_EQ(0u, run.exitCode) << run.err;
    EXPECT_NE(std::string::npos, run.out.find("nothing changed")) << run.out;
    EXPECT_EQ(file, File());
}

// A file whose data size is right but whose RIFF size is not, with a LIST
// chunk behind the data: only the RIFF size changes, the data does not grow
// over the LIST. The file stays beside the test for the native readers
// (check-repair-outputs.sh: the title and 2560 frames).
TEST_F(Repair, DataFollowedByChunksKeepsItsSize) {
    // The terminating zero makes the title 6 bytes long, an even size, so INAM needs no pad byte.
    const Bytes title = Cat({CTestBytes::Text("Title"), Bytes(1, 0)});
    const Bytes info = Chunk("LIST", Cat({Id("INFO"), Chunk("INAM", title)}));
    // 8 + 4 + (8 + 6) = 26. The expected RIFF size of 10304 rests on this figure: 38 + 10240 + 26.
    ASSERT_EQ(26u, info.size());
    const Bytes audio = Audio(10240);
    const Bytes body = Cat({audio, info});
    // The RIFF size is still the one of an empty file, while the data size already covers the
    // audio. Were the data to grow to the end of the file, it would become 10266 or, in whole
    // frames, 10264, and players would hear the LIST bytes.
    ASSERT_TRUE(CTempFile::Write(m_Path, Cat({Header(38, 10240), body})));
    CToolRun run = Run();
    EXPECT_EQ(0u, run.exitCode) << run.err;
    // The report states both sizes, even the one that stays the same.
    EXPECT_NE(std::string::npos,
              run.out.find("set RIFF size 38 -> 10304, data size 10240 -> 10240"))
        << run.out;
    EXPECT_EQ(Cat({Header(10304, 10240), body}), File());

    // The copy has a fixed name beside the test program, and TearDown does not remove it.
    const std::wstring kept = CAxModule::ExeDirectory() + L"repaired-list.wav";
    ASSERT_TRUE(CTempFile::Write(kept, File()));
}

// Hostile headers: every one ends, at once, in a refusal that names the
// fault or in a repair whose header is spelled out here; none may hang the
// walk (32-bit positions once wrapped on chunk sizes near 4 GiB).
struct HostileCase {
    const char *name;
    // The whole file, audio included, unlike FixCase, which keeps header and audio apart.
    Bytes file;
    DWORD exitCode;     // 1 refused, 0 repaired
    const char *text;   // what it says
    Bytes repairedHead; // with exit 0: the new header; the bytes behind it stay
};

class RepairHostile : public Repair, public ::testing::WithParamInterface<HostileCase> {};

TEST_P(RepairHostile, EndsInARefusalOrARepair) {
    const HostileCase &c = GetParam();
    ASSERT_TRUE(CTempFile::Write(m_Path, c.file));
    // Started directly and not through the fixture's Run, in order to pass a limit of 20000 ms. A
    // walk that never ends then fails its own case and does not stall the whole suite.
    CToolRun run =
        CToolRun::Run(Tool(), L"--repair " + CToolRun::Quote(m_Path), std::wstring(), 20000);
    ASSERT_TRUE(run.started);
    // The run that hit the limit is recognised by this exit code. It is checked first, so a hang
    // is reported as one and not as a wrong exit code.
    ASSERT_NE(0xDEADu, run.exitCode) << "the repair did not end within 20 s";
    EXPECT_EQ(c.exitCode, run.exitCode) << run.out << run.err;
    // Refusals are said on the error stream, repairs on the standard output.
    const std::string &said = c.exitCode == 0 ? run.out : run.err;
    EXPECT_NE(std::string::npos, said.find(c.text)) << said;
    if (c.exitCode != 0) {
        EXPECT_EQ(c.file, File());
        return;
    }
    // The new header replaces as many bytes as it has itself, and the rest is taken from the file
    // as written. This holds only while the repaired header is as long as the damaged one.
    Bytes expected = c.repairedHead;
    expected.insert(expected.end(), c.file.begin() + c.repairedHead.size(), c.file.end());
    EXPECT_EQ(expected, File());
}

// The RIFF size is not computed from the chunks. The default of 38 is what a file just opened
// would say, so a case is stale unless it passes its own value. The chunks are joined as they
// come, without added padding.
Bytes Riff(std::initializer_list<Bytes> chunks, const char *form = "RIFF",
           unsigned long long riff = 38) {
    Bytes b = Cat({Id(form), Le32(riff), Id("WAVE")});
    for (const Bytes &c : chunks)
        b.insert(b.end(), c.begin(), c.end());
    return b;
}
// A chunk header alone, whose size need not agree with what follows. Chunk cannot do this, as it
// takes the size from the body.
Bytes Raw(const char *id, unsigned long long size) {
    return Cat({Id(id), Le32(size)});
}
// The body is three 64-bit fields and a 32-bit table length of zero: 3 * 8 + 4 = 28.
Bytes Ds64(unsigned long long riff, unsigned long long data, unsigned long long frames) {
    return Cat({Raw("ds64", 28), Le64(riff), Le64(data), Le64(frames), Le32(0)});
}

// The sizes near 4 GiB are those that bring a 32-bit position back. 0xFFFFFFF8 plus the 8-byte
// header is 2^32, a step of zero, so the walk would stay on the same chunk. 0xFFFFFFF7 is odd and
// reaches the same sum with its pad byte. 0xFFFFFFFF plus pad and header steps by just 8, into the
// chunk's own bytes. The last case has 46 + 400 + 8 + 10 = 464 bytes: RIFF 456, and 418 bytes
// behind the header hold 416 in whole frames.
INSTANTIATE_TEST_SUITE_P(
    Cases, RepairHostile,
    ::testing::Values(
        HostileCase{"ChunkSizeFFFFFFF7",
                    Riff({Chunk("fmt ", Fmt()), Raw("abcd", 0xFFFFFFF7), Audio(64)}),
                    1,
                    "its 'abcd' chunk runs past the end of the file",
                    {}},
        HostileCase{"ChunkSizeFFFFFFF8",
                    Riff({Chunk("fmt ", Fmt()), Raw("abcd", 0xFFFFFFF8), Audio(64)}),
                    1,
                    "its 'abcd' chunk runs past the end of the file",
                    {}},
        HostileCase{"ChunkSizeFFFFFFFF",
                    Riff({Chunk("fmt ", Fmt()), Raw("abcd", 0xFFFFFFFF), Audio(64)}),
                    1,
                    "its 'abcd' chunk runs past the end of the file",
                    {}},
        HostileCase{"FmtSizeFFFFFFF8",
                    Riff({Raw("fmt ", 0xFFFFFFF8), Fmt(), Audio(64)}),
                    1,
                    "its 'fmt ' chunk runs past the end of the file",
                    {}},
        HostileCase{"JunkSizeFFFFFFF7",
                    Riff({Raw("JUNK", 0xFFFFFFF7), Bytes(28, 0), Audio(64)}),
                    1,
                    "its 'JUNK' chunk runs past the end of the file",
                    {}},
        HostileCase{"Ds64SizeFFFFFFF8",
                    Riff({Raw("ds64", 0xFFFFFFF8), Bytes(28, 0), Audio(64)}, "RF64", 0xFFFFFFFF),
                    1,
                    "its 'ds64' chunk runs past the end of the file",
                    {}},
        HostileCase{"EmptyChunksThenNoData",
                    Riff({Chunk("fmt ", Fmt()), Raw("zero", 0), Raw("zero", 0), Raw("zero", 0)}),
                    1,
                    "it has no data chunk",
                    {}},
        HostileCase{"FmtTooShort",
                    Riff({Chunk("fmt ", Bytes(2, 1)), Raw("data", 0), Audio(8)}),
                    1,
                    "its fmt chunk is too short to describe the audio",
                    {}},
        HostileCase{
            "DataHeaderCut", Riff({Chunk("fmt ", Fmt()), Id("da")}), 1, "it has no data chunk", {}},
        HostileCase{"Ds64NotFirst",
                    Riff({Chunk("fmt ", Fmt()), Ds64(0, 0, 0), Raw("data", 0), Audio(8)}, "RF64",
                         0xFFFFFFFF),
                    1,
                    "its ds64 chunk is not where RF64 puts it",
                    {}},
        HostileCase{
            "Ds64Short",
            Riff({Chunk("ds64", Bytes(8, 0)), Chunk("fmt ", Fmt()), Raw("data", 0), Audio(8)},
                 "RF64", 0xFFFFFFFF),
            1,
            "its ds64 chunk is not where RF64 puts it",
            {}},
        // 82 header bytes + 400 of audio: ds64 gets the real sizes.
        HostileCase{"Ds64SizesHuge",
                    Riff({Ds64(0xFFFFFFFFFFFFFFF0ull, 0xFFFFFFFFFFFFFFF0ull, 0xFFFFFFFFFFFFFFFull),
                          Chunk("fmt ", Fmt()), Raw("data", 0xFFFFFFFF), Audio(400)},
                         "RF64", 0xFFFFFFFF),
                    0, "data size 18446744073709551600 -> 400",
                    Riff({Ds64(474, 400, 100), Chunk("fmt ", Fmt()), Raw("data", 0xFFFFFFFF)},
                         "RF64", 0xFFFFFFFF)},
        HostileCase{
            "SizesAllOnes",
            Riff({Chunk("fmt ", Fmt()), Raw("data", 0xFFFFFFFF), Audio(400)}, "RIFF", 0xFFFFFFFF),
            0, "RIFF size 4294967295 -> 438, data size 4294967295 -> 400", Header(438, 400)},
        HostileCase{
            "OddChunkWithPadBeforeData",
            Riff({Chunk("odd ", Bytes(1, 7)), Chunk("fmt ", Fmt()), Raw("data", 0), Audio(40)}), 0,
            "RIFF size 38 -> 88, data size 0 -> 40",
            Riff({Chunk("odd ", Bytes(1, 7)), Chunk("fmt ", Fmt()), Raw("data", 40)}, "RIFF", 88)},
        // A chunk behind the data whose size runs past the end is not a
        // finish's chunk: those bytes are audio written after the last
        // refresh, and the data takes them in whole frames.
        HostileCase{"ChunkBehindDataRunsPastTheEnd",
                    Cat({Header(38, 400), Audio(400), Raw("LIST", 0xFFFFFFF8), Audio(10)}), 0,
                    "RIFF size 38 -> 456, data size 400 -> 416", Header(456, 416)}),
    [](const ::testing::TestParamInfo<HostileCase> &info) { return std::string(info.param.name); });

struct RefuseCase {
    const char *name;
    Bytes file;
    const char *reason;
};

class RepairRefuse : public Repair, public ::testing::WithParamInterface<RefuseCase> {};

// A refusal has to leave the file byte for byte as it was. The reason and the fixed opening words
// are looked for separately, so the test does not depend on what stands between them.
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

// Each file is wrong in one way that the walk meets first. In ChunkPastTheEnd, fmt claims 5000
// bytes where 18 follow; in DataBeforeFmt the frame size is still unknown when the data chunk
// comes, so whole frames could not be counted.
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

// A file that cannot be opened ends with exit code 1, a command line that makes no sense with 2.
// The names a.wav and b.wav need not exist, since the message expected is about the arguments.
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
    // The low 32 bits of this size are 1000, so a size cut down to 32 bits would show up as a
    // small, believable number. It is also a multiple of 4, which leaves no partial frame to
    // account for.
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
        // Seeking beyond the end and writing the last 1000 bytes sets the length without writing
        // the gap, which reads as zeros. The tail thus ends exactly at header + cbAudio.
        at.QuadPart = static_cast<LONGLONG>(header.size() + cbAudio - tail.size());
        SetFilePointerEx(h, at, nullptr, FILE_BEGIN);
        WriteFile(h, tail.data(), static_cast<DWORD>(tail.size()), &cb, nullptr);
        CloseHandle(h);
        const unsigned long long cbFile = header.size() + cbAudio;
        // A write or seek that failed above, for example on a full disk, shows here as a wrong
        // length, before the tool is run.
        ASSERT_EQ(static_cast<LONGLONG>(cbFile), CTempFile::Size(m_Path));

        CToolRun run = Run();
        EXPECT_EQ(0u, run.exitCode) << run.err;
        // Only the header is read back; File() would load more than 4 GiB into memory.
        Bytes got(header.size());
        h = CreateFileW(m_Path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                        FILE_ATTRIBUTE_NORMAL, nullptr);
        ASSERT_NE(INVALID_HANDLE_VALUE, h);
        ReadFile(h, got.data(), static_cast<DWORD>(got.size()), &cb, nullptr);
        CloseHandle(h);
        if (junk) {
            EXPECT_NE(std::string::npos, run.out.find("set the RF64 layout")) << run.out;
            // The ds64 chunk fills the 36 bytes of the JUNK room, so fmt and data stay at their
            // offsets and the header is still 82 bytes. The 32-bit sizes become 0xFFFFFFFF, which
            // in RF64 refers the reader to ds64. The frame count is cbAudio / 4 = 1073742074.
            const Bytes expected =
                Cat({Id("RF64"), Le32(0xFFFFFFFF), Id("WAVE"), Id("ds64"), Le32(28),
                     Le64(cbFile - 8), Le64(cbAudio), Le64(cbAudio / 4), Le32(0),
                     Chunk("fmt ", Fmt()), Id("data"), Le32(0xFFFFFFFF)});
            EXPECT_EQ(expected, got);
        } else {
            EXPECT_NE(std::string::npos, run.out.find("larger than a WAV header can describe"))
                << run.out;
            // Without the room there is no place for 64-bit sizes, so both fields take the largest
            // 32-bit value.
            EXPECT_EQ(Header(0xFFFFFFFF, 0xFFFFFFFF), got);
        }
        // Removed inside the loop, so that the second round does not start with the first large
        // file still on the disk.
        CTempFile::Remove(m_Path);
    }
}

// FLAC files made by the host's flac encoder (make-repair-flac.sh): the
// whole file, its copy with STREAMINFO's count and frame sizes zeroed, and a
// copy cut 100 bytes into its last frame. The expected figures are the
// encoder's: 22050 samples in five frames of 4096 and one of 1570.
const unsigned long long kWholeSamples = 22050;
// 20480 samples, the count once the partial sixth frame is left out.
const unsigned long long kWholeFrameSamples = 5 * 4096;

Bytes Fixture(const wchar_t *pszName) {
    Bytes b;
    EXPECT_TRUE(CTempFile::Read(CAxModule::ExeDirectory() + pszName, &b)) << "missing fixture";
    return b;
}
// STREAMINFO's fields, read from the bytes as the format lays them out.
unsigned long long TotalSamples(const Bytes &f) {
    unsigned long long total = f[21] & 0x0F;
    for (int i = 22; i < 26; ++i)
        total = total << 8 | f[i];
    return total;
}
// A 24-bit number, high byte first. In a FLAC file the smallest frame size is at offset 12 and the
// largest at 15.
unsigned FrameSize(const Bytes &f, size_t at) {
    return static_cast<unsigned>(f[at]) << 16 | f[at + 1] << 8 | f[at + 2];
}
// The 16 bytes end STREAMINFO; all zeros is the format's way to say that no checksum is known.
bool Md5Unset(const Bytes &f) {
    return std::all_of(f.begin() + 26, f.begin() + 42, [](BYTE b) { return b == 0; });
}

// With bUnchanged the test stops after comparing the whole file, so total, bCut and keep have an
// effect only in the cases that write.
struct FlacCase {
    const char *name;
    const wchar_t *fixture;
    const wchar_t *options;
    const char *said;         // in the report
    unsigned long long total; // STREAMINFO's sample count afterwards
    bool bCut;                // the torn frame is cut off
    bool bUnchanged;          // the file stays byte for byte
    const wchar_t *keep;      // a copy left for the host readers, or nullptr
};

class RepairFlac : public Repair, public ::testing::WithParamInterface<FlacCase> {
protected:
    // Replaces the base SetUp for the sake of the suffix; the inherited TearDown removes whatever
    // path m_Path holds.
    void SetUp() override {
        m_Path = CTempFile::Path(L"repair", L".flac");
        CTempFile::Remove(m_Path);
    }
};

TEST_P(RepairFlac, StreamInfoFromTheWholeFrames) {
    const FlacCase &c = GetParam();
    const Bytes whole = Fixture(L"repair-whole.flac");
    const Bytes before = Fixture(c.fixture);
    // 42 bytes are the marker (4), the block header (4) and STREAMINFO (34). The comparisons below
    // index up to that point, so a short or missing fixture must stop the test here.
    ASSERT_GT(before.size(), 42u);
    ASSERT_TRUE(CTempFile::Write(m_Path, before));
    CToolRun run = Run(c.options);
    ASSERT_TRUE(run.started);
    EXPECT_EQ(0u, run.exitCode) << run.err;
    EXPECT_NE(std::string::npos, run.out.find(c.said)) << run.out;
    const Bytes after = File();
    if (c.bUnchanged) {
        EXPECT_EQ(before, after);
        return;
    }
    ASSERT_GT(after.size(), 42u);
    EXPECT_EQ(c.total, TotalSamples(after));
    EXPECT_TRUE(Md5Unset(after));
    // Everything but STREAMINFO's counts and MD5 is the file as it was: the
    // marker, the block sizes, the format fields, the other blocks, the frames.
    EXPECT_TRUE(std::equal(after.begin(), after.begin() + 12, before.begin()));
    // Bytes 12 to 17, the frame sizes, are skipped because a repair may set them. Bytes 18 to 20
    // hold the sample rate, the channels and the top bit of the sample width.
    EXPECT_TRUE(std::equal(after.begin() + 18, after.begin() + 21, before.begin() + 18));
    // This byte is shared: its high half belongs to the sample width and must stay, its low half
    // is the top of the sample count and may change.
    EXPECT_EQ(before[21] & 0xF0, after[21] & 0xF0);
    EXPECT_TRUE(std::equal(after.begin() + 42, after.end(), before.begin() + 42));
    if (c.bCut) {
        EXPECT_LT(after.size(), before.size());
    } else {
        EXPECT_EQ(before.size(), after.size());
    }
    if (c.total == kWholeSamples) {
        // All frames are there: the encoder's own frame sizes.
        EXPECT_EQ(FrameSize(whole, 12), FrameSize(after, 12));
        EXPECT_EQ(FrameSize(whole, 15), FrameSize(after, 15));
    } else {
        // Without the last frame the encoder's figures are only a bound. The largest frame can
        // only be as large or smaller, while the smallest may rise if the lost frame held it, so
        // it is compared with the largest alone.
        EXPECT_GE(FrameSize(whole, 15), FrameSize(after, 15));
        EXPECT_LE(FrameSize(after, 12), FrameSize(after, 15));
        EXPECT_NE(0u, FrameSize(after, 12));
    }
    // A second repair finds nothing left to do.
    CToolRun again = Run(c.options);
    EXPECT_EQ(0u, again.exitCode) << again.err;
    EXPECT_NE(std::string::npos, again.out.find("STREAMINFO already matches")) << again.out;
    // Also holds for TornReported, where the partial frame is still in the file: the count already
    // leaves it out, so there is nothing to set.
    EXPECT_EQ(after, File());
    if (c.keep != nullptr) {
        // A fixed name beside the test program, and no tear-down removes it.
        ASSERT_TRUE(CTempFile::Write(CAxModule::ExeDirectory() + c.keep, after));
    }
}

// The torn fixture still claims 22050 samples. It is repaired with its partial frame kept, tried
// with --dry-run, and cut; the two runs that write both end at 20480 samples, and only the cut
// makes the file shorter.
INSTANTIATE_TEST_SUITE_P(
    Cases, RepairFlac,
    ::testing::Values(
        FlacCase{"Whole", L"repair-whole.flac", L"",
                 "STREAMINFO already matches its 6 whole frames; nothing changed", kWholeSamples,
                 false, true, nullptr},
        FlacCase{"ZeroedDryRun", L"repair-zeroed.flac", L" --dry-run",
                 "would set total samples 0 -> 22050, frame sizes 0..0 -> ", kWholeSamples, false,
                 true, nullptr},
        FlacCase{"Zeroed", L"repair-zeroed.flac", L"", "set total samples 0 -> 22050",
                 kWholeSamples, false, false, L"repaired-zeroed.flac"},
        FlacCase{"TornReported", L"repair-torn.flac", L"",
                 "a frame the crash left partial; left as they are (--truncate-torn cuts them off)",
                 kWholeFrameSamples, false, false, L"repaired-torn-kept.flac"},
        FlacCase{"TornDryRun", L"repair-torn.flac", L" --truncate-torn --dry-run",
                 "a frame the crash left partial; would cut off", kWholeFrameSamples, true, true,
                 nullptr},
        FlacCase{"TornCut", L"repair-torn.flac", L" --truncate-torn",
                 "set total samples 22050 -> 20480", kWholeFrameSamples, true, false,
                 L"repaired-torn-cut.flac"}),
    [](const ::testing::TestParamInfo<FlacCase> &info) { return std::string(info.param.name); });

TEST_F(Repair, FlacRefusedInWords) {
    // The base SetUp has left no file at its .wav path, so the name can be replaced without
    // leaving anything behind.
    m_Path = CTempFile::Path(L"repair", L".flac");
    // In the first file 0x80 marks a last block of type 0, which is STREAMINFO, but with a length
    // of 10. The second has the right length and an all-zero body, hence a rate of 0. In the
    // third, 0A C4 42 F0 is a sound format: 0x0AC44 = 44100 Hz, then two channels and 16 bits. The
    // walk therefore gets past STREAMINFO to a block that claims 0x1000 = 4096 bytes with none
    // behind it.
    const struct {
        Bytes file;
        const char *reason;
    } cases[] = {
        {Cat({Id("fLaC"), {0x80, 0, 0, 10}, Bytes(60, 1)}),
         "its first metadata block is not a STREAMINFO of 34 bytes"},
        {Cat({Id("fLaC"), {0x00, 0, 0, 34}, Bytes(34, 0)}),
         "its STREAMINFO states a sample rate of 0"},
        {Cat({Id("fLaC"),
              {0x00, 0, 0, 34},
              Bytes(10, 0x10),
              {0x0A, 0xC4, 0x42, 0xF0},
              Bytes(20, 0),
              {0x04, 0x00, 0x10, 0x00}}),
         "its metadata blocks run past the end of the file"},
    };
    for (const auto &c : cases) {
        ASSERT_TRUE(CTempFile::Write(m_Path, c.file));
        CToolRun run = Run();
        EXPECT_EQ(1u, run.exitCode);
        EXPECT_NE(std::string::npos, run.err.find(c.reason)) << run.err;
        EXPECT_EQ(c.file, File());
    }
    CToolRun run = CToolRun::Run(Tool(), L"--truncate-torn a.wav b.wav");
    EXPECT_EQ(2u, run.exitCode);
    EXPECT_NE(std::string::npos, run.err.find("--truncate-torn goes with --repair")) << run.err;
}

} // namespace
