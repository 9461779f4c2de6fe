// The free-space guard: its folder, its pace against a clock the test moves,
// its threshold, and the free space of a real small volume.
#include <windows.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/fileio/CDiskSpaceGuard.h"

namespace {

// A volume whose free space the test sets, counting the questions.
class CFakeVolumeGuard : public CDiskSpaceGuard {
public:
    ULONGLONG cbFree = 0;
    HRESULT hrQuery = S_OK;
    unsigned cQueries = 0;
    std::wstring asked;

protected:
    HRESULT QueryFreeBytes(const std::wstring &folder, ULONGLONG *pcbFree) override {
        cQueries++;
        asked = folder;
        if (FAILED(hrQuery))
            return hrQuery;
        *pcbFree = cbFree;
        return S_OK;
    }
};

TEST(DiskSpaceGuardTest, AsksAboutTheFolderNotTheFile) {
    WCHAR current[MAX_PATH];
    ASSERT_NE(0u, GetCurrentDirectoryW(MAX_PATH, current));
    std::wstring currentFolder = current;
    if (currentFolder.back() != L'\\')
        currentFolder += L'\\';
    struct Case {
        std::wstring path, folder;
    } cases[] = {
        {L"C:\\rec\\day 1\\out.wav", L"C:\\rec\\day 1\\"},
        {L"C:\\rec\\", L"C:\\rec\\"},
        {L"C:/rec/x/../out.wav", L"C:\\rec\\"},
        {L"C:\\out.wav", L"C:\\"},
        {L"\\\\server\\share\\out.wav", L"\\\\server\\share\\"},
        {L"out.wav", currentFolder},
    };
    for (const Case &c : cases) {
        CFakeVolumeGuard guard;
        guard.SetThreshold(1);
        ASSERT_EQ(S_OK, guard.SetOutputPath(c.path.c_str()));
        EXPECT_EQ(c.folder, guard.Folder());
        bool below = true;
        EXPECT_EQ(S_OK, guard.Check(0, &below));
        EXPECT_EQ(c.folder, guard.asked);
    }
    CFakeVolumeGuard guard;
    EXPECT_EQ(E_INVALIDARG, guard.SetOutputPath(L""));
    EXPECT_EQ(E_POINTER, guard.SetOutputPath(nullptr));
}

TEST(DiskSpaceGuardTest, AsksAtMostOnceASecondOfTheClock) {
    CFakeVolumeGuard guard;
    guard.SetThreshold(1000);
    ASSERT_EQ(S_OK, guard.SetOutputPath(L"C:\\rec\\out.wav"));
    struct Step {
        ULONGLONG nowMs;
        ULONGLONG cbFree; // what the volume would answer now
        HRESULT hr;
        bool below;
        unsigned cQueries;
        ULONGLONG cbLastFree;
    } steps[] = {
        {5000, 5000, S_OK, false, 1, 5000},  // the first check asks at once
        {5001, 10, S_FALSE, false, 1, 5000}, // too soon: the last answer stands
        {5999, 10, S_FALSE, false, 1, 5000},  {6000, 10, S_OK, true, 2, 10}, // a second later
        {6500, 5000, S_FALSE, true, 2, 10},   // below stays below until asked again
        {7000, 1000, S_OK, false, 3, 1000},   // exactly the threshold is not below
        {9500, 999, S_OK, true, 4, 999},      // a long pause: asks at once
        {10499, 5000, S_FALSE, true, 4, 999}, // the next second counts from 9500
        {10500, 5000, S_OK, false, 5, 5000},
    };
    for (const Step &s : steps) {
        guard.cbFree = s.cbFree;
        bool below = !s.below;
        EXPECT_EQ(s.hr, guard.Check(s.nowMs, &below)) << s.nowMs;
        EXPECT_EQ(s.below, below) << s.nowMs;
        EXPECT_EQ(s.below, guard.IsBelow()) << s.nowMs;
        EXPECT_EQ(s.cQueries, guard.cQueries) << s.nowMs;
        EXPECT_EQ(s.cbLastFree, guard.LastFreeBytes()) << s.nowMs;
    }
    // A new output asks at once, whatever the clock says.
    ASSERT_EQ(S_OK, guard.SetOutputPath(L"D:\\next.wav"));
    EXPECT_EQ(0u, guard.LastFreeBytes());
    EXPECT_FALSE(guard.IsBelow());
    guard.cbFree = 1;
    bool below = false;
    EXPECT_EQ(S_OK, guard.Check(10501, &below));
    EXPECT_TRUE(below);
    EXPECT_EQ(6u, guard.cQueries);
    EXPECT_EQ(L"D:\\", guard.asked);
}

TEST(DiskSpaceGuardTest, OffWithoutAThresholdAndFailuresSaySo) {
    CFakeVolumeGuard guard;
    bool below = true;
    // No threshold: never asks, never below, with or without a path.
    EXPECT_EQ(S_FALSE, guard.Check(0, &below));
    EXPECT_FALSE(below);
    ASSERT_EQ(S_OK, guard.SetOutputPath(L"C:\\out.wav"));
    guard.cbFree = 0;
    EXPECT_EQ(S_FALSE, guard.Check(100000, &below));
    EXPECT_FALSE(below);
    EXPECT_EQ(0u, guard.cQueries);
    EXPECT_EQ(E_POINTER, guard.Check(0, nullptr));

    CFakeVolumeGuard noPath;
    noPath.SetThreshold(10);
    below = true;
    EXPECT_EQ(E_UNEXPECTED, noPath.Check(0, &below));
    EXPECT_FALSE(below);
    EXPECT_EQ(0u, noPath.cQueries);

    // A volume that cannot answer: its error, not below, and asked again only
    // a second later.
    guard.SetThreshold(10);
    guard.hrQuery = HRESULT_FROM_WIN32(ERROR_NOT_READY);
    below = true;
    EXPECT_EQ(HRESULT_FROM_WIN32(ERROR_NOT_READY), guard.Check(2000, &below));
    EXPECT_FALSE(below);
    EXPECT_EQ(S_FALSE, guard.Check(2999, &below));
    EXPECT_FALSE(below);
    EXPECT_EQ(1u, guard.cQueries);
    guard.hrQuery = S_OK;
    guard.cbFree = 9;
    EXPECT_EQ(S_OK, guard.Check(3000, &below));
    EXPECT_TRUE(below);
}

TEST(DiskSpaceGuardTest, TheSystemsAnswerForARealFolder) {
    WCHAR temp[MAX_PATH];
    ASSERT_NE(0u, GetTempPathW(MAX_PATH, temp));
    std::wstring file = std::wstring(temp) + L"norv_guard_not_created.wav";
    ULARGE_INTEGER freeToCaller, total, totalFree;
    ASSERT_TRUE(GetDiskFreeSpaceExW(temp, &freeToCaller, &total, &totalFree));

    CDiskSpaceGuard guard;
    guard.SetThreshold(~0ull);
    ASSERT_EQ(S_OK, guard.SetOutputPath(file.c_str()));
    bool below = false;
    ASSERT_EQ(S_OK, guard.Check(0, &below));
    EXPECT_TRUE(below);
    EXPECT_LT(0ull, guard.LastFreeBytes());
    EXPECT_GE(total.QuadPart, guard.LastFreeBytes());

    CDiskSpaceGuard missing;
    missing.SetThreshold(1);
    const std::wstring gone = std::wstring(temp) + L"norv_no_such_folder\\deeper\\out.wav";
    ASSERT_EQ(S_OK, missing.SetOutputPath(gone.c_str()));
    EXPECT_EQ(HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND), missing.Check(0, &below));
    EXPECT_FALSE(below);
}

