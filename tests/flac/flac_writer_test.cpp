// FLAC files for readers that no one here wrote: every case of cases.txt
// (made by make-sources.py) written by CFlacFormat through the real file sink,
// stopped and resumed, copied while live, and with a frame the sink refused.
// check-flac.py then reads what this program left beside it. What this
// program checks itself is what the readers cannot see: the answers of the
// format, the refusals, and the bytes counted.
#include <gtest/gtest.h>

#include <windows.h>
#include <vfwmsgs.h>

#include "CAxModule.h"
#include "CManualClock.h"
#include "CTempFile.h"
#include "CTestAudioStores.h"
#include "common/fileio/CDPFileIO32.h"
#include "common/fileio/CMemoryByteSink.h"
#include "dsfilters/norvaudiowriter/formats/CFlacFormat.h"

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

struct Case {
    std::string name;
    DWORD rate;
    WORD channels, container, valid;
    int level;
    bool bExtensible;
    DWORD mask;
    std::string mode;
    ULONG chunk;
};

std::wstring Here(const std::string &name) {
    return CAxModule::ExeDirectory() + std::wstring(name.begin(), name.end());
}

std::vector<std::string> Fields(const std::string &line) {
    std::vector<std::string> out;
    size_t from = 0;
    for (;;) {
        const size_t tab = line.find('\t', from);
        out.push_back(line.substr(from, tab - from));
        if (tab == std::string::npos)
            return out;
        from = tab + 1;
    }
}

std::vector<std::string> Lines(const std::wstring &path) {
    std::vector<BYTE> bytes;
    EXPECT_TRUE(CTempFile::Read(path, &bytes)) << "made by make-sources.py beside the program";
    std::vector<std::string> lines;
    std::string text(bytes.begin(), bytes.end()), line;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos)
            end = text.size();
        line = text.substr(at, end - at);
        at = end + 1;
        if (!line.empty() && line[0] != '#')
            lines.push_back(line);
    }
    return lines;
}

std::vector<Case> LoadCases() {
    std::vector<Case> cases;
    for (const std::string &line : Lines(Here("cases.txt"))) {
        const std::vector<std::string> f = Fields(line);
        EXPECT_EQ(10u, f.size()) << line;
        if (f.size() != 10)
            continue;
        Case c;
        c.name = f[0];
        c.rate = std::strtoul(f[1].c_str(), nullptr, 10);
        c.channels = static_cast<WORD>(std::atoi(f[2].c_str()));
        c.container = static_cast<WORD>(std::atoi(f[3].c_str()));
        c.valid = static_cast<WORD>(std::atoi(f[4].c_str()));
        c.level = std::atoi(f[5].c_str());
        c.bExtensible = f[6] == "ext";
        c.mask = std::strtoul(f[7].c_str(), nullptr, 16);
        c.mode = f[8];
        c.chunk = std::strtoul(f[9].c_str(), nullptr, 10);
        cases.push_back(c);
    }
    return cases;
}

// The connection's format block of a case: WAVEFORMATEX (18 bytes) or
// WAVEFORMATEXTENSIBLE (40 bytes).
std::vector<BYTE> FormatBlock(const Case &c) {
    WAVEFORMATEXTENSIBLE wfx = {};
    wfx.Format.wFormatTag = c.bExtensible ? WAVE_FORMAT_EXTENSIBLE : WAVE_FORMAT_PCM;
    wfx.Format.nChannels = c.channels;
    wfx.Format.nSamplesPerSec = c.rate;
    wfx.Format.wBitsPerSample = c.container;
    wfx.Format.nBlockAlign = static_cast<WORD>(c.channels * c.container / 8);
    wfx.Format.nAvgBytesPerSec = c.rate * wfx.Format.nBlockAlign;
    wfx.Format.cbSize = c.bExtensible ? 22 : 0;
    wfx.Samples.wValidBitsPerSample = c.valid;
    wfx.dwChannelMask = c.mask;
    // KSDATAFORMAT_SUBTYPE_PCM
    const GUID pcm = {0x00000001, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
    wfx.SubFormat = pcm;
    const BYTE *p = reinterpret_cast<const BYTE *>(&wfx);
    return std::vector<BYTE>(p, p + (c.bExtensible ? 40 : 18));
}

// The comments every output carries (comments.txt, UTF-8).
void LoadComments(CTestAudioStores *pStores) {
    for (const std::string &line : Lines(Here("comments.txt"))) {
        const std::vector<std::string> f = Fields(line);
        ASSERT_EQ(2u, f.size()) << line;
        const int n = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, f[1].data(),
                                          static_cast<int>(f[1].size()), nullptr, 0);
        std::wstring value(n, L'\0');
        MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, f[1].data(),
                            static_cast<int>(f[1].size()), &value[0], n);
        const std::wstring key(f[0].begin(), f[0].end());
        ASSERT_EQ(S_OK, pStores->SetWideComment(key.c_str(), value.c_str()));
    }
}

