// CStallFs: the stalling filesystem fixture as a Windows test sees it: its
// folders through Z:, its switch files and its log.
#pragma once

#include <windows.h>

#include <string>

class CStallFs {
public:
    // A path below the fixture's folder (NORV_STALLFS_DIR) as a Windows path:
    // "mnt\\x.wav" is inside the stalling mount, "root\\x.wav" the same file
    // on the disk below it, "control\\..." the switches and the log.
    static std::wstring Path(const wchar_t *pszLeaf);
    // The whole of a file, read while others may still write it; empty when
    // it cannot be opened.
    static std::string ReadAll(const std::wstring &name);
    // Creates (on) or removes (off) a switch file such as "control\\hold".
    static bool SetSwitch(const wchar_t *pszName, bool on);
};
