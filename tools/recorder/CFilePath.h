// CFilePath: the full form of a path the user typed.
#pragma once

#include <windows.h>

#include <string>

class CFilePath {
public:
    // The path made absolute against the current folder, as the system would
    // open it; the path as given when the system cannot make it full.
    static std::wstring Full(const std::wstring &path);
};
