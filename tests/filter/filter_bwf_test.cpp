// The writer's broadcast extension, markers and free-space guard through its
// public interfaces: each file of a switched series has its own origin and
// the markers that fall in it; the guard finishes a file on a small real
// filesystem (a 40 MiB tmpfs that a fixture mounts, reached as Z:).
#include <windows.h>
#include <gtest/gtest.h>

#include "CComEnvironment.h"
#include "CEventDrain.h"
#include "CTempFile.h"
#include "CWavParse.h"
#include "CWriterRig.h"

#include <evcode.h>
#include <mmreg.h>
#include <vfwmsgs.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// The initialiser does the work here: it runs during static initialisation, so the COM environment
// is registered before the tests start.
const ::testing::Environment *const g_com = CComEnvironment::Register();

typedef std::vector<BYTE> Bytes;
const REFERENCE_TIME kSecond = 10000000;
// 44100 frames of 4 bytes. The tests send fractions of this, so a tenth is 17640 bytes or 4410
// frames, and a half is 88200 bytes or 22050 frames.
const ULONG kSecondBytes = 176400; // 44.1 kHz, 2 x 16 bits

// A chunk's body by its id, after "RIFF" size "WAVE"; empty when absent.
Bytes Chunk(const Bytes &file, const char *id) {
    // The loop runs only while a whole 8-byte chunk header (id and size) is left, so a file of 12
    // bytes or fewer yields an empty result.
    for (size_t at = 12; at + 8 <= file.size();) {
        const DWORD cb = CWavParse::Le32(file, at + 4);
        // The body must fit in the file as well. A chunk whose stated size runs past the end
        // counts as absent instead of being copied short.
        if (std::memcmp(&file[at], id, 4) == 0 && at + 8 + cb <= file.size())
            return Bytes(file.begin() + at + 8, file.begin() + at + 8 + cb);
        // RIFF pads an odd body to an even length without counting the pad in the size: a 5-byte
        // body moves the walk on by 8 + 5 + 1 = 14.
        at += 8 + cb + (cb & 1);
    }
    return Bytes();
}
// Offset of the chunk's header, not of its body. An absent chunk gives the file's size, so it
// compares as lying behind every chunk that is present.
size_t ChunkAt(const Bytes &file, const char *id) {
    for (size_t at = 12; at + 8 <= file.size();) {
        if (std::memcmp(&file[at], id, 4) == 0)
            return at;
        const DWORD cb = CWavParse::Le32(file, at + 4);
        at += 8 + cb + (cb & 1);
    }
    return file.size();
}
// A fixed-width text field, cut at its first zero. A field filled to its last byte has no zero and
// comes back whole; a field beyond the buffer gives a text that fails the comparison visibly.
std::string Text(const Bytes &b, size_t at, size_t cb) {
    if (at + cb > b.size())
        return "(outside)";
    std::string s(reinterpret_cast<const char *>(b.data()) + at, cb);
    return s.substr(0, s.find('\0'));
}
struct Cue {
    DWORD id;
    DWORD frame;
};
std::vector<Cue> CuePoints(const Bytes &cue) {
    std::vector<Cue> points;
    // The size test keeps an absent chunk, which arrives as an empty body, from being read for its
    // count. Records of 24 bytes follow the 4-byte count, so the second has its id at 28 and its
    // frame at 28 + 20 = 48.
    for (DWORD i = 0; cue.size() >= 4 && i < CWavParse::Le32(cue, 0); i++)
        points.push_back({CWavParse::Le32(cue, 4 + 24 * i), CWavParse::Le32(cue, 4 + 24 * i + 20)});
    return points;
}
// Finds a label by the cue id it refers to, whatever the order in the list. The walk starts at 4
// to step over the list's type; within an entry the cue id takes the first 4 bytes of the body, so
// the text starts at 12 and has cb - 4 bytes.
std::string Label(const Bytes &list, DWORD id) {
    for (size_t at = 4; at + 12 <= list.size();) {
        const DWORD cb = CWavParse::Le32(list, at + 4);
        if (std::memcmp(&list[at], "labl", 4) == 0 && CWavParse::Le32(list, at + 8) == id)
            return Text(list, at + 12, cb - 4);
        at += 8 + cb + (cb & 1);
    }
    return "(none)";
}

