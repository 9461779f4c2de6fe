// CTempFile: per-process temporary paths and whole-file reads for tests.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

// Test programs run in parallel, so every path carries the test's tag and
// the process id.
class CTempFile {
public:
    // GetTempPath + "norv_" + tag + "_" + pid + suffix.
    static std::wstring Path(const wchar_t *pszTag, const wchar_t *pszSuffix);
    // The whole file; false when it cannot be read.
    static bool Read(const std::wstring &path, std::vector<BYTE> *pBytes);
    // Writes (replacing) a file with the given bytes.
    static bool Write(const std::wstring &path, const std::vector<BYTE> &bytes);
    static bool Exists(const std::wstring &path);
    // -1 when the file does not exist.
    static LONGLONG Size(const std::wstring &path);
    static void Remove(const std::wstring &path) { DeleteFileW(path.c_str()); }
};