// The tmpfs the CTest fixture mounts with a size of 40 MiB (NORV_TMPFS_DIR,
// a host path, reached as Z:), or the reason it could not.
std::wstring HostEnv(const wchar_t *pszName) {
    WCHAR value[1024];
    const DWORD cch = GetEnvironmentVariableW(pszName, value, 1024);
    return cch == 0 || cch >= 1024 ? std::wstring() : std::wstring(value, cch);
}

std::wstring AsDrivePath(std::wstring host) {
    for (wchar_t &c : host) {
        if (c == L'/')
            c = L'\\';
    }
    return L"Z:" + host;
}

std::string ReadText(const std::wstring &path) {
    HANDLE h = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, NULL, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, NULL);
    if (h == INVALID_HANDLE_VALUE)
        return std::string();
    char buffer[512];
    DWORD cb = 0;
    ReadFile(h, buffer, sizeof(buffer), &cb, NULL);
    CloseHandle(h);
    std::string text(buffer, cb);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
        text.pop_back();
    return text;
}

bool WriteZeros(const std::wstring &path, DWORD cb) {
    HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE, 0, NULL, CREATE_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, NULL);
    if (h == INVALID_HANDLE_VALUE)
        return false;
    std::vector<BYTE> block(1 << 20, 0);
    bool ok = true;
    for (DWORD done = 0; ok && done < cb; done += static_cast<DWORD>(block.size())) {
        DWORD written = 0;
        ok = WriteFile(h, block.data(), static_cast<DWORD>(block.size()), &written, NULL) &&
             written == block.size();
    }
    CloseHandle(h);
    return ok;
}

TEST(DiskSpaceGuardTmpfs, FollowsTheFreeSpaceOfASmallVolume) {
    const std::wstring host = HostEnv(L"NORV_TMPFS_DIR");
    ASSERT_FALSE(host.empty()) << "NORV_TMPFS_DIR is not set";
    const std::string state = ReadText(AsDrivePath(host + L".state"));
    if (state != "mounted")
        GTEST_SKIP() << "no 40 MiB tmpfs: " << (state.empty() ? "no state file" : state);
    const std::wstring folder = AsDrivePath(host) + L"\\";
    const std::wstring output = folder + L"out.wav"; // not created: the folder is asked

    CDiskSpaceGuard guard;
    guard.SetThreshold(30ull << 20);
    ASSERT_EQ(S_OK, guard.SetOutputPath(output.c_str()));
    EXPECT_EQ(folder, guard.Folder());
    bool below = true;
    ASSERT_EQ(S_OK, guard.Check(1000, &below));
    EXPECT_EQ(41943040ull, guard.LastFreeBytes()); // 40 MiB, nothing written yet
    EXPECT_FALSE(below);

    ASSERT_TRUE(WriteZeros(folder + L"filler.bin", 15u << 20)) << GetLastError();
    // Within the second the guard does not ask again.
    EXPECT_EQ(S_FALSE, guard.Check(1999, &below));
    EXPECT_FALSE(below);
    EXPECT_EQ(41943040ull, guard.LastFreeBytes());
    ASSERT_EQ(S_OK, guard.Check(2000, &below));
    EXPECT_EQ(26214400ull, guard.LastFreeBytes()); // 25 MiB
    EXPECT_TRUE(below);

    EXPECT_TRUE(DeleteFileW((folder + L"filler.bin").c_str())) << GetLastError();
    ASSERT_EQ(S_OK, guard.Check(3000, &below));
    EXPECT_EQ(41943040ull, guard.LastFreeBytes());
    EXPECT_FALSE(below);
}

} // namespace
