// Tests of the Win32 file sink: opening and sharing, positions and sizes,
// names, writing and reading back, on real files under Wine.
#include <windows.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "CHeldWrites.h"
#include "CLockWaitWatch.h"
#include "common/fileio/CDPFileIO32.h"

namespace {

// The failure code widened with its sign, 0xFFFFFFFF80004005. It is negative, so it cannot be
// mistaken for the valid position 0x80004005.
const LONGLONG kFail64 = static_cast<LONGLONG>(static_cast<LONG>(E_FAIL));

// The returned length excludes the terminator, and the path ends in a backslash, so callers append
// a file name directly.
std::wstring TempDirW() {
    WCHAR dir[MAX_PATH];
    const DWORD cch = GetTempPathW(MAX_PATH, dir);
    return std::wstring(dir, cch);
}

// A unique name in the temp folder for this process and tag; removed again
// by the fixture.
std::wstring TempNameW(const std::wstring &tag, const wchar_t *pszExtension = L".bin") {
    // The process id keeps test processes that run at the same time apart. Tag "seek" in process
    // 42 gives "norv_fileio_sink_seek_42.bin".
    return TempDirW() + L"norv_fileio_sink_" + tag + L"_" + std::to_wstring(GetCurrentProcessId()) +
           pszExtension;
}

// Each wide unit is cut to one char with no code page involved, so the result is right for ASCII
// text alone.
std::string Narrow(const std::wstring &ascii) {
    return std::string(ascii.begin(), ascii.end());
}

// CREATE_ALWAYS empties an existing file, so the result holds exactly the given bytes. Share mode
// 0 means that nobody, including a sink, may have the file open at this point. A failed assertion
// leaves this helper but not the calling test.
void WriteWholeFile(const std::wstring &name, const std::string &bytes) {
    const HANDLE h = CreateFileW(name.c_str(), GENERIC_WRITE, 0, NULL, CREATE_ALWAYS,
                                 FILE_ATTRIBUTE_NORMAL, NULL);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    DWORD cb = 0;
    ASSERT_TRUE(WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &cb, NULL));
    CloseHandle(h);
}

// The whole file as another opener sees it while the sink may still hold it.
std::string ReadWholeFile(const std::wstring &name) {
    // Sharing for writing is required here although this handle just reads: a sink that holds the
    // file with write access would otherwise make the open fail.
    const HANDLE h = CreateFileW(name.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                 NULL, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, NULL);
    if (h == INVALID_HANDLE_VALUE) {
        return "<cannot open>";
    }
    // A single read of at most 4096 bytes, so longer files would come back cut. The tests that use
    // this helper write a few bytes each.
    std::string bytes(4096, '\0');
    DWORD cb = 0;
    ReadFile(h, &bytes[0], static_cast<DWORD>(bytes.size()), &cb, NULL);
    CloseHandle(h);
    bytes.resize(cb);
    return bytes;
}

