// CStallFs: paths, switches and the log of the stalling filesystem fixture.
#include "CStallFs.h"

#include <cstdlib>

// Turns names below the fixture's folder into Windows paths, reads whole files and flips switches,
// a switch being on while its file exists. With NORV_STALLFS_DIR as /tmp/s, the leaf x.wav becomes
// Z:\tmp\s\x.wav; with it unset, Z:\x.wav.
std::wstring CStallFs::Path(const wchar_t *pszLeaf) {
    // Z: is the root of the host.
    const char *pszDir = std::getenv("NORV_STALLFS_DIR");
    std::wstring path = L"Z:";
    for (const char *p = pszDir ? pszDir : ""; *p; ++p)
        path += *p == '/' ? L'\\' : static_cast<wchar_t>(*p);
    return path + L"\\" + pszLeaf;
}

std::string CStallFs::ReadAll(const std::wstring &name) {
    std::string text;
    // Sharing write and delete lets the open succeed while another process has the file open for
    // writing.
    HANDLE h = CreateFileW(name.c_str(), GENERIC_READ,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return text;
    char buffer[65536];
    DWORD cb = 0;
    while (ReadFile(h, buffer, sizeof(buffer), &cb, nullptr) && cb != 0)
        text.append(buffer, cb);
    CloseHandle(h);
    return text;
}

bool CStallFs::SetSwitch(const wchar_t *pszName, bool on) {
    const std::wstring name = Path(pszName);
    // Switching off what is already off returns false, since there is no file to delete.
    if (!on)
        return DeleteFileW(name.c_str()) != FALSE;
    HANDLE h = CreateFileW(name.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return false;
    CloseHandle(h);
    return true;
}
