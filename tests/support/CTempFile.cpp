// CTempFile: temporary paths and file reads.
#include "CTempFile.h"

// Builds per-process temporary names and does whole-file reads and writes, each call opening and
// closing its own handle. Failures come back as false or -1, so callers test the result.
std::wstring CTempFile::Path(const wchar_t *pszTag, const wchar_t *pszSuffix) {
    WCHAR dir[MAX_PATH + 1] = {};
    GetTempPathW(MAX_PATH + 1, dir);
    return std::wstring(dir) + L"norv_" + pszTag + L"_" + std::to_wstring(GetCurrentProcessId()) +
           pszSuffix;
}

// The vector is cleared first, so old contents never survive a failed open.
bool CTempFile::Read(const std::wstring &path, std::vector<BYTE> *pBytes) {
    pBytes->clear();
    // Sharing write access lets a test read a file that a writer still holds open.
    HANDLE h = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return false;
    LARGE_INTEGER size = {};
    bool ok = GetFileSizeEx(h, &size) != 0;
    if (ok) {
        pBytes->resize(static_cast<size_t>(size.QuadPart));
        DWORD done = 0;
        // An empty file succeeds without a read. Otherwise a short read counts as failure.
        ok = size.QuadPart == 0 ||
             (ReadFile(h, pBytes->data(), static_cast<DWORD>(size.QuadPart), &done, nullptr) &&
              done == size.QuadPart);
    }
    CloseHandle(h);
    return ok;
}

bool CTempFile::Write(const std::wstring &path, const std::vector<BYTE> &bytes) {
    HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return false;
    DWORD done = 0;
    bool ok = bytes.empty() ||
              (WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &done, nullptr) &&
               done == bytes.size());
    CloseHandle(h);
    return ok;
}

bool CTempFile::Exists(const std::wstring &path) {
    return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

LONGLONG CTempFile::Size(const std::wstring &path) {
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data))
        return -1;
    // Joins the two halves: high 1 and low 5 give 4294967296 + 5 = 4294967301.
    return (static_cast<LONGLONG>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}