bool FileExists(const std::wstring &name) {
    return GetFileAttributesW(name.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// Whether another process-side opener could get the file for writing now.
bool OtherWriterCanOpen(const std::wstring &name) {
    // This opener allows others both reading and writing, so a refusal stems from what the present
    // holder shares. OPEN_EXISTING leaves the contents alone, but a missing file also answers
    // false.
    const HANDLE h = CreateFileW(name.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                 NULL, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, NULL);
    if (h == INVALID_HANDLE_VALUE) {
        return false;
    }
    CloseHandle(h);
    return true;
}

// Everything a closed sink must answer, on a new sink or after Close.
void ExpectClosed(CDPFileIO32 &sink) {
    const char bytes[4] = {1, 2, 3, 4};
    char buffer[4];
    // The outputs start with odd values, but what a closed sink does to them is not checked. The
    // contract tested here is the return codes.
    ULONG cbRead = 99;
    LONGLONG total = 7, available = 7;
    EXPECT_EQ(sink.Write(bytes, 4), -1);
    // The closed state is reported ahead of the null pointer: an open sink answers E_POINTER to
    // the same call.
    EXPECT_EQ(sink.Write(NULL, 4), -1);
    EXPECT_EQ(sink.Seek64(0, 0), kFail64);
    EXPECT_EQ(sink.Seek(0, 0), static_cast<LONG>(E_FAIL));
    EXPECT_EQ(sink.GetSize(), -1);
    EXPECT_EQ(sink.GetSize64(), -1);
    EXPECT_EQ(sink.GetSectorCount(), -1);
    ASSERT_NE(sink.GetFileNameA(), nullptr);
    EXPECT_STREQ(sink.GetFileNameA(), "");
    EXPECT_EQ(sink.SetEndOfFile(), E_FAIL);
    EXPECT_EQ(sink.ReadAt(0, 4, buffer, &cbRead), E_FAIL);
    EXPECT_EQ(sink.Read(4, buffer, &cbRead), E_FAIL);
    EXPECT_EQ(sink.GetLength(&total, &available), E_FAIL);
    // An open sink gives the same answers to WaitIdle, WaitIdle2 and Reserved, so these three
    // lines do not tell open from closed.
    EXPECT_EQ(sink.WaitIdle(), S_FALSE);
    EXPECT_EQ(sink.WaitIdle2(), S_FALSE);
    EXPECT_EQ(sink.Reserved(), 0);
}

class CDPFileIO32Test : public testing::Test {
protected:
    std::wstring Name(const std::wstring &tag) {
        std::wstring name = TempNameW(tag);
        // The name is recorded before the test can create the file, so TearDown removes it even
        // when an assertion ends the test early. The delete below clears a leftover from a run
        // that had the same process id.
        m_Created.push_back(name);
        DeleteFileW(name.c_str());
        return name;
    }
    // A fresh folder; the files in it are named through Name's list.
    std::wstring Folder(const std::wstring &tag) {
        std::wstring name = TempNameW(tag, L"");
        m_Folders.push_back(name);
        // This succeeds on an empty folder only. A test that puts files in the folder has to
        // delete leftovers itself and then remove the folder again.
        RemoveDirectoryW(name.c_str());
        return name;
    }
    // Files go before folders because RemoveDirectoryW refuses a folder that still has entries.
    // The sinks are locals of the test bodies and are destroyed by now, which matters because an
    // open sink blocks deletion.
    void TearDown() override {
        for (const std::wstring &name : m_Created) {
            DeleteFileW(name.c_str());
        }
        for (const std::wstring &name : m_Folders) {
            RemoveDirectoryW(name.c_str());
        }
    }

    std::vector<std::wstring> m_Created;
    std::vector<std::wstring> m_Folders;
};

// --- Lifecycle ---

TEST_F(CDPFileIO32Test, ClosedSinkAnswers) {
    CDPFileIO32 sink;
    // Before the first successful Open there is no access to report. After one, the value outlives
    // Close, as the end of this test shows.
    EXPECT_EQ(sink.GetAccess(), 0u);
    {
        SCOPED_TRACE("new sink");
        ExpectClosed(sink);
    }
    const std::wstring name = Name(L"closed");
    ASSERT_EQ(sink.Open(name.c_str(), GENERIC_WRITE), S_OK);
    sink.Close();
    {
        SCOPED_TRACE("after Close");
        ExpectClosed(sink);
    }
    sink.Close();
    {
        SCOPED_TRACE("after a second Close");
        ExpectClosed(sink);
    }
    EXPECT_EQ(sink.GetAccess(), static_cast<DWORD>(GENERIC_WRITE)) << "Close keeps the access";
    EXPECT_TRUE(OtherWriterCanOpen(name)) << "Close released the file";
}

// The second Open has to release the first file by itself, and leaving the inner block has to
// release the second. Write access by another opener serves as the probe, since an open sink
// refuses it.
TEST_F(CDPFileIO32Test, DestructorAndReopenReleaseTheFile) {
    const std::wstring first = Name(L"first");
    const std::wstring second = Name(L"second");
    {
        CDPFileIO32 sink;
        ASSERT_EQ(sink.Open(first.c_str(), GENERIC_WRITE), S_OK);
        EXPECT_FALSE(OtherWriterCanOpen(first));
        ASSERT_EQ(sink.Open(second.c_str(), GENERIC_WRITE), S_OK);
        EXPECT_TRUE(OtherWriterCanOpen(first)) << "re-open must close the previous file";
        EXPECT_FALSE(OtherWriterCanOpen(second));
        EXPECT_EQ(sink.Write("abc", 3), 3);
    }
    EXPECT_TRUE(OtherWriterCanOpen(second)) << "the destructor must close the file";
    EXPECT_EQ(ReadWholeFile(second), "abc");
}

// --- Opening ---

TEST_F(CDPFileIO32Test, OpenForWritingOverwritesWithoutShortening) {
    const std::wstring name = Name(L"overwrite");
    WriteWholeFile(name, "0123456789");
    CDPFileIO32 sink;
    ASSERT_EQ(sink.Open(name.c_str(), GENERIC_WRITE), S_OK);
    EXPECT_EQ(sink.GetAccess(), static_cast<DWORD>(GENERIC_WRITE));
    EXPECT_EQ(sink.GetSize64(), 10);
    EXPECT_EQ(sink.Write("abcd", 4), 4);
    EXPECT_EQ(sink.GetSize64(), 10);
    // Four bytes replace the start and the other six stay, which shows that opening for writing
    // does not truncate. The read happens while the sink is open, as it lets readers in.
    EXPECT_EQ(ReadWholeFile(name), "abcd456789");

    // Ending the file at the position written so far drops the old tail.
    EXPECT_EQ(sink.SetEndOfFile(), S_OK);
    // The file ends at the write position, 4, and that position does not move. The next two bytes
    // therefore follow directly and give "abcdef".
    EXPECT_EQ(sink.GetSize64(), 4);
    EXPECT_EQ(sink.Write("ef", 2), 2);
    EXPECT_EQ(ReadWholeFile(name), "abcdef");
}

TEST_F(CDPFileIO32Test, OpenForWritingCreatesAMissingFile) {
    const std::wstring name = Name(L"create");
    CDPFileIO32 sink;
    ASSERT_EQ(sink.Open(name.c_str(), GENERIC_WRITE), S_OK);
    EXPECT_TRUE(FileExists(name));
    EXPECT_EQ(sink.GetSize64(), 0);
    // Writing nothing succeeds with 0, which is distinct from the -1 of a failed write.
    EXPECT_EQ(sink.Write("", 0), 0);
    EXPECT_EQ(sink.GetSize64(), 0);
    EXPECT_EQ(sink.Write(NULL, 4), static_cast<LONG>(E_POINTER));
    EXPECT_EQ(sink.GetSize64(), 0);
}

// Only the two plain access values open; anything else fails before a file
// is touched and leaves the sink closed, even if it held a file before.
TEST_F(CDPFileIO32Test, AccessFlagsAreValidated) {
    // The values include both plain flags together, none, and specific rights in place of generic
    // ones. The last one contains GENERIC_WRITE plus one more bit, so testing for the flag instead
    // of comparing the whole value would wrongly let it through.
    const DWORD kRefused[] = {
        GENERIC_READ | GENERIC_WRITE,  0, GENERIC_ALL, GENERIC_EXECUTE, FILE_WRITE_DATA,
        GENERIC_WRITE | FILE_READ_DATA};
    const std::wstring held = Name(L"held");
    const std::wstring target = Name(L"refused");
    for (const DWORD access : kRefused) {
        SCOPED_TRACE(testing::Message() << "access 0x" << std::hex << access);
        CDPFileIO32 sink;
        // The sink first holds a file, so that the refused Open has something to close.
        // OtherWriterCanOpen then confirms the release.
        ASSERT_EQ(sink.Open(held.c_str(), GENERIC_WRITE), S_OK);
        EXPECT_EQ(sink.Open(target.c_str(), access), E_FAIL);
        ExpectClosed(sink);
        EXPECT_FALSE(FileExists(target));
        EXPECT_TRUE(OtherWriterCanOpen(held));
        // The refused value is not stored: GetAccess still reports the access of the last Open
        // that succeeded.
        EXPECT_EQ(sink.GetAccess(), static_cast<DWORD>(GENERIC_WRITE));
        EXPECT_EQ(sink.OpenA(Narrow(target).c_str(), access), E_FAIL);
        EXPECT_FALSE(FileExists(target));
    }
}

// Here the access is valid and the system call itself fails. The outcome matches a refused access:
// E_FAIL, the earlier file closed and its access still reported, through Open and OpenA alike.
TEST_F(CDPFileIO32Test, FailedOpensLeaveTheSinkClosed) {
    const std::wstring held = Name(L"held2");
    const std::wstring missing = Name(L"missing");
    // The folder in this path is never created, so even an open for writing, which creates missing
    // files, has to fail.
    const std::wstring inMissingDir = TempDirW() + L"norv_fileio_sink_nodir_" +
                                      std::to_wstring(GetCurrentProcessId()) + L"\\out.bin";
    const struct {
        const char *what;
        std::wstring name;
        DWORD access;
    } kCases[] = {
        {"missing file for reading", missing, GENERIC_READ},
        {"missing directory for writing", inMissingDir, GENERIC_WRITE},
        {"missing directory for reading", inMissingDir, GENERIC_READ},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.what);
        for (const bool bNarrow : {false, true}) {
            SCOPED_TRACE(bNarrow ? "OpenA" : "Open");
            CDPFileIO32 sink;
            ASSERT_EQ(sink.Open(held.c_str(), GENERIC_WRITE), S_OK);
            const HRESULT hr = bNarrow ? sink.OpenA(Narrow(c.name).c_str(), c.access)
                                       : sink.Open(c.name.c_str(), c.access);
            EXPECT_EQ(hr, E_FAIL);
            ExpectClosed(sink);
            EXPECT_FALSE(FileExists(c.name));
            EXPECT_EQ(sink.GetAccess(), static_cast<DWORD>(GENERIC_WRITE));
        }
    }
}

TEST_F(CDPFileIO32Test, NullNameKeepsAnOpenFileOpen) {
    const std::wstring name = Name(L"nullname");
    CDPFileIO32 sink;
    ASSERT_EQ(sink.Open(name.c_str(), GENERIC_WRITE), S_OK);
    EXPECT_EQ(sink.Write("ab", 2), 2);
    // A null name is rejected before the current file is closed, unlike the other failures, which
    // leave the sink closed. The access asked for is not taken over either, and the write position
    // stays at 2.
    EXPECT_EQ(sink.Open(NULL, GENERIC_READ), E_POINTER);
    EXPECT_EQ(sink.OpenA(NULL, GENERIC_READ), E_POINTER);
    EXPECT_EQ(sink.Write("cd", 2), 2) << "still open, position kept";
    EXPECT_EQ(sink.GetAccess(), static_cast<DWORD>(GENERIC_WRITE));
    EXPECT_STREQ(sink.GetFileNameA(), Narrow(name).c_str());
    EXPECT_EQ(ReadWholeFile(name), "abcd");
}

// The sink shares its file for reading only: a second writer is refused
// either way round, a reader is let in.
TEST_F(CDPFileIO32Test, SharingWithOtherOpeners) {
    const std::wstring name = Name(L"shared");
    WriteWholeFile(name, "xyz");

    // This handle shares reading but not writing, so the sink's request for write access conflicts
    // with it. Once it is closed, the same Open succeeds.
    const HANDLE hOther = CreateFileW(name.c_str(), GENERIC_WRITE, FILE_SHARE_READ, NULL,
                                      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, NULL);
    ASSERT_NE(hOther, INVALID_HANDLE_VALUE);
    CDPFileIO32 sink;
    EXPECT_EQ(sink.Open(name.c_str(), GENERIC_WRITE), E_FAIL);
    ExpectClosed(sink);
    EXPECT_EQ(sink.GetAccess(), 0u);
    CloseHandle(hOther);

    ASSERT_EQ(sink.Open(name.c_str(), GENERIC_WRITE), S_OK);
    EXPECT_FALSE(OtherWriterCanOpen(name));
    // Deleting needs a holder that shares deletion, and the sink does not, so the file cannot
    // vanish while it is being written.
    EXPECT_FALSE(DeleteFileW(name.c_str()));
    const HANDLE hReader =
        CreateFileW(name.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, NULL,
                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, NULL);
    EXPECT_NE(hReader, INVALID_HANDLE_VALUE);
    if (hReader != INVALID_HANDLE_VALUE) {
        CloseHandle(hReader);
    }
}

// --- Writing ---

TEST_F(CDPFileIO32Test, WriteOnAFullDiskFails) {
    CDPFileIO32 sink;
    ASSERT_EQ(sink.Open(L"Z:\\dev\\full", GENERIC_WRITE), S_OK);
    const std::vector<char> block(4096, 'q');
    // The system's own error comes back: a full disk is 0x80070070.
    const LONG kDiskFull = static_cast<LONG>(0x80070070);
    EXPECT_EQ(sink.Write(block.data(), 1), kDiskFull);
    EXPECT_EQ(sink.Write(block.data(), static_cast<ULONG>(block.size())), kDiskFull);
    EXPECT_TRUE(FAILED(sink.SetEndOfFile())) << "a character device has no end to set";
}

TEST_F(CDPFileIO32Test, WriteOnAReadOnlyOpenFails) {
    const std::wstring name = Name(L"readonly");
    WriteWholeFile(name, "data");
    CDPFileIO32 sink;
    ASSERT_EQ(sink.Open(name.c_str(), GENERIC_READ), S_OK);
    EXPECT_EQ(sink.Write("zz", 2), static_cast<LONG>(0x80070005)) << "access denied";
    EXPECT_TRUE(FAILED(sink.SetEndOfFile()));
    EXPECT_EQ(ReadWholeFile(name), "data");
}

// --- Positions and sizes ---

TEST_F(CDPFileIO32Test, SeeksMoveTheWritePosition) {
    const std::wstring name = Name(L"seek");
    CDPFileIO32 sink;
    ASSERT_EQ(sink.Open(name.c_str(), GENERIC_WRITE), S_OK);
    EXPECT_EQ(sink.Write("0123456789", 10), 10);

    // The writes turn "0123456789" into "01a3456789" and then "01a34b6789". Each one moves the
    // position past its byte, so it stands at 6 after the "b".
    EXPECT_EQ(sink.Seek64(2, 0), 2);
    EXPECT_EQ(sink.Write("a", 1), 1);
    EXPECT_EQ(sink.Seek(5, 0), 5);
    EXPECT_EQ(sink.Write("b", 1), 1);

    // Failed seeks leave the position where it was (after the "b", at 6).
    EXPECT_EQ(sink.Seek64(-1, 0), kFail64);
    EXPECT_EQ(sink.Seek(-1, 0), static_cast<LONG>(E_FAIL));
    EXPECT_EQ(sink.Seek(-2048, 0), static_cast<LONG>(E_FAIL));
    // Landing on index 6 proves that the three failed seeks did not move the position: "c"
    // replaces the "6".
    EXPECT_EQ(sink.Write("c", 1), 1);
    EXPECT_EQ(ReadWholeFile(name), "01a34bc789");

    // Positions whose low half looks like the failure value are still valid,
    // whatever error code an earlier call left behind. Seeking past the end
    // does not grow the file.
    SetLastError(ERROR_ACCESS_DENIED);
    // A 32-bit low half of 0xFFFFFFFF is also what SetFilePointer returns on failure, and then the
    // last error decides. The planted error code would expose a check that trusts a stale value.
    // The second position has the same low half with a high half of 1.
    EXPECT_EQ(sink.Seek64(0xFFFFFFFFLL, 0), 0xFFFFFFFFLL);
    SetLastError(ERROR_ACCESS_DENIED);
    EXPECT_EQ(sink.Seek64(0x1FFFFFFFFLL, 0), 0x1FFFFFFFFLL);
    EXPECT_EQ(sink.Seek(0x7FFFFFFF, 0), 0x7FFFFFFF);
    EXPECT_EQ(sink.GetSize64(), 10);
}

// A sector is 2048 bytes and a partial one at the end is not counted: 4095 bytes give 1 and 10000
// give 4, with 1808 left over. The answers must not depend on the access.
TEST_F(CDPFileIO32Test, SizesAndSectorCounts) {
    const struct {
        size_t cb;
        LONGLONG sectors;
    } kCases[] = {{0, 0},    {1, 0},    {2047, 0}, {2048, 1},
                  {2049, 1}, {4095, 1}, {4096, 2}, {10000, 4}};
    const std::wstring name = Name(L"sectors");
    for (const auto &c : kCases) {
        SCOPED_TRACE(testing::Message() << c.cb << " bytes");
        WriteWholeFile(name, std::string(c.cb, 's'));
        for (const DWORD access :
             {static_cast<DWORD>(GENERIC_WRITE), static_cast<DWORD>(GENERIC_READ)}) {
            // The sink is made anew for each access and destroyed at the end of the loop body.
            // WriteWholeFile opens without sharing and would fail on the next size if a sink still
            // held the file.
            CDPFileIO32 sink;
            ASSERT_EQ(sink.Open(name.c_str(), access), S_OK);
            EXPECT_EQ(sink.GetSize(), static_cast<LONG>(c.cb));
            EXPECT_EQ(sink.GetSize64(), static_cast<LONGLONG>(c.cb));
            EXPECT_EQ(sink.GetSectorCount(), c.sectors);
        }
    }
}

// A sparse file just past 4 GiB costs nothing on the host file system and
// shows the high half of sizes and positions being carried.
TEST_F(CDPFileIO32Test, FileBeyondFourGiB) {
    const std::wstring name = Name(L"big");
    // This is 4294967306 bytes: a high half of 1 and a low half of 10. Dividing by 2048 gives
    // 2097152 sectors, with the last 10 bytes dropped.
    const LONGLONG kSize = (1LL << 32) + 10;
    {
        const HANDLE h = CreateFileW(name.c_str(), GENERIC_WRITE, 0, NULL, CREATE_ALWAYS,
                                     FILE_ATTRIBUTE_NORMAL, NULL);
        ASSERT_NE(h, INVALID_HANDLE_VALUE);
        LARGE_INTEGER pos;
        // Writing three bytes here makes the file end exactly at kSize. The space before them is
        // never written and reads back as zeros.
        pos.QuadPart = kSize - 3;
        ASSERT_TRUE(SetFilePointerEx(h, pos, NULL, FILE_BEGIN));
        DWORD cb = 0;
        ASSERT_TRUE(WriteFile(h, "end", 3, &cb, NULL));
        CloseHandle(h);
    }
    CDPFileIO32 sink;
    ASSERT_EQ(sink.Open(name.c_str(), GENERIC_READ), S_OK);
    EXPECT_EQ(sink.GetSize(), 10) << "the high half is dropped";
    EXPECT_EQ(sink.GetSize64(), kSize);
    EXPECT_EQ(sink.GetSectorCount(), kSize / 2048);
    LONGLONG total = 0, available = 0;
    EXPECT_EQ(sink.GetLength(&total, &available), S_OK);
    EXPECT_EQ(total, kSize);
    EXPECT_EQ(available, kSize);

    char buffer[8] = {};
    ULONG cbRead = 0;
    // Five bytes remain from this position, two unwritten zeros and "end", so a request for eight
    // returns them with S_FALSE.
    EXPECT_EQ(sink.ReadAt(kSize - 5, 8, buffer, &cbRead), S_FALSE);
    EXPECT_EQ(cbRead, 5u);
    // The explicit length is needed because the expected text starts with zero bytes, where a
    // plain C string would end at once.
    EXPECT_EQ(std::string(buffer, cbRead), std::string("\0\0end", 5));
    // Position 10 equals the low half of the size. Code that dropped the high half would take it
    // for the end of the file and return S_FALSE with no bytes.
    EXPECT_EQ(sink.ReadAt(10, 2, buffer, &cbRead), S_OK) << "low half alone must not be used";
    EXPECT_EQ(std::string(buffer, 2), std::string("\0\0", 2));
}

// --- Names ---

TEST_F(CDPFileIO32Test, NamesFromOpenAndOpenA) {
    const std::wstring wide = Name(L"named");
    const std::string narrow = Narrow(wide);
    CDPFileIO32 sink;
    ASSERT_EQ(sink.Open(wide.c_str(), GENERIC_WRITE), S_OK);
    EXPECT_STREQ(sink.GetFileNameA(), narrow.c_str());
    EXPECT_STREQ(sink.GetFileNameA(), narrow.c_str()) << "asking twice";

    // OpenA keeps the given bytes as they are, including ones above 0x7F,
    // and opens the same file as the wide name that they stand for.
    const std::wstring wideAccent = Name(L"narrow_\u00e9");
    const std::string given = Narrow(TempDirW()) + "norv_fileio_sink_narrow_\xE9_" +
                              std::to_string(GetCurrentProcessId()) + ".bin";
    if (GetACP() == 1252) {
        ASSERT_EQ(sink.OpenA(given.c_str(), GENERIC_WRITE), S_OK);
        EXPECT_STREQ(sink.GetFileNameA(), given.c_str());
        EXPECT_EQ(sink.Write("e", 1), 1);
        sink.Close();
        EXPECT_EQ(ReadWholeFile(wideAccent), "e");
    }
    // This replaces whatever the sink holds, or nothing if the block above was skipped. The file
    // exists because the first Open in this test created it.
    ASSERT_EQ(sink.OpenA(narrow.c_str(), GENERIC_READ), S_OK);
    EXPECT_STREQ(sink.GetFileNameA(), narrow.c_str());
    sink.Close();
    EXPECT_STREQ(sink.GetFileNameA(), "");
}

// The wide name is converted in the calling thread's ANSI code page, which
// follows the thread locale rather than the process's code page. Characters
// the page lacks come out as its default character.
TEST_F(CDPFileIO32Test, WideNamesConvertInTheThreadCodePage) {
    // Each locale id selects a page and expected gives the bytes in it. Two characters that the
    // Western page lacks become two question marks. In the Japanese page one wide unit becomes two
    // bytes, so a target of one byte per unit would be too small.
    const struct {
        const char *what;
        LCID lcid;
        const WCHAR *part;
        const char *expected;
    } kCases[] = {
        {"Western page", MAKELCID(0x0409, SORT_DEFAULT), L"caf\u00e9", "caf\xE9"},
        {"Western page lacks CJK", MAKELCID(0x0409, SORT_DEFAULT), L"\u4e2d\u6587", "??"},
        {"Cyrillic page", MAKELCID(0x0419, SORT_DEFAULT), L"\u0436\u0443\u043a", "\xE6\xF3\xEA"},
        {"Japanese double-byte page", MAKELCID(0x0411, SORT_DEFAULT), L"\u4e2d", "\x92\x86"},
    };
    const std::wstring dir = TempDirW();
    for (const WCHAR ch : dir) {
        ASSERT_LT(ch, 0x80) << "the expectations assume an ASCII temp folder";
    }
    const LCID lcidBefore = GetThreadLocale();
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.what);
        const std::wstring name = Name(std::wstring(L"cp_") + c.part);
        CDPFileIO32 sink;
        // The file is opened under the old locale and the locale changes afterwards. The expected
        // bytes thus show that the name is converted when GetFileNameA is called and not during
        // Open.
        ASSERT_EQ(sink.Open(name.c_str(), GENERIC_WRITE), S_OK);
        ASSERT_TRUE(SetThreadLocale(c.lcid));
        const char *pszName = sink.GetFileNameA();
        // The locale is restored before any check, because a failed assertion returns from the
        // test and would leave the thread in the wrong locale for later tests.
        SetThreadLocale(lcidBefore);
        ASSERT_NE(pszName, nullptr);
        const std::string expected = Narrow(dir) + "norv_fileio_sink_cp_" + c.expected + "_" +
                                     std::to_string(GetCurrentProcessId()) + ".bin";
        EXPECT_STREQ(pszName, expected.c_str());
        EXPECT_EQ(sink.Write("w", 1), 1) << "the sink stays usable";
    }
}

