// The byte-sink contract on the Win32 file sink and on the in-memory sink:
// the same operations give the same file, and failures keep their Win32 error.
#include <windows.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/fileio/CDPFileIO32.h"
#include "common/fileio/CMemoryByteSink.h"

namespace {

typedef std::vector<BYTE> Bytes;

std::wstring TempName(const wchar_t *pszTag) {
    WCHAR dir[MAX_PATH];
    GetTempPathW(MAX_PATH, dir);
    return std::wstring(dir) + L"norv_bytesink_" + pszTag + L"_" +
           std::to_wstring(GetCurrentProcessId()) + L".bin";
}

Bytes ReadFileBytes(const std::wstring &name) {
    Bytes bytes;
    HANDLE h = CreateFileW(name.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, NULL,
                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, NULL);
    if (h == INVALID_HANDLE_VALUE)
        return bytes;
    BYTE buffer[4096];
    DWORD cb = 0;
    while (ReadFile(h, buffer, sizeof(buffer), &cb, NULL) && cb != 0)
        bytes.insert(bytes.end(), buffer, buffer + cb);
    CloseHandle(h);
    return bytes;
}

// Overwrite, seek back, write beyond the end after a seek, truncate in the
// middle: the steps a format takes when it rewrites a header and ends a file.
void Script(CBaseByteSink &sink) {
    ASSERT_EQ(S_OK, sink.PutBytes("0123456789", 10));
    ASSERT_EQ(S_OK, sink.SeekTo(2));
    ASSERT_EQ(S_OK, sink.PutBytes("ab", 2));
    ASSERT_EQ(S_OK, sink.SeekTo(14));
    ASSERT_EQ(S_OK, sink.PutBytes("xy", 2)); // 10..13 read as zero
    ASSERT_EQ(S_OK, sink.SeekTo(8));
    ASSERT_EQ(S_OK, sink.PutBytes("", 0));
    ASSERT_EQ(S_OK, sink.TruncateHere());
    EXPECT_EQ(static_cast<DWORD>(NO_ERROR), sink.LastSinkError());
}

const Bytes kScripted = {'0', '1', 'a', 'b', '4', '5', '6', '7'};

TEST(ByteSink, FileAndMemoryAgree) {
    const std::wstring name = TempName(L"script");
    {
        // An older, longer file is there first: only the truncation ends it.
        HANDLE h = CreateFileW(name.c_str(), GENERIC_WRITE, 0, NULL, CREATE_ALWAYS,
                               FILE_ATTRIBUTE_NORMAL, NULL);
        ASSERT_NE(INVALID_HANDLE_VALUE, h);
        DWORD cb = 0;
        WriteFile(h, std::string(100, 'z').data(), 100, &cb, NULL);
        CloseHandle(h);
    }
    CDPFileIO32 file;
    ASSERT_EQ(S_OK, file.Open(name.c_str(), GENERIC_WRITE));
    Script(file);
    file.CloseOutput();
    file.CloseOutput(); // closing twice does nothing
    EXPECT_EQ(kScripted, ReadFileBytes(name));
    DeleteFileW(name.c_str());

    CMemoryByteSink memory;
    memory.Preset(Bytes(100, 'z'));
    Script(memory);
    EXPECT_EQ(kScripted, memory.Bytes());
}

TEST(ByteSink, FileFailuresKeepTheirWin32Error) {
    CDPFileIO32 sink;
    EXPECT_EQ(HRESULT_FROM_WIN32(ERROR_INVALID_HANDLE), sink.PutBytes("a", 1)) << "not open";
    EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_HANDLE), sink.LastSinkError());
    EXPECT_TRUE(FAILED(sink.SeekTo(0)));
    EXPECT_TRUE(FAILED(sink.TruncateHere()));

    // Every write to this device fails as on a full disk.
    ASSERT_EQ(S_OK, sink.Open(L"Z:\\dev\\full", GENERIC_WRITE));
    EXPECT_EQ(static_cast<DWORD>(NO_ERROR), sink.LastSinkError()) << "an open clears it";
    const std::vector<char> block(4096, 'q');
    EXPECT_EQ(HRESULT_FROM_WIN32(ERROR_DISK_FULL), sink.PutBytes(block.data(), 4096));
    EXPECT_EQ(static_cast<DWORD>(ERROR_DISK_FULL), sink.LastSinkError());
    EXPECT_EQ(S_OK, sink.TruncateHere()) << "a device has no end to cut";
    sink.CloseOutput();
}

// Positions past 4 GiB on a real (sparse) file and in memory.
TEST(ByteSink, OffsetsPast4GiB) {
    const ULONGLONG at = 0x100000000ull + 10;
    const std::wstring name = TempName(L"big");
    CDPFileIO32 file;
    ASSERT_EQ(S_OK, file.Open(name.c_str(), GENERIC_WRITE));
    ASSERT_EQ(S_OK, file.SeekTo(at));
    ASSERT_EQ(S_OK, file.PutBytes("end", 3));
    EXPECT_EQ(static_cast<LONGLONG>(at + 3), file.GetSize64());
    ASSERT_EQ(S_OK, file.SeekTo(at + 1));
    ASSERT_EQ(S_OK, file.TruncateHere());
    EXPECT_EQ(static_cast<LONGLONG>(at + 1), file.GetSize64());
    file.CloseOutput();
    DeleteFileW(name.c_str());

    CMemoryByteSink memory;
    ASSERT_EQ(S_OK, memory.SeekTo(at));
    ASSERT_EQ(S_OK, memory.PutBytes("end", 3));
    EXPECT_EQ(at + 3, memory.Size());
    EXPECT_EQ(Bytes({0, 'e', 'n', 'd'}), memory.Read(at - 1, 4));
    ASSERT_EQ(S_OK, memory.SeekTo(at + 1));
    ASSERT_EQ(S_OK, memory.TruncateHere());
    EXPECT_EQ(Bytes({'e', 0}), memory.Read(at, 2)) << "cut bytes read as zero";
}

// The in-memory sink's armed faults behave like the disk faults they stand for.
TEST(ByteSink, MemoryFaults) {
    CMemoryByteSink sink;
    sink.FailWrite(1, ERROR_DISK_FULL, 2);
    EXPECT_EQ(S_OK, sink.PutBytes("abcd", 4));
    EXPECT_EQ(HRESULT_FROM_WIN32(ERROR_DISK_FULL), sink.PutBytes("efgh", 4));
    EXPECT_EQ(static_cast<DWORD>(ERROR_DISK_FULL), sink.LastSinkError());
    EXPECT_EQ(Bytes({'a', 'b', 'c', 'd', 'e', 'f'}), sink.Bytes()) << "part stored";
    EXPECT_EQ(S_OK, sink.PutBytes("ij", 2)) << "once";
    sink.FailAll(ERROR_NOT_READY);
    EXPECT_EQ(HRESULT_FROM_WIN32(ERROR_NOT_READY), sink.SeekTo(0));
    EXPECT_EQ(HRESULT_FROM_WIN32(ERROR_NOT_READY), sink.TruncateHere());
    sink.CloseOutput();
    sink.FailAll(0);
    EXPECT_EQ(HRESULT_FROM_WIN32(ERROR_INVALID_HANDLE), sink.PutBytes("k", 1)) << "closed";
}

} // namespace
