// CConsoleText: wide-text output to the standard streams, whether they are
// a console, a pipe or a file.
#pragma once

#include <windows.h>

#include <string>

// Writes straight to the standard handles: WriteConsoleW on a console, UTF-8
// bytes on anything else, so that paths and tag texts survive both. It
// bypasses the C runtime's buffers, so the exception guard can use it from
// any thread without taking a lock the failing thread might hold.
class CConsoleText {
public:
    static void Out(const std::wstring &text);
    static void Err(const std::wstring &text);
    // As Err, for short texts, without touching the heap (for the exception
    // guard, whose failing thread may hold the heap's lock).
    static void ErrNoHeap(const wchar_t *pszText);
    // printf-style formatting into a wide string.
    static std::wstring Format(const wchar_t *pszFormat, ...);

private:
    static void Write(DWORD stdHandle, const std::wstring &text);
};