class FlacOutput : public ::testing::Test {
protected:
    void SetUp() override {
        m_pStores = CTestAudioStores::Create();
        LoadComments(m_pStores);
    }
    void TearDown() override { EXPECT_EQ(0u, m_pStores->Release()); }

    // Writes the source in chunks of `chunk` bytes (an odd count splits sample
    // frames between writes); returns the bytes offered.
    static void WriteAll(CFlacFormat *pFormat, const std::vector<BYTE> &pcm, ULONG from, ULONG to,
                         ULONG chunk, CManualClock *pClock) {
        for (ULONG at = from; at < to; at += chunk) {
            const ULONG cb = to - at < chunk ? to - at : chunk;
            ASSERT_EQ(S_OK, pFormat->Write(pcm.data() + at, cb)) << "at byte " << at;
            if (pClock != nullptr)
                pClock->Set(pClock->NowMs() + 50);
        }
    }

    CTestAudioStores *m_pStores = nullptr;
};

TEST_F(FlacOutput, EveryCaseThroughTheFileSink) {
    const std::vector<Case> cases = LoadCases();
    ASSERT_FALSE(cases.empty());
    for (const Case &c : cases) {
        if (c.mode == "fail")
            continue;
        SCOPED_TRACE(c.name);
        std::vector<BYTE> pcm;
        ASSERT_TRUE(CTempFile::Read(Here(c.name + ".raw"), &pcm));
        const std::vector<BYTE> format = FormatBlock(c);
        CManualClock clock;
        CFlacFormat flac(m_pStores, &clock, c.level);
        ASSERT_EQ(S_OK, flac.AcceptConnection(format.data(), static_cast<ULONG>(format.size())));
        CDPFileIO32 file;
        const std::wstring out = Here(c.name + ".flac");
        ASSERT_EQ(S_OK, file.Open(out.c_str(), GENERIC_WRITE));
        ASSERT_EQ(S_OK,
                  flac.Begin(format.data(), static_cast<ULONG>(format.size()), &file, out.c_str()));
        const ULONG total = static_cast<ULONG>(pcm.size());
        if (c.mode == "rest") {
            // Stopped at an odd place mid-block, then a second run.
            const ULONG half = (total / 2 / 4 + 1001) * 4;
            WriteAll(&flac, pcm, 0, half, c.chunk, nullptr);
            EXPECT_EQ(S_OK, flac.Rest());
            WriteAll(&flac, pcm, half, total, c.chunk, nullptr);
        } else if (c.mode == "cut") {
            // A copy taken while the recording runs is what a crash leaves.
            const ULONG part = total * 7 / 10;
            WriteAll(&flac, pcm, 0, part, c.chunk, &clock);
            const std::wstring live = Here(c.name + "-live.flac");
            EXPECT_TRUE(CopyFileW(out.c_str(), live.c_str(), FALSE)) << GetLastError();
            WriteAll(&flac, pcm, part, total, c.chunk, &clock);
        } else {
            WriteAll(&flac, pcm, 0, total, c.chunk, &clock);
        }
        EXPECT_EQ(static_cast<ULONGLONG>(total), flac.DataBytes());
        EXPECT_EQ(S_OK, flac.Finish());
        EXPECT_EQ(CTempFile::Size(out), flac.FileBytes()) << "the file's size as it grew";
    }
}