// In a Unicode-only locale the thread code page is UTF-8, where a CJK unit
// takes three bytes and a name made mostly of them overflows the two-per-unit
// target. The name then comes back empty: never NULL, never a cut or stale
// text. Each path component stays under the host's 255-byte limit.
TEST_F(CDPFileIO32Test, FailedNameConversionAnswersEmpty) {
    // Forty of these characters take 120 bytes in UTF-8. With the prefix, tag and process id, the
    // folder name stays well below 255 bytes, and so does the file name.
    const std::wstring cjk40 = [] {
        std::wstring s;
        for (int i = 0; i < 40; i++) {
            s += L'\u4e2d';
        }
        return s;
    }();
    // The two names hold 80 CJK units. Each needs one byte more than the two allotted, while each
    // ASCII unit saves one, so the text overflows when the CJK units outnumber the ASCII ones.
    // Those are 26 fixed characters plus the temp path and the process id.
    const std::wstring dir = Folder(L"dir" + cjk40);
    const std::wstring name = dir + L"\\" + cjk40 + L".bin";
    // The file is listed by hand because Name would place it directly in the temp folder instead
    // of in this one.
    m_Created.push_back(name);
    DeleteFileW(name.c_str());
    // Folder's own attempt fails if an aborted run left the file inside. With the file now gone, a
    // second attempt clears the folder so that CreateDirectoryW can succeed.
    RemoveDirectoryW(dir.c_str());
    ASSERT_TRUE(CreateDirectoryW(dir.c_str(), NULL));
    {
        CDPFileIO32 sink;
        ASSERT_EQ(sink.Open(name.c_str(), GENERIC_WRITE), S_OK);
        const LCID lcidBefore = GetThreadLocale();
        ASSERT_TRUE(SetThreadLocale(MAKELCID(0x0439, SORT_DEFAULT)));
        const char *pszName = sink.GetFileNameA();
        SetThreadLocale(lcidBefore);
        ASSERT_NE(pszName, nullptr);
        EXPECT_STREQ(pszName, "");
        EXPECT_EQ(sink.Write("w", 1), 1) << "the sink stays usable";
        // Once the thread's page can hold it, the name converts after all.
        EXPECT_STRNE(sink.GetFileNameA(), "");
    }
}

