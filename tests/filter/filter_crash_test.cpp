// A recording host killed by TerminateProcess in the middle of a WAV
// recording: the file it leaves is a WAV file whose bytes after the header
// are exactly the bytes the writer accepted, and whose header tells at least
// all but the last second of them. norvrecord --repair then gives it the
// sizes of all of them. The files stay beside the program for the native
// readers (check-crash-outputs.sh).
#include <gtest/gtest.h>

#include "CAxModule.h"
#include "CComEnvironment.h"
#include "CTempFile.h"
#include "CToolRun.h"
#include "CWavFixture.h"
#include "CWavParse.h"
#include "CWriterRig.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

const ::testing::Environment *const g_com = CComEnvironment::Register();

const size_t kHeader = 46;
const size_t kPiece = 17640; // the host's 100 ms pieces
const LONGLONG kSecond = 176400;

// The header fields at fixed offsets, read by the shared WAV helper.
constexpr auto &Le32 = CWavParse::Le32;

struct KillCase {
    const char *name; // the host's case, and the file's name
    bool live;        // paced like a live source
    int pieces;       // 100 ms pieces the host delivers
    int firstRun;     // pieces before the Stop (all of them without one)
    bool behind;      // write-behind with a 2 s queue: the kill may cost what is queued
};

const LONGLONG kBound = 2 * kSecond; // the behind cases' queue

const KillCase kCases[] = {
    {"live", true, 35, 35, false},          {"live-rerun", true, 35, 17, false},
    {"flat", false, 300, 300, false},       {"flat-rerun", false, 300, 150, false},
    {"graph", false, 0, 0, false},          {"live-behind", true, 35, 35, true},
    {"flat-behind", false, 300, 300, true},
};

class KilledRecording : public ::testing::TestWithParam<KillCase> {
protected:
    std::wstring Beside(const std::string &name) {
        return CAxModule::ExeDirectory() + std::wstring(name.begin(), name.end());
    }

    // Starts the host, waits for its signal, kills it; the accepted count.
    LONGLONG RunAndKill(const std::wstring &which, const std::wstring &out,
                        const std::wstring &source) {
        const std::wstring result = CTempFile::Path(L"crash_result", L".txt");
        CTempFile::Remove(result);
        wchar_t eventName[64];
        wsprintfW(eventName, L"norv_crash_%lu", GetCurrentProcessId());
        HANDLE hReady = CreateEventW(nullptr, TRUE, FALSE, eventName);
        EXPECT_NE(nullptr, hReady);
        std::wstring line = CToolRun::Quote(CAxModule::ExeDirectory() + L"crash_host.exe") + L" " +
                            which + L" " + CToolRun::Quote(out) + L" " + CToolRun::Quote(result) +
                            L" " + eventName;
        if (!source.empty())
            line += L" " + CToolRun::Quote(source);
        STARTUPINFOW si = {};
        si.cb = sizeof(si);
        PROCESS_INFORMATION pi = {};
        std::vector<wchar_t> cmd(line.begin(), line.end());
        cmd.push_back(0);
        EXPECT_TRUE(CreateProcessW(nullptr, cmd.data(), nullptr, nullptr, FALSE, 0, nullptr,
                                   nullptr, &si, &pi));
        LONGLONG accepted = -1;
        if (pi.hProcess) {
            // The host signals once it has recorded; a host that ends first
            // failed. The limit only keeps a broken host from hanging the run.
            HANDLE waits[] = {hReady, pi.hProcess};
            const DWORD w = WaitForMultipleObjects(2, waits, FALSE, 180000);
            EXPECT_EQ(WAIT_OBJECT_0, w) << "the host ended or hung before recording";
            if (w == WAIT_OBJECT_0) {
                std::vector<BYTE> text;
                EXPECT_TRUE(CTempFile::Read(result, &text));
                text.push_back(0);
                accepted = _strtoi64(reinterpret_cast<const char *>(text.data()), nullptr, 10);
            }
            TerminateProcess(pi.hProcess, 9);
            WaitForSingleObject(pi.hProcess, INFINITE);
            CloseHandle(pi.hThread);
            CloseHandle(pi.hProcess);
        }
        if (hReady)
            CloseHandle(hReady);
        CTempFile::Remove(result);
        return accepted;
    }
};