// A frame the disk refuses: the failed write answers the disk's error and
// counts none of its bytes past the last stored frame; offered again, the
// stream goes on without a gap or a repeat (check-flac.py decodes it).
TEST_F(FlacOutput, ARefusedFrameLosesAndRepeatsNothing) {
    for (const Case &c : LoadCases()) {
        if (c.mode != "fail")
            continue;
        std::vector<BYTE> pcm;
        ASSERT_TRUE(CTempFile::Read(Here(c.name + ".raw"), &pcm));
        const std::vector<BYTE> format = FormatBlock(c);
        CManualClock clock; // never moves: no refresh shares the sink's failure
        CFlacFormat flac(m_pStores, &clock, c.level);
        CMemoryByteSink sink;
        ASSERT_EQ(S_OK,
                  flac.Begin(format.data(), static_cast<ULONG>(format.size()), &sink, nullptr));
        const ULONG chunk = 4410 * 4; // 0.1 s: a frame every write or two
        ULONG at = 0;
        int refused = 0;
        bool armed = false;
        while (at < pcm.size()) {
            const ULONG cb = static_cast<ULONG>(pcm.size() - at < chunk ? pcm.size() - at : chunk);
            if (!armed && at >= chunk * 5) {
                sink.FailWrite(0, ERROR_DISK_FULL, 7);
                armed = true;
            }
            const ULONGLONG before = flac.DataBytes();
            const HRESULT hr = flac.Write(pcm.data() + at, cb);
            if (FAILED(hr)) {
                EXPECT_EQ(HRESULT_FROM_WIN32(ERROR_DISK_FULL), hr);
                refused++;
                // The bytes taken are the ones before the frame that failed.
                const ULONGLONG taken = flac.DataBytes() - before;
                EXPECT_LT(taken, static_cast<ULONGLONG>(cb));
                at += static_cast<ULONG>(taken);
                continue;
            }
            at += cb;
        }
        EXPECT_EQ(1, refused);
        EXPECT_EQ(static_cast<ULONGLONG>(pcm.size()), flac.DataBytes());
        EXPECT_EQ(S_OK, flac.Finish());
        EXPECT_TRUE(CTempFile::Write(Here(c.name + ".flac"), sink.Bytes()));
    }
}

// What the format refuses, at the connection and at the open alike.
TEST_F(FlacOutput, OnlyIntegerPcmIsAccepted) {
    struct Refused {
        const char *what;
        WORD tag, channels, bits, valid;
        DWORD rate;
        bool bFloatSubtype;
    } kRefused[] = {
        {"IEEE float", 3, 2, 32, 32, 48000, false},
        {"MP3", 0x55, 2, 0, 0, 44100, false},
        {"12-bit container", 1, 2, 12, 12, 44100, false},
        {"nine channels", 1, 9, 16, 16, 44100, false},
        {"no channels", 1, 0, 16, 16, 44100, false},
        {"rate above 655350", 1, 1, 16, 16, 700000, false},
        {"rate 0", 1, 1, 16, 16, 0, false},
        {"extensible float", WAVE_FORMAT_EXTENSIBLE, 2, 32, 32, 48000, true},
        {"valid bits above the container", WAVE_FORMAT_EXTENSIBLE, 2, 16, 20, 48000, false},
        {"3 valid bits", WAVE_FORMAT_EXTENSIBLE, 1, 8, 3, 8000, false},
    };
    for (const Refused &r : kRefused) {
        SCOPED_TRACE(r.what);
        Case c{"x", r.rate, r.channels, r.bits, r.valid, 5, r.tag == WAVE_FORMAT_EXTENSIBLE,
               0,   "",     0};
        std::vector<BYTE> format = FormatBlock(c);
        format[0] = static_cast<BYTE>(r.tag);
        format[1] = static_cast<BYTE>(r.tag >> 8);
        if (r.bFloatSubtype)
            format[24] = 3; // KSDATAFORMAT_SUBTYPE_IEEE_FLOAT
        CFlacFormat flac(m_pStores);
        EXPECT_EQ(VFW_E_TYPE_NOT_ACCEPTED,
                  flac.AcceptConnection(format.data(), static_cast<ULONG>(format.size())));
        CMemoryByteSink sink;
        EXPECT_EQ(VFW_E_TYPE_NOT_ACCEPTED,
                  flac.Begin(format.data(), static_cast<ULONG>(format.size()), &sink, nullptr));
        EXPECT_EQ(0u, sink.Size()) << "nothing written";
    }
    // A block too short to be a format at all.
    CFlacFormat flac(m_pStores);
    const BYTE shortBlock[14] = {1, 0, 2, 0};
    EXPECT_EQ(VFW_E_TYPE_NOT_ACCEPTED, flac.AcceptConnection(shortBlock, sizeof shortBlock));
}