// --- Reading back ---

TEST_F(CDPFileIO32Test, ReadingBack) {
    const std::wstring name = Name(L"read");
    WriteWholeFile(name, "0123456789");
    CDPFileIO32 sink;
    ASSERT_EQ(sink.Open(name.c_str(), GENERIC_READ), S_OK);
    EXPECT_EQ(sink.GetAccess(), static_cast<DWORD>(GENERIC_READ));
    LONGLONG total = 0, available = 0;
    EXPECT_EQ(sink.GetLength(&total, &available), S_OK);
    EXPECT_EQ(total, 10);
    EXPECT_EQ(available, 10);
    EXPECT_EQ(sink.GetLength(NULL, &available), E_POINTER);
    EXPECT_EQ(sink.GetLength(&total, NULL), E_POINTER);

    // S_OK means the full count was read and S_FALSE that the file ended first, also when the
    // start lies at or past the end. Position 6 with count 10 gives the four bytes "6789", while a
    // count of 0 is met in full and gives S_OK.
    const struct {
        LONGLONG position;
        ULONG count;
        HRESULT hr;
        const char *bytes;
    } kReads[] = {
        {0, 10, S_OK, "0123456789"},
        {3, 4, S_OK, "3456"},
        {6, 10, S_FALSE, "6789"},
        {10, 4, S_FALSE, ""},
        {25, 4, S_FALSE, ""},
        {9, 1, S_OK, "9"},
        {4, 0, S_OK, ""},
    };
    for (const auto &r : kReads) {
        SCOPED_TRACE(testing::Message() << "ReadAt(" << r.position << ", " << r.count << ")");
        char buffer[16] = {};
        // The count starts at a value no read here can produce, so the comparison shows that
        // ReadAt sets it, including to 0 when nothing is read.
        ULONG cbRead = 1234;
        EXPECT_EQ(sink.ReadAt(r.position, r.count, buffer, &cbRead), r.hr);
        EXPECT_EQ(std::string(buffer, cbRead), r.bytes);
    }

    // Read goes on from where the last read ended.
    char buffer[16] = {};
    ULONG cbRead = 0;
    // ReadAt moves the position that Read uses: three bytes from 2 leave it at 5. Read then
    // returns "567", and a request for eight gets the last two bytes and S_FALSE.
    ASSERT_EQ(sink.ReadAt(2, 3, buffer, &cbRead), S_OK);
    EXPECT_EQ(sink.Read(3, buffer, &cbRead), S_OK);
    EXPECT_EQ(std::string(buffer, cbRead), "567");
    EXPECT_EQ(sink.Read(8, buffer, &cbRead), S_FALSE);
    EXPECT_EQ(std::string(buffer, cbRead), "89");

    // On an open sink bad arguments get their own codes, E_INVALIDARG for a negative position and
    // E_POINTER for a null pointer. A closed sink answers E_FAIL to reads.
    EXPECT_EQ(sink.ReadAt(-1, 4, buffer, &cbRead), E_INVALIDARG);
    EXPECT_EQ(sink.ReadAt(0, 4, NULL, &cbRead), E_POINTER);
    EXPECT_EQ(sink.ReadAt(0, 4, buffer, NULL), E_POINTER);
    EXPECT_EQ(sink.Read(4, NULL, &cbRead), E_POINTER);
    EXPECT_EQ(sink.Read(4, buffer, NULL), E_POINTER);
    EXPECT_EQ(sink.WaitIdle(), S_FALSE);
    EXPECT_EQ(sink.WaitIdle2(), S_FALSE);
    EXPECT_EQ(sink.Reserved(), 0);
}