// Killed during the recording: a real header with sizes of at most a second
// ago, and after it exactly the accepted bytes; then the repair.
TEST_P(KilledRecording, FileHoldsTheAcceptedBytesBehindARealHeader) {
    const KillCase &c = GetParam();
    const std::string name = std::string("crash-") + c.name;
    const std::wstring out = Beside(name + ".wav");
    const std::wstring repaired = Beside(name + "-repaired.wav");
    CTempFile::Remove(out);
    CTempFile::Remove(repaired);
    // An older, longer file at the name: none of it may survive the kill.
    ASSERT_TRUE(CTempFile::Write(out, std::vector<BYTE>(12 * 1024 * 1024, 0xEE)));

    std::vector<BYTE> expected;
    std::wstring source;
    if (c.pieces == 0) {
        const WAVEFORMATEX wfx = CWavFixture::Format(44100, 2, 16);
        expected = CWavFixture::Tone(wfx, 44100 * 30);
        source = CTempFile::Path(L"crash_source", L".wav");
        ASSERT_TRUE(CWavFixture::Write(source, wfx, expected));
    } else {
        for (int i = 0; i < c.pieces; ++i) {
            const std::vector<BYTE> piece = Pattern(kPiece, i);
            expected.insert(expected.end(), piece.begin(), piece.end());
        }
    }
    const std::string which(c.name);
    const LONGLONG accepted = RunAndKill(std::wstring(which.begin(), which.end()), out, source);
    if (!source.empty())
        CTempFile::Remove(source);
    ASSERT_EQ(static_cast<LONGLONG>(expected.size()), accepted);

    std::vector<BYTE> file;
    ASSERT_TRUE(CTempFile::Read(out, &file));
    // With write-behind the kill costs at most the queue: what is behind the
    // header is a prefix of the accepted bytes, at most the bound short.
    const size_t onDisk = file.size() < kHeader ? 0 : file.size() - kHeader;
    if (c.behind) {
        ASSERT_LE(onDisk, expected.size()) << "more than the accepted bytes";
        ASSERT_GE(static_cast<LONGLONG>(onDisk), accepted - kBound)
            << "the kill cost more than the queue";
    } else {
        ASSERT_EQ(kHeader + expected.size(), file.size())
            << "header and the accepted bytes, no more";
    }
    EXPECT_EQ(0, std::memcmp(file.data(), "RIFF", 4));
    EXPECT_EQ(0, std::memcmp(file.data() + 8, "WAVEfmt ", 8));
    EXPECT_EQ(18u, Le32(file, 16));
    const WAVEFORMATEX wfx = CWriterRig::Pcm44k();
    EXPECT_EQ(0, std::memcmp(file.data() + 20, &wfx, 18));
    EXPECT_EQ(0, std::memcmp(file.data() + 38, "data", 4));
    EXPECT_TRUE(std::memcmp(file.data() + kHeader, expected.data(), onDisk) == 0)
        << "the bytes after the header are the accepted ones";
    const DWORD stated = Le32(file, 42);
    EXPECT_EQ(stated + 38, Le32(file, 4)) << "the RIFF size agrees with the data size";
    EXPECT_LE(stated, static_cast<DWORD>(accepted));
    EXPECT_LE(stated, static_cast<DWORD>(onDisk));
    if (c.live) {
        EXPECT_GE(static_cast<LONGLONG>(stated), accepted - kSecond - (c.behind ? kBound : 0))
            << "a live recording loses at most its last second (and the queue) to a strict reader";
    }
    if (c.firstRun != c.pieces) {
        EXPECT_GE(static_cast<LONGLONG>(stated), static_cast<LONGLONG>(c.firstRun * kPiece))
            << "the Stop wrote the sizes of the first run";
    }

    // norvrecord --repair on a copy: all accepted bytes, the audio untouched.
    ASSERT_TRUE(CopyFileW(out.c_str(), repaired.c_str(), FALSE));
    CToolRun run = CToolRun::Run(CAxModule::ExeDirectory() + L"norvrecord.exe",
                                 L"--repair " + CToolRun::Quote(repaired));
    EXPECT_EQ(0u, run.exitCode) << run.out << run.err;
    std::vector<BYTE> fixed;
    ASSERT_TRUE(CTempFile::Read(repaired, &fixed));
    ASSERT_EQ(file.size(), fixed.size());
    // The data ends after the last whole frame on disk.
    const DWORD whole = static_cast<DWORD>(onDisk - onDisk % 4);
    EXPECT_EQ(whole, Le32(fixed, 42));
    // The RIFF size covers the file (a torn frame a write-behind block left
    // at the end included), as the repair says it does.
    EXPECT_EQ(file.size() - 8, Le32(fixed, 4));
    EXPECT_TRUE(std::memcmp(fixed.data() + kHeader, expected.data(), onDisk) == 0);

    // What the native readers must find: frames accepted, frames the header
    // must at least state (live: all but a second; otherwise: any).
    FILE *pExpect = _wfopen(Beside(name + ".expect").c_str(), L"wb");
    ASSERT_NE(nullptr, pExpect);
    const LONGLONG frames = static_cast<LONGLONG>(whole) / 4;
    const LONGLONG atLeast = c.live ? accepted / 4 - 44100 - (c.behind ? kBound / 4 : 0) : 0;
    std::fprintf(pExpect, "%lld %lld\n", frames, atLeast);
    std::fclose(pExpect);
}