// A disk that is full from the first byte: the open answers its error.
TEST_F(FlacOutput, AFullDiskFailsTheOpenWithItsError) {
    Case c{"x", 44100, 2, 16, 16, 5, false, 0, "", 0};
    const std::vector<BYTE> format = FormatBlock(c);
    CFlacFormat flac(m_pStores);
    CDPFileIO32 full;
    ASSERT_EQ(S_OK, full.Open(L"Z:\\dev\\full", GENERIC_WRITE));
    EXPECT_EQ(HRESULT_FROM_WIN32(ERROR_DISK_FULL),
              flac.Begin(format.data(), static_cast<ULONG>(format.size()), &full, nullptr));
    full.CloseOutput();
}

// STREAMINFO as the file shows it while samples flow: the counts of nothing
// at the open, the frames stored once a second of audio and 100 ms have
// passed, exact with the MD5 at a stop, the MD5 zeroed by the next frame.
TEST_F(FlacOutput, StreamInfoFollowsTheWavSchedule) {
    Case c{"x", 44100, 2, 16, 16, 0, false, 0, "", 0};
    const std::vector<BYTE> format = FormatBlock(c);
    CManualClock clock;
    CFlacFormat flac(m_pStores, &clock, 0); // level 0: blocks of 1152
    CMemoryByteSink sink;
    ASSERT_EQ(S_OK, flac.Begin(format.data(), static_cast<ULONG>(format.size()), &sink, nullptr));
    auto info = [&sink]() { return sink.Read(8, 34); };
    auto total = [&info]() {
        const std::vector<BYTE> si = info();
        return (static_cast<ULONG>(si[14]) << 24) | (si[15] << 16) | (si[16] << 8) | si[17];
    };
    auto md5Zero = [&info]() {
        const std::vector<BYTE> si = info();
        return std::all_of(si.begin() + 18, si.end(), [](BYTE b) { return b == 0; });
    };
    // Block sizes 1152, frame sizes unknown, 44100 Hz, 2 channels, 16 bits, 0 samples.
    const std::vector<BYTE> atOpen = {0x04, 0x80, 0x04, 0x80, 0, 0, 0, 0, 0, 0, 0x0A, 0xC4,
                                      0x42, 0xF0, 0,    0,    0, 0, 0, 0, 0, 0, 0,    0,
                                      0,    0,    0,    0,    0, 0, 0, 0, 0, 0};
    EXPECT_EQ(atOpen, info());
    EXPECT_EQ(std::vector<BYTE>({'f', 'L', 'a', 'C', 0x00, 0, 0, 34}), sink.Read(0, 8));

    std::vector<BYTE> pcm(44101 * 4);
    for (size_t i = 0; i < pcm.size(); i++)
        pcm[i] = static_cast<BYTE>((i * 7919) >> 3);
    ASSERT_EQ(S_OK, flac.Write(pcm.data(), 44100 * 4));
    EXPECT_EQ(0u, total()) << "a second of audio, but no time has passed";
    clock.Set(clock.NowMs() + 100);
    ASSERT_EQ(S_OK, flac.Write(pcm.data() + 44100 * 4, 4));
    EXPECT_EQ(38u * 1152, total()) << "the 38 whole frames stored";
    EXPECT_TRUE(md5Zero());
    EXPECT_NE(0, info()[9]) << "the largest frame's size";

    ASSERT_EQ(S_OK, flac.Rest());
    EXPECT_EQ(44101u, total()) << "the partial block as a short frame";
    EXPECT_FALSE(md5Zero()) << "exact at a stop";
    ASSERT_EQ(S_OK, flac.Write(pcm.data(), 1152 * 4));
    EXPECT_EQ(44101u + 1152, total());
    EXPECT_TRUE(md5Zero()) << "the digest of the stop no longer covers the stream";
    EXPECT_EQ(S_OK, flac.Finish());
    EXPECT_FALSE(md5Zero());
    EXPECT_FALSE(sink.IsOpen());
}