TEST_F(CDPFileIO32Test, EmptyFileHasNoLength) {
    const std::wstring name = Name(L"empty");
    WriteWholeFile(name, "");
    CDPFileIO32 sink;
    ASSERT_EQ(sink.Open(name.c_str(), GENERIC_READ), S_OK);
    // Starting at 77 proves that GetLength writes zeros to both outputs even though it reports
    // failure for an empty file.
    LONGLONG total = 77, available = 77;
    EXPECT_EQ(sink.GetLength(&total, &available), E_FAIL);
    EXPECT_EQ(total, 0);
    EXPECT_EQ(available, 0);
    char buffer[4];
    ULONG cbRead = 9;
    // Reading an empty file counts as reaching its end, S_FALSE with no bytes, and not as an
    // error, unlike GetLength above.
    EXPECT_EQ(sink.ReadAt(0, 4, buffer, &cbRead), S_FALSE);
    EXPECT_EQ(cbRead, 0u);
}

// A Write holds the sink for its whole system call, so an operation from
// another thread waits for it instead of running inside it: the filter's
// finish closes the file while the streaming thread may still be writing. A
// named pipe whose reader has not read yet keeps the Write inside WriteFile
// for as long as the test wants.
struct SinkCall {
    // The struct owns nothing: the sink and the data must stay alive until the thread that
    // received the struct has ended.
    CDPFileIO32 *pSink;
    const char *pData;
    ULONG count;
    // The thread stores this just before it returns, so the test reads it after waiting on the
    // thread handle. It starts at -99, a value that no call here returns.
    LONG result;
};