class Bwf : public ::testing::Test {
protected:
    // A failed assertion here skips the test's body, but googletest still runs TearDown, which is
    // why the interface pointers start as null and are tested there.
    void SetUp() override {
        ASSERT_TRUE(m_Rig.Ok());
        ASSERT_EQ(S_OK, m_Rig.Writer->QueryInterface(IID_IKaAudioWriterMarkers,
                                                     reinterpret_cast<void **>(&m_pMarkers)));
        ASSERT_EQ(S_OK, m_Rig.Writer->QueryInterface(IID_IKaAudioWriterFileSwitch,
                                                     reinterpret_cast<void **>(&m_pSwitch)));
        ASSERT_EQ(S_OK, m_Rig.Writer->QueryInterface(IID_IKaAudioWriterMetadata,
                                                     reinterpret_cast<void **>(&m_pMeta)));
    }
    void TearDown() override {
        // These three references must go before the rig's Teardown: each counts on the writer, and
        // one still held would make its last Release non-zero.
        if (m_pMarkers)
            m_pMarkers->Release();
        if (m_pSwitch)
            m_pSwitch->Release();
        if (m_pMeta)
            m_pMeta->Release();
        ULONG writer = 0, source = 0;
        m_Rig.Teardown(&writer, &source);
        EXPECT_EQ(0u, writer) << "writer's last Release";
        EXPECT_EQ(0u, source) << "source's last Release";
    }

    CWriterRig m_Rig;
    IKaAudioWriterMarkers *m_pMarkers = nullptr;
    IKaAudioWriterFileSwitch *m_pSwitch = nullptr;
    IKaAudioWriterMetadata *m_pMeta = nullptr;
};