// The finish writes the comments in force then into the room the open left
// (VORBIS_COMMENT and PADDING together), so the frames never move; comments
// that outgrow the room leave the first ones in place, and the finish says so
// with its own success code (0x00040202), so the loss is never silent.
TEST_F(FlacOutput, TheFinishRewritesTheCommentsInPlace) {
    Case c{"x", 8000, 1, 16, 16, 5, false, 0, "", 0};
    const std::vector<BYTE> format = FormatBlock(c);
    // fLaC, STREAMINFO, the seek table of 1080 points: VORBIS_COMMENT's header.
    const size_t kComment = 4 + 4 + 34 + 4 + 1080 * 18;
    auto block = [](const std::vector<BYTE> &file, size_t at) {
        return std::string(file.begin() + at + 4,
                           file.begin() + at + 4 +
                               ((file[at + 1] << 16) | (file[at + 2] << 8) | file[at + 3]));
    };
    std::vector<BYTE> pcm(8000 * 2, 0x11);
    struct Step {
        const char *what;
        std::wstring title;
        bool bReplaced;
        HRESULT hrFinish;
    } kSteps[] = {
        {"a longer title", std::wstring(L"Новое название ") + std::wstring(300, L'x'), true, S_OK},
        {"a title past the room", std::wstring(9000, L'y'), false,
         static_cast<HRESULT>(0x00040202)},
    };
    for (const Step &step : kSteps) {
        SCOPED_TRACE(step.what);
        ASSERT_EQ(S_OK, m_pStores->SetWideComment(L"title", L"first"));
        CFlacFormat flac(m_pStores);
        CMemoryByteSink sink;
        ASSERT_EQ(S_OK,
                  flac.Begin(format.data(), static_cast<ULONG>(format.size()), &sink, nullptr));
        ASSERT_EQ(S_OK, flac.Write(pcm.data(), static_cast<ULONG>(pcm.size())));
        const std::vector<BYTE> before = sink.Bytes();
        ASSERT_EQ(S_OK, m_pStores->SetWideComment(L"title", step.title.c_str()));
        EXPECT_EQ(step.hrFinish, flac.Finish());
        const std::vector<BYTE> after = sink.Bytes();
        ASSERT_EQ(0x04, before[kComment]) << "VORBIS_COMMENT, not last";
        const std::string old = block(before, kComment);
        EXPECT_NE(std::string::npos, old.find("TITLE=first"));
        const size_t room = 4 + old.size() + 4 + 8192;
        EXPECT_EQ(0x81, before[kComment + 4 + old.size()]) << "PADDING, last";
        // The frames start where they started.
        const size_t frames = kComment + room;
        ASSERT_LT(frames, after.size());
        EXPECT_EQ(0xFF, after[frames]);
        EXPECT_EQ(0xF9, after[frames + 1]);
        const std::string now = block(after, kComment);
        if (step.bReplaced) {
            const int n = WideCharToMultiByte(CP_UTF8, 0, step.title.c_str(), -1, nullptr, 0,
                                              nullptr, nullptr);
            std::string utf8(n - 1, '\0');
            WideCharToMultiByte(CP_UTF8, 0, step.title.c_str(), -1, &utf8[0], n, nullptr, nullptr);
            EXPECT_NE(std::string::npos, now.find("TITLE=" + utf8));
            EXPECT_EQ(std::string::npos, now.find("TITLE=first"));
            const size_t pad = kComment + 4 + now.size();
            EXPECT_EQ(0x81, after[pad]) << "PADDING after it, last";
            EXPECT_EQ(room, 4 + now.size() + 4 +
                                ((after[pad + 1] << 16) | (after[pad + 2] << 8) | after[pad + 3]));
        } else {
            EXPECT_EQ(old, now) << "the first comments stay";
        }
    }
}

} // namespace
