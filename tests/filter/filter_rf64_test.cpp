// A real RF64 recording past 4 GiB: generated samples through the pin into
// an RF64-mode writer. Below 4 GiB the file is a WAV file with a JUNK chunk;
// once the RIFF size passes 0xFFFFFFFF the sizes written at Stop and at the
// finish make it RF64, with the 64-bit sizes in ds64. The file stays beside
// the program for the native readers (check-rf64-output.sh), which delete it.
#include <gtest/gtest.h>

#include "CAxModule.h"
#include "CComEnvironment.h"
#include "CTempFile.h"
#include "CWriterRig.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

const ::testing::Environment *const g_com = CComEnvironment::Register();

const size_t kPiece = 512 * 1024; // the test source's largest sample; whole frames
const int kPieces = 8200;         // 4100 MiB: past 4 GiB
const ULONGLONG kHeader = 82;     // RIFF/WAVE, 36-byte room, fmt 18, data
const int kKinds = 5;             // distinct piece patterns

std::vector<BYTE> ReadAt(HANDLE h, ULONGLONG at, size_t cb) {
    std::vector<BYTE> b(cb);
    LARGE_INTEGER to;
    to.QuadPart = static_cast<LONGLONG>(at);
    DWORD got = 0;
    if (!SetFilePointerEx(h, to, nullptr, FILE_BEGIN) ||
        !ReadFile(h, b.data(), static_cast<DWORD>(cb), &got, nullptr))
        got = 0;
    b.resize(got);
    return b;
}

std::vector<BYTE> Header(const std::wstring &path) {
    HANDLE h = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return {};
    std::vector<BYTE> b = ReadAt(h, 0, static_cast<size_t>(kHeader));
    CloseHandle(h);
    return b;
}

ULONGLONG Le(const std::vector<BYTE> &b, size_t at, int cb) {
    ULONGLONG v = 0;
    for (int i = cb - 1; i >= 0; --i)
        v = (v << 8) | b[at + i];
    return v;
}

// ds64 at 12: size 28, RIFF size, data size, sample frames, empty table.
void ExpectRf64(const std::vector<BYTE> &h, ULONGLONG cbData) {
    ASSERT_EQ(kHeader, h.size());
    EXPECT_EQ(0, std::memcmp(h.data(), "RF64", 4));
    EXPECT_EQ(0xFFFFFFFFull, Le(h, 4, 4));
    EXPECT_EQ(0, std::memcmp(h.data() + 8, "WAVEds64", 8));
    EXPECT_EQ(28u, Le(h, 16, 4));
    EXPECT_EQ(kHeader + cbData - 8, Le(h, 20, 8));
    EXPECT_EQ(cbData, Le(h, 28, 8));
    EXPECT_EQ(cbData / 4, Le(h, 36, 8));
    EXPECT_EQ(0u, Le(h, 44, 4));
    EXPECT_EQ(0, std::memcmp(h.data() + 48, "fmt ", 4));
    EXPECT_EQ(18u, Le(h, 52, 4));
    EXPECT_EQ(0, std::memcmp(h.data() + 74, "data", 4));
    EXPECT_EQ(0xFFFFFFFFull, Le(h, 78, 4));
}

TEST(Rf64Recording, Past4GiBBecomesRf64AtStopAndFinish) {
    const std::wstring out = CAxModule::ExeDirectory() + L"rf64-long.wav";
    const std::wstring skipped = CAxModule::ExeDirectory() + L"rf64-long.skipped";
    CTempFile::Remove(out);
    CTempFile::Remove(skipped);
    // The recording needs its 4.3 GB on the disk of the build tree; a disk
    // without them is reported, not taken for a fault of the writer.
    ULARGE_INTEGER free = {};
    if (GetDiskFreeSpaceExW(CAxModule::ExeDirectory().c_str(), &free, nullptr, nullptr) &&
        free.QuadPart < 5000000000ull) {
        const std::string why = "less than 5 GB free beside the program";
        CTempFile::Write(skipped, std::vector<BYTE>(why.begin(), why.end()));
        GTEST_SKIP() << why;
    }
    std::vector<std::vector<BYTE>> kinds;
    for (int k = 0; k < kKinds; ++k)
        kinds.push_back(Pattern(kPiece, k));
    {
        CWriterRig rig;
        ASSERT_TRUE(rig.Ok());
        ASSERT_EQ(S_OK, rig.ConnectPcm44k());
        ASSERT_EQ(S_OK, rig.Audio->SetOutputFormat(WRITERFORMAT_RF64));
        ASSERT_EQ(S_OK, rig.Sink->SetFileName(out.c_str(), nullptr));
        const int below = 8000; // 4000 MiB: RIFF size still fits 32 bits
        for (int i = 0; i < kPieces; ++i) {
            ASSERT_EQ(S_OK, rig.SendUntimed(kinds[i % kKinds])) << "piece " << i;
            if (i + 1 == below) {
                ASSERT_EQ(S_OK, rig.Writer->Stop());
                const std::vector<BYTE> h = Header(out);
                ASSERT_EQ(kHeader, h.size());
                const ULONGLONG cbData = static_cast<ULONGLONG>(below) * kPiece;
                EXPECT_EQ(0, std::memcmp(h.data(), "RIFF", 4)) << "below 4 GiB: still WAV";
                EXPECT_EQ(kHeader + cbData - 8, Le(h, 4, 4));
                EXPECT_EQ(0, std::memcmp(h.data() + 12, "JUNK", 4));
                EXPECT_EQ(cbData, Le(h, 78, 4));
            }
        }
        const ULONGLONG cbData = static_cast<ULONGLONG>(kPieces) * kPiece;
        ASSERT_EQ(S_OK, rig.Writer->Stop());
        {
            SCOPED_TRACE("after Stop");
            ExpectRf64(Header(out), cbData);
        }
        LONGLONG n = 0;
        EXPECT_EQ(S_OK, rig.Audio->GetBytesWritten(&n));
        EXPECT_EQ(static_cast<LONGLONG>(cbData), n);
        ASSERT_EQ(S_OK, rig.Audio->Finalize());
        SCOPED_TRACE("after Finalize");
        ExpectRf64(Header(out), cbData);
    }
    const ULONGLONG cbData = static_cast<ULONGLONG>(kPieces) * kPiece;
    ASSERT_EQ(static_cast<LONGLONG>(kHeader + cbData), CTempFile::Size(out));
    // Pieces on both sides of the 4 GiB mark, and the last one, in place.
    HANDLE h = CreateFileW(out.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, h);
    for (int i : {0, 8190, 8191, 8192, kPieces - 1}) {
        const std::vector<BYTE> got = ReadAt(h, kHeader + static_cast<ULONGLONG>(i) * kPiece, 4096);
        ASSERT_EQ(4096u, got.size()) << "piece " << i;
        EXPECT_EQ(0, std::memcmp(got.data(), kinds[i % kKinds].data(), 4096)) << "piece " << i;
    }
    CloseHandle(h);
    FILE *pExpect = _wfopen((CAxModule::ExeDirectory() + L"rf64-long.expect").c_str(), L"wb");
    ASSERT_NE(nullptr, pExpect);
    std::fprintf(pExpect, "%llu\n", cbData / 4);
    std::fclose(pExpect);
}

} // namespace