TEST_F(Bwf, EachFileOfASeriesHasItsOwnOriginAndItsMarkers) {
    ASSERT_EQ(S_OK, m_Rig.ConnectPcm44k());
    ASSERT_EQ(S_OK, m_pMeta->SetMetadataFlags(KAWRITER_META_BEXT));
    ASSERT_EQ(S_OK, m_pMeta->SetCommentW(L"comment", L"Night log"));
    ASSERT_EQ(S_OK, m_pMeta->SetCommentW(L"originator", L"Desk 1"));
    // 00:00:22.675 on 2 January 2024, at 44.1 kHz.
    ASSERT_EQ(S_OK, m_pMarkers->SetTimeReference(2024, 1, 2, 1000000));
    // 30 February is refused, and the refusal must leave the origin set just before in force: both
    // files are checked for 2024-01-02 below.
    EXPECT_EQ(E_INVALIDARG, m_pMarkers->SetTimeReference(2023, 2, 30, 0));
    const std::wstring a = CTempFile::Path(L"bwfa", L".wav");
    const std::wstring b = CTempFile::Path(L"bwfb", L".wav");
    ASSERT_EQ(S_OK, m_Rig.Sink->SetFileName(a.c_str(), nullptr));
    ASSERT_EQ(S_OK, m_Rig.Control->Run());

    // Placed a quarter of a second into the stream before any audio has been sent, so the writer
    // has to keep it until frame 11025 arrives.
    ASSERT_EQ(S_OK, m_pMarkers->AddMarkerAt(kSecond / 4, L"a"));
    ASSERT_EQ(S_OK, m_Rig.Send(Pattern(kSecondBytes, 1), 0, kSecond));
    // At the very end of the first file with a switch to follow: the next
    // file's first frame.
    ULONGLONG frame = 0;
    ASSERT_EQ(S_OK, m_pMarkers->AddMarker(L"now", &frame));
    EXPECT_EQ(44100u, frame);
    // Also ahead of the audio, and for a file not yet named: 1.2 s is frame 52920 of the stream,
    // which is frame 52920 - 44100 = 8820 of the second file.
    ASSERT_EQ(S_OK, m_pMarkers->AddMarkerAt(kSecond + kSecond / 5, L"b"));
    ASSERT_EQ(S_OK, m_pMarkers->AddMarkerAt(kSecond * 9, L"never")); // past the end
    DWORD cookie = 0;
    ASSERT_EQ(S_OK, m_pSwitch->SwitchToFile(b.c_str(), &cookie));
    // This sample starts exactly where the first file ends, so the whole of it belongs to the
    // second file and the cut falls between two samples.
    ASSERT_EQ(S_OK, m_Rig.Send(Pattern(kSecondBytes / 2, 2), kSecond, kSecond * 3 / 2));
    EXPECT_EQ(E_INVALIDARG, m_pMarkers->AddMarkerAt(kSecond / 2, L"late"))
        << "the first file is finished";
    EXPECT_EQ(E_INVALIDARG, m_pMarkers->AddMarkerAt(-1, nullptr));
    ASSERT_EQ(S_OK, m_Rig.Control->Stop());
    ASSERT_EQ(S_OK, m_Rig.Audio->Finalize());

    struct Expect {
        const std::wstring *path;
        ULONG cbData;
        const char *time;
        DWORD timeReference;
        std::vector<Cue> cues;
        std::vector<std::string> labels;
    };
    // The second file's origin is the first's plus the 44100 frames recorded before it: 1000000 /
    // 44100 is 22.67 s and 1044100 / 44100 is 23.67 s, both cut to whole seconds in the time
    // field. Cue ids start again at 1 in each file, and the marker at 9 s appears in neither.
    const Expect files[] = {
        {&a, kSecondBytes, "00:00:22", 1000000, {{1, 11025}}, {"a"}},
        {&b, kSecondBytes / 2, "00:00:23", 1044100, {{1, 0}, {2, 8820}}, {"now", "b"}},
    };
    for (const Expect &e : files) {
        Bytes file;
        ASSERT_TRUE(CTempFile::Read(*e.path, &file));
        const CWavParse wav(file);
        ASSERT_TRUE(wav.Ok()) << wav.Error();
        EXPECT_EQ(e.cbData, wav.DataSize());
        // A RIFF size leaves out the 8 bytes of its own id and size field.
        EXPECT_EQ(file.size() - 8, wav.RiffSize());
        const Bytes bext = Chunk(file, "bext");
        ASSERT_EQ(602u + 48, bext.size()) << "bext with a 47-byte history and its zero";
        // The fields lie end to end: description 256 bytes, originator 32, originator reference
        // 32, date 10, time 8. That puts the 64-bit time reference at 338, low half first, and the
        // coding history behind the fixed 602 bytes.
        EXPECT_EQ("Night log", Text(bext, 0, 256));
        EXPECT_EQ("Desk 1", Text(bext, 256, 32));
        // The test sets no originator reference, so the field must stay empty.
        EXPECT_EQ("", Text(bext, 288, 32));
        EXPECT_EQ("2024-01-02", Text(bext, 320, 10));
        EXPECT_EQ(e.time, Text(bext, 330, 8));
        EXPECT_EQ(e.timeReference, CWavParse::Le32(bext, 338));
        EXPECT_EQ(0u, CWavParse::Le32(bext, 342));
        EXPECT_EQ("A=PCM,F=44100,W=16,M=stereo,T=KA Audio Writer\r\n", Text(bext, 602, 47));
        EXPECT_LT(ChunkAt(file, "bext"), ChunkAt(file, "fmt ")) << "a reader meets bext first";
        const std::vector<Cue> cues = CuePoints(Chunk(file, "cue "));
        // Fatal on purpose: the loop below indexes the expected cues and labels by the position of
        // the cues found.
        ASSERT_EQ(e.cues.size(), cues.size()) << "the markers of this file only";
        const Bytes list = Chunk(file, "LIST");
        for (size_t i = 0; i < cues.size(); i++) {
            EXPECT_EQ(e.cues[i].id, cues[i].id);
            EXPECT_EQ(e.cues[i].frame, cues[i].frame);
            EXPECT_EQ(e.labels[i], Label(list, cues[i].id));
        }
        CTempFile::Remove(*e.path);
    }
}

