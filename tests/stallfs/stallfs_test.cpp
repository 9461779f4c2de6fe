// The stalling filesystem seen from a Windows program: a write waits while
// the hold switch exists and goes on when it is gone, a full disk is
// ERROR_DISK_FULL, and every flush to the device is in the log.
#include <windows.h>
#include <gtest/gtest.h>

#include "CStallFs.h"

#include <cstdlib>
#include <string>
#include <vector>

namespace {

// The log line the filesystem writes when a write begins to wait: the
// filesystem's own word that the write is held, read again until it comes.
bool WaitForLogLine(const std::string &line) {
    const ULONGLONG until = GetTickCount64() + 20000; // a guard, not a pace
    // The whole log is read afresh on each turn and searched as plain text, so a line written
    // before the call counts too.
    while (CStallFs::ReadAll(CStallFs::Path(L"control\\log")).find(line) == std::string::npos) {
        if (GetTickCount64() > until)
            return false;
        SwitchToThread();
    }
    return true;
}

class StallFs : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(nullptr, std::getenv("NORV_STALLFS_DIR"));
        const std::string why = CStallFs::ReadAll(CStallFs::Path(L"control\\unavailable"));
        if (!why.empty())
            GTEST_SKIP() << "the stalling filesystem is not mounted: " << why;
    }
    // CREATE_ALWAYS empties a file left by an earlier run, so the sizes and contents checked later
    // come from this test alone.
    HANDLE Create(const wchar_t *pszLeaf) {
        return CreateFileW(CStallFs::Path(pszLeaf).c_str(), GENERIC_READ | GENERIC_WRITE,
                           FILE_SHARE_READ, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    }
};

// Shared by the test and WriteThread without a lock: the test reads ok and cbWritten only after
// the thread's handle is signalled.
struct HeldWrite {
    HANDLE hFile;
    HANDLE hAboutToWrite;
    std::vector<BYTE> bytes;
    BOOL ok;
    DWORD cbWritten;
};

DWORD WINAPI WriteThread(void *pv) {
    HeldWrite *pWrite = static_cast<HeldWrite *>(pv);
    // Set before WriteFile, so the event proves only that the thread got this far; that the write
    // is held must come from the log.
    SetEvent(pWrite->hAboutToWrite);
    pWrite->ok = WriteFile(pWrite->hFile, pWrite->bytes.data(),
                           static_cast<DWORD>(pWrite->bytes.size()), &pWrite->cbWritten, nullptr);
    return 0;
}

TEST_F(StallFs, AWriteWaitsWhileHeldAndGoesOnWhenReleased) {
    HeldWrite write = {};
    write.hFile = Create(L"mnt\\held.bin");
    ASSERT_NE(INVALID_HANDLE_VALUE, write.hFile) << GetLastError();
    write.hAboutToWrite = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    write.bytes.resize(65536);
    // i * 13 alone repeats every 256 bytes; the shift adds one per 512-byte block. Byte 0 is 0,
    // byte 512 is 6656 + 1, which is 1 as a BYTE, so a block stored in the wrong place shows up in
    // the comparison.
    for (size_t i = 0; i < write.bytes.size(); ++i)
        write.bytes[i] = static_cast<BYTE>(i * 13 + (i >> 9));

    // The switch goes on before the thread exists, otherwise the write could be through before
    // anything holds it.
    ASSERT_TRUE(CStallFs::SetSwitch(L"control\\hold", true));
    HANDLE hThread = CreateThread(nullptr, 0, WriteThread, &write, 0, nullptr);
    ASSERT_NE(nullptr, hThread);
    ASSERT_EQ(static_cast<DWORD>(WAIT_OBJECT_0), WaitForSingleObject(write.hAboutToWrite, 20000));
    ASSERT_TRUE(WaitForLogLine("held /held.bin 0 ")) << "the filesystem never held the write";
    // A zero timeout only asks whether the thread has ended. It means something because the log
    // has already shown the write to be waiting.
    EXPECT_EQ(static_cast<DWORD>(WAIT_TIMEOUT), WaitForSingleObject(hThread, 0))
        << "WriteFile returned while the filesystem held it";
    EXPECT_EQ(0u, CStallFs::ReadAll(CStallFs::Path(L"root\\held.bin")).size());

    ASSERT_TRUE(CStallFs::SetSwitch(L"control\\hold", false));
    ASSERT_EQ(static_cast<DWORD>(WAIT_OBJECT_0), WaitForSingleObject(hThread, 20000));
    CloseHandle(hThread);
    EXPECT_TRUE(write.ok) << GetLastError();
    EXPECT_EQ(65536u, write.cbWritten);
    CloseHandle(write.hFile);
    CloseHandle(write.hAboutToWrite);
    const std::string stored = CStallFs::ReadAll(CStallFs::Path(L"root\\held.bin"));
    EXPECT_EQ(std::string(write.bytes.begin(), write.bytes.end()), stored);
    EXPECT_NE(std::string::npos,
              CStallFs::ReadAll(CStallFs::Path(L"control\\log")).find("released /held.bin 0 "));
}

TEST_F(StallFs, NoSpaceIsDiskFullAndAFlushIsLogged) {
    HANDLE h = Create(L"mnt\\full.bin");
    ASSERT_NE(INVALID_HANDLE_VALUE, h) << GetLastError();
    DWORD cb = 0;
    ASSERT_TRUE(WriteFile(h, "header", 6, &cb, nullptr)) << GetLastError();
    ASSERT_TRUE(FlushFileBuffers(h)) << GetLastError();
    EXPECT_TRUE(WaitForLogLine("fsync /full.bin "))
        << CStallFs::ReadAll(CStallFs::Path(L"control\\log"));

    ASSERT_TRUE(CStallFs::SetSwitch(L"control\\enospc", true));
    // Cleared so that an ERROR_DISK_FULL read below can only have been set by the failing
    // WriteFile.
    SetLastError(NO_ERROR);
    EXPECT_FALSE(WriteFile(h, "samples", 7, &cb, nullptr));
    EXPECT_EQ(static_cast<DWORD>(ERROR_DISK_FULL), GetLastError());
    ASSERT_TRUE(CStallFs::SetSwitch(L"control\\enospc", false));
    CloseHandle(h);
    // The six bytes written before the switch remain, and none of the seven refused ones were
    // added.
    EXPECT_EQ("header", CStallFs::ReadAll(CStallFs::Path(L"root\\full.bin")));
}

} // namespace
