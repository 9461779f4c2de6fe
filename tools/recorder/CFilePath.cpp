// CFilePath: GetFullPathNameW with a buffer of the size it asks for.
#include "CFilePath.h"

#include <vector>

std::wstring CFilePath::Full(const std::wstring &path) {
    DWORD n = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
    if (n == 0)
        return path;
    std::vector<wchar_t> buffer(n + 1);
    n = GetFullPathNameW(path.c_str(), n + 1, buffer.data(), nullptr);
    return n == 0 ? path : std::wstring(buffer.data(), n);
}