// No time reference is set here, so the origin has to come from the clock. The test reads the
// local time on both sides of the first sample and checks the file's date and time against that
// interval.
TEST_F(Bwf, TheWallClockDatesTheFirstSample) {
    ASSERT_EQ(S_OK, m_Rig.ConnectPcm44k());
    ASSERT_EQ(S_OK, m_pMeta->SetMetadataFlags(KAWRITER_META_BEXT));
    const std::wstring a = CTempFile::Path(L"bwfc", L".wav");
    ASSERT_EQ(S_OK, m_Rig.Sink->SetFileName(a.c_str(), nullptr));
    ASSERT_EQ(S_OK, m_Rig.Control->Run());
    SYSTEMTIME before, after;
    GetLocalTime(&before);
    ASSERT_EQ(S_OK, m_Rig.Send(Pattern(kSecondBytes / 10, 1), 0, kSecond / 10));
    GetLocalTime(&after);
    ASSERT_EQ(S_OK, m_Rig.Control->Stop());
    ASSERT_EQ(S_OK, m_Rig.Audio->Finalize());
    Bytes file;
    ASSERT_TRUE(CTempFile::Read(a, &file));
    const Bytes bext = Chunk(file, "bext");
    // The same 602 + 48 bytes as with a set origin; it also ensures that the fixed offsets read
    // below lie inside the chunk.
    ASSERT_EQ(650u, bext.size());
    char date[2][16];
    // Midnight may fall between the two readings, so the date of either one is accepted.
    for (int i = 0; i < 2; i++) {
        const SYSTEMTIME &t = i == 0 ? before : after;
        snprintf(date[i], sizeof(date[i]), "%04u-%02u-%02u", t.wYear, t.wMonth, t.wDay);
    }
    const std::string got = Text(bext, 320, 10);
    EXPECT_TRUE(got == date[0] || got == date[1]) << got;
    // The time reference and the time of day name the same second. The
    // origin is the wall clock corrected by the stream time: the graph starts
    // its clock a little after Run, so a sample delivered at once is dated
    // when it is due, up to a second or two after the call.
    const ULONGLONG tr =
        CWavParse::Le32(bext, 338) | (static_cast<ULONGLONG>(CWavParse::Le32(bext, 342)) << 32);
    const std::string hms = Text(bext, 330, 8);
    const ULONGLONG seconds = std::stoul(hms.substr(0, 2)) * 3600 +
                              std::stoul(hms.substr(3, 2)) * 60 + std::stoul(hms.substr(6, 2));
    // The reference counts samples since midnight, so dividing by the rate gives the second of the
    // day; the fraction drops out, as it does in the time field.
    EXPECT_EQ(seconds, tr / 44100) << hms;
    const ULONGLONG lo = before.wHour * 3600 + before.wMinute * 60 + before.wSecond;
    const ULONGLONG hi = after.wHour * 3600 + after.wMinute * 60 + after.wSecond;
    if (lo <= hi) { // not across midnight
        // The values are unsigned: at one second past midnight, lo - 2 would wrap to a huge
        // number, so the lower bound stops at 0.
        EXPECT_LE(lo > 2 ? lo - 2 : 0, seconds) << hms;
        EXPECT_GE(hi + 2, seconds) << hms;
    }
    CTempFile::Remove(a);
}

// The fixture creates the filters but connects nothing, so both marker calls meet an unconnected
// writer here. The free-space threshold can be set and read back in that state.
TEST_F(Bwf, MarkersNeedAConnectionAndTheThresholdIsKept) {
    EXPECT_EQ(VFW_E_NOT_CONNECTED, m_pMarkers->AddMarker(L"x", nullptr));
    EXPECT_EQ(VFW_E_NOT_CONNECTED, m_pMarkers->AddMarkerAt(0, L"x"));
    // Starts at 1 so that a call that succeeds without storing anything fails the check for 0.
    ULONGLONG cb = 1;
    EXPECT_EQ(S_OK, m_pMarkers->GetMinFreeSpace(&cb));
    EXPECT_EQ(0u, cb) << "off in a new filter";
    EXPECT_EQ(S_OK, m_pMarkers->SetMinFreeSpace(200ull << 20));
    EXPECT_EQ(S_OK, m_pMarkers->GetMinFreeSpace(&cb));
    EXPECT_EQ(200ull << 20, cb);
    EXPECT_EQ(E_POINTER, m_pMarkers->GetMinFreeSpace(nullptr));
}

// --- The guard on a 40 MiB tmpfs ---------------------------------------------

std::wstring HostEnv(const wchar_t *pszName) {
    WCHAR value[1024];
    const DWORD cch = GetEnvironmentVariableW(pszName, value, 1024);
    // For a value that does not fit, the API returns the size it needs, and the buffer is not
    // usable. Such a value is treated like an unset one.
    return cch == 0 || cch >= 1024 ? std::wstring() : std::wstring(value, cch);
}
// Turns /run/x into Z:\run\x. The argument is a copy, so the caller's path stays as it was.
std::wstring AsDrivePath(std::wstring host) {
    for (wchar_t &c : host) {
        if (c == L'/')
            c = L'\\';
    }
    return L"Z:" + host;
}