// Killed during a FLAC recording: the file is whole frames of the accepted
// samples (all but the block the encoder still held), and its STREAMINFO
// claims no more than those. The native readers check the rest
// (check-crash-outputs.sh): ffmpeg decodes a prefix of the accepted samples,
// and the repaired copy passes flac -t.
TEST_F(KilledRecording, FlacHoldsWholeFramesOfTheAcceptedSamples) {
    for (const char *pszCase : {"flac-live", "flac-flat"}) {
        SCOPED_TRACE(pszCase);
        const std::string name = std::string("crash-") + pszCase;
        const std::wstring out = Beside(name + ".flac");
        const std::wstring repaired = Beside(name + "-repaired.flac");
        CTempFile::Remove(out);
        CTempFile::Remove(repaired);
        ASSERT_TRUE(CTempFile::Write(out, std::vector<BYTE>(12 * 1024 * 1024, 0xEE)));

        const bool bLive = std::strcmp(pszCase, "flac-live") == 0;
        const int pieces = bLive ? 35 : 300;
        std::vector<BYTE> expected;
        for (int i = 0; i < pieces; ++i) {
            const std::vector<BYTE> piece = Pattern(kPiece, i);
            expected.insert(expected.end(), piece.begin(), piece.end());
        }
        const std::string which(pszCase);
        const LONGLONG accepted = RunAndKill(std::wstring(which.begin(), which.end()), out, L"");
        ASSERT_EQ(static_cast<LONGLONG>(expected.size()), accepted);

        std::vector<BYTE> file;
        ASSERT_TRUE(CTempFile::Read(out, &file));
        ASSERT_GT(file.size(), 42u);
        EXPECT_EQ(0, std::memcmp(file.data(), "fLaC", 4));
        EXPECT_LT(file.size(), 12u * 1024 * 1024) << "nothing of the older file survives";
        // STREAMINFO's 36-bit sample count (bytes 8 + 13 .. 8 + 17).
        const BYTE *pInfo = file.data() + 8;
        const ULONGLONG stated = (static_cast<ULONGLONG>(pInfo[13] & 0x0F) << 32) |
                                 (static_cast<ULONGLONG>(pInfo[14]) << 24) |
                                 (static_cast<ULONGLONG>(pInfo[15]) << 16) |
                                 (static_cast<ULONGLONG>(pInfo[16]) << 8) | pInfo[17];
        EXPECT_LE(stated, static_cast<ULONGLONG>(accepted / 4));

        ASSERT_TRUE(CopyFileW(out.c_str(), repaired.c_str(), FALSE));
        CToolRun run = CToolRun::Run(CAxModule::ExeDirectory() + L"norvrecord.exe",
                                     L"--repair " + CToolRun::Quote(repaired));
        EXPECT_EQ(0u, run.exitCode) << run.out << run.err;

        // For the readers: the accepted samples as raw PCM, and their count.
        ASSERT_TRUE(CTempFile::Write(Beside(name + ".pcm"), expected));
        FILE *pExpect = _wfopen(Beside(name + ".flacexpect").c_str(), L"wb");
        ASSERT_NE(nullptr, pExpect);
        std::fprintf(pExpect, "%lld\n", accepted / 4);
        std::fclose(pExpect);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, KilledRecording, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<KillCase> &info) {
                             std::string n = info.param.name;
                             for (char &ch : n)
                                 if (ch == '-')
                                     ch = '_';
                             return n;
                         });