DWORD WINAPI WriteThread(void *pv) {
    SinkCall *p = static_cast<SinkCall *>(pv);
    p->result = p->pSink->Write(p->pData, p->count);
    return 0;
}

DWORD WINAPI WaitIdleThread(void *pv) {
    SinkCall *p = static_cast<SinkCall *>(pv);
    p->result = p->pSink->WaitIdle();
    return 0;
}

DWORD WINAPI CloseThread(void *pv) {
    SinkCall *p = static_cast<SinkCall *>(pv);
    p->pSink->Close();
    // Close yields no value to record, so a 0 replaces the initial -99 to show that the thread got
    // past the call.
    p->result = 0;
    return 0;
}

TEST_F(CDPFileIO32Test, OperationsWaitForARunningWrite) {
    const struct {
        const char *what;
        LPTHREAD_START_ROUTINE pfnOther;
        LONG otherResult;
        bool bOpenAfter;
    } kCases[] = {
        {"WaitIdle", WaitIdleThread, S_FALSE, true},
        {"Close", CloseThread, 0, false},
    };
    const std::wstring pipe =
        L"\\\\.\\pipe\\norv_fileio_sink_" + std::to_wstring(GetCurrentProcessId());
    const std::vector<char> block(1 << 20, 'p');
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.what);
        const HANDLE hServer = CreateNamedPipeW(pipe.c_str(), PIPE_ACCESS_INBOUND,
                                                PIPE_TYPE_BYTE | PIPE_WAIT, 1, 0, 0, 0, NULL);
        ASSERT_NE(hServer, INVALID_HANDLE_VALUE);
        CDPFileIO32 sink;
        ASSERT_EQ(sink.Open(pipe.c_str(), GENERIC_WRITE), S_OK);

        // The write is stopped on its way into WriteFile, which tells that
        // the writer holds the sink; let go, it fills the pipe and waits
        // for the reader there.
        CHeldWrites held(GetModuleHandleW(NULL));
        ASSERT_TRUE(held.Ok());
        held.HoldNext();
        SinkCall write = {&sink, block.data(), static_cast<ULONG>(block.size()), -99};
        const HANDLE hWriter = CreateThread(NULL, 0, WriteThread, &write, 0, NULL);
        ASSERT_NE(hWriter, nullptr);
        ASSERT_TRUE(held.WaitHeld()) << "the write never started";
        held.Release();
        // Bytes in the pipe mean the writer is inside WriteFile; a writer
        // that ended instead failed.
        DWORD cbAvailable = 0;
        while (PeekNamedPipe(hServer, NULL, 0, NULL, &cbAvailable, NULL) && cbAvailable == 0 &&
               WaitForSingleObject(hWriter, 1) == WAIT_TIMEOUT) {
        }
        ASSERT_GT(cbAvailable, 0u) << "the write never started";

        // The watch sees the other operation come to the sink's lock while
        // the write holds it.
        SinkCall other = {&sink, NULL, 0, -99};
        CLockWaitWatch watch(GetModuleHandleW(NULL));
        ASSERT_TRUE(watch.Ok());
        const LPTHREAD_START_ROUTINE pfnOther = c.pfnOther;
        ASSERT_TRUE(watch.Start([pfnOther, &other] { pfnOther(&other); }));
        if (watch.First() != CLockWaitWatch::Waited) {
            ADD_FAILURE() << "ran while the write was still inside the sink";
            // Breaking the pipe ends the write, so the threads end too.
            CloseHandle(hServer);
            WaitForSingleObject(hWriter, 5000);
            watch.Join(5000);
            CloseHandle(hWriter);
            return;
        }

        std::vector<char> received(block.size());
        DWORD cbTotal = 0, cbRead = 0;
        while (cbTotal < block.size() &&
               ReadFile(hServer, received.data(), static_cast<DWORD>(received.size()), &cbRead,
                        NULL)) {
            cbTotal += cbRead;
        }
        EXPECT_EQ(cbTotal, block.size());
        EXPECT_EQ(WaitForSingleObject(hWriter, 5000), static_cast<DWORD>(WAIT_OBJECT_0));
        EXPECT_TRUE(watch.Join(5000));
        EXPECT_EQ(write.result, static_cast<LONG>(block.size()));
        EXPECT_EQ(other.result, c.otherResult);
        EXPECT_EQ(sink.GetFileNameA()[0] != '\0', c.bOpenAfter);
        CloseHandle(hWriter);
        sink.Close();
        CloseHandle(hServer);
    }
}

} // namespace