// Fills the volume below the threshold, checks that one sample is kept and the next refused, then
// frees the space and goes on in a second file. The graph keeps running throughout, so only the
// new name ends the refusal.
TEST_F(Bwf, TmpfsBelowTheThresholdFinishesTheFileAndRefusesUntilANewName) {
    const std::wstring host = HostEnv(L"NORV_TMPFS_DIR");
    if (host.empty())
        GTEST_SKIP() << "NORV_TMPFS_DIR is not set";
    Bytes state;
    CTempFile::Read(AsDrivePath(host + L".state"), &state);
    const std::string text(state.begin(), state.end());
    // The state file lies beside the mount, not in it. Any content that does not begin with this
    // word skips the test and is shown as the reason.
    if (text.compare(0, 7, "mounted") != 0)
        GTEST_SKIP() << "no 40 MiB tmpfs: " << text;
    const std::wstring folder = AsDrivePath(host) + L"\\";
    const std::wstring a = folder + L"low-a.wav", b = folder + L"low-b.wav";
    const std::wstring filler = folder + L"filler.bin";
    // 25 MiB free, under a threshold of 30 MiB.
    ASSERT_TRUE(CTempFile::Write(filler, Bytes(15u << 20, 0))) << GetLastError();

    ASSERT_EQ(S_OK, m_Rig.ConnectPcm44k());
    ASSERT_EQ(S_OK, m_pMarkers->SetMinFreeSpace(30ull << 20));
    ASSERT_EQ(S_OK, m_Rig.Sink->SetFileName(a.c_str(), nullptr));
    ASSERT_EQ(S_OK, m_Rig.Control->Run());
    const Bytes first = Pattern(kSecondBytes / 10, 1);
    // The guard asks as soon as the file has its first sample: that sample
    // is written, then the file ends.
    ASSERT_EQ(S_OK, m_Rig.Send(first, 0, kSecond / 10));
    std::vector<CEventDrain::Event> low =
        CEventDrain::DrainEvents(m_Rig.Events, EC_KAWRITER_DISK_LOW);
    // Exactly one event for the episode; fatal because its parameters are read next.
    ASSERT_EQ(1u, low.size());
    // 40 MiB less the 15 MiB filler is 25 MiB, or 25600 KiB, the upper limit. The lower limit
    // allows about 1600 KiB for whatever else takes up space.
    EXPECT_GT(low[0].param1, 24000) << "KiB free";
    EXPECT_LE(low[0].param1, 25600) << "KiB free";
    EXPECT_EQ(S_OK, static_cast<HRESULT>(low[0].param2)) << "the finish's result";
    // The graph is still running, but the file has ended: the next sample has to fail with the
    // disk-full error instead of being dropped silently.
    EXPECT_EQ(HRESULT_FROM_WIN32(ERROR_DISK_FULL),
              m_Rig.Send(Pattern(kSecondBytes / 10, 2), kSecond / 10, kSecond / 5));
    Bytes file;
    ASSERT_TRUE(CTempFile::Read(a, &file));
    const CWavParse wav(file);
    ASSERT_TRUE(wav.Ok()) << wav.Error();
    ASSERT_EQ(first.size(), wav.DataSize()) << "what was accepted, nothing refused";
    // Compares up to the end of the file, so this also shows that nothing follows the audio data.
    EXPECT_EQ(first, Bytes(file.begin() + wav.DataOffset(), file.end()));

    // Room again and a new file: the recording goes on there, and the first
    // file stays as it was.
    ASSERT_TRUE(DeleteFileW(filler.c_str())) << GetLastError();
    DWORD cookie = 0;
    ASSERT_EQ(S_OK, m_pSwitch->SwitchToFile(b.c_str(), &cookie));
    const Bytes third = Pattern(kSecondBytes / 10, 3);
    // The times go on after the refused piece, which covered 0.1 s to 0.2 s. That piece must not
    // turn up in the new file, which the last comparison checks.
    ASSERT_EQ(S_OK, m_Rig.Send(third, kSecond / 5, kSecond * 3 / 10));
    ASSERT_EQ(S_OK, m_Rig.Control->Stop());
    ASSERT_EQ(S_OK, m_Rig.Audio->Finalize());
    Bytes again;
    ASSERT_TRUE(CTempFile::Read(a, &again));
    // Compared with the copy read before the switch, so neither the switch nor Stop and Finalize
    // may have touched the finished file. It has to come before the buffer is reused for the
    // second file.
    EXPECT_EQ(file, again);
    ASSERT_TRUE(CTempFile::Read(b, &file));
    const CWavParse next(file);
    ASSERT_TRUE(next.Ok()) << next.Error();
    EXPECT_EQ(third, Bytes(file.begin() + next.DataOffset(), file.end()));
    CTempFile::Remove(a);
    CTempFile::Remove(b);
}

} // namespace