// The same kill with a bext chunk in the header: it is there, in front of
// "fmt ", with the host's origin, and the accepted bytes follow the header
// exactly. The repair and the readers' checks are the rows' above.
class KilledBextRecording : public KilledRecording {};

TEST_F(KilledBextRecording, FileHoldsTheBextChunkAndTheAcceptedBytes) {
    const std::wstring out = Beside("crash-bext.wav");
    CTempFile::Remove(out);
    ASSERT_TRUE(CTempFile::Write(out, std::vector<BYTE>(4 * 1024 * 1024, 0xEE)));
    std::vector<BYTE> expected;
    for (int i = 0; i < 30; ++i) {
        const std::vector<BYTE> piece = Pattern(kPiece, i);
        expected.insert(expected.end(), piece.begin(), piece.end());
    }
    const LONGLONG accepted = RunAndKill(L"bext", out, std::wstring());
    ASSERT_EQ(static_cast<LONGLONG>(expected.size()), accepted);

    std::vector<BYTE> file;
    ASSERT_TRUE(CTempFile::Read(out, &file));
    ASSERT_GE(file.size(), 12u + 8 + 602);
    EXPECT_EQ(0, std::memcmp(file.data(), "RIFF", 4));
    EXPECT_EQ(0, std::memcmp(file.data() + 8, "WAVEbext", 8)) << "bext is the first chunk";
    const DWORD cbBext = Le32(file, 16);
    ASSERT_GE(cbBext, 602u);
    const BYTE *bext = file.data() + 20;
    EXPECT_EQ(std::string("Crash take"), reinterpret_cast<const char *>(bext));
    EXPECT_EQ(std::string("crash_host"), reinterpret_cast<const char *>(bext + 256));
    EXPECT_EQ(0, std::memcmp(bext + 320, "2026-12-2407:05:09", 18));
    // (7 * 3600 + 5 * 60 + 9) * 44100 = 1124946900 = 0x430D6BD4, high word 0.
    EXPECT_EQ(1124946900u, Le32(file, 20 + 338));
    EXPECT_EQ(0u, Le32(file, 20 + 342));
    EXPECT_EQ(1, bext[346] | bext[347] << 8) << "version 1";
    const std::string history(reinterpret_cast<const char *>(bext + 602), cbBext - 602);
    EXPECT_EQ(0u, history.find("A=PCM,F=44100,W=16,M=stereo,T=")) << history;

    const size_t fmt = 20 + cbBext + (cbBext & 1);
    ASSERT_GE(file.size(), fmt + 8 + 18 + 8);
    EXPECT_EQ(0, std::memcmp(file.data() + fmt, "fmt ", 4));
    EXPECT_EQ(18u, Le32(file, fmt + 4));
    const WAVEFORMATEX wfx = CWriterRig::Pcm44k();
    EXPECT_EQ(0, std::memcmp(file.data() + fmt + 8, &wfx, 18));
    const size_t data = fmt + 8 + 18;
    EXPECT_EQ(0, std::memcmp(file.data() + data, "data", 4));
    const size_t header = data + 8;
    ASSERT_EQ(header + expected.size(), file.size()) << "the header and the accepted bytes";
    EXPECT_TRUE(std::memcmp(file.data() + header, expected.data(), expected.size()) == 0)
        << "the bytes after the header are the accepted ones";
    EXPECT_LE(Le32(file, data + 4), static_cast<DWORD>(accepted));
    EXPECT_EQ(Le32(file, data + 4) + header - 8, Le32(file, 4))
        << "the RIFF size agrees with the data size";
}

} // namespace
