// CConsoleText: console or byte-stream output of wide text.
#include "CConsoleText.h"

#include <cstdarg>
#include <cwchar>
#include <vector>

// Sends wide text to a standard stream, choosing the form per call: UTF-16 through WriteConsoleW
// on a console, UTF-8 bytes on a pipe or file. Out and Err only pick the handle for Write, while
// ErrNoHeap repeats that choice with a stack buffer. No state is kept, and a missing handle or
// empty text ends Write silently.
void CConsoleText::Out(const std::wstring &text) {
    Write(STD_OUTPUT_HANDLE, text);
}

void CConsoleText::Err(const std::wstring &text) {
    Write(STD_ERROR_HANDLE, text);
}

void CConsoleText::ErrNoHeap(const wchar_t *pszText) {
    HANDLE h = GetStdHandle(STD_ERROR_HANDLE);
    if (h == nullptr || h == INVALID_HANDLE_VALUE || pszText == nullptr)
        return;
    int cch = static_cast<int>(wcslen(pszText));
    DWORD mode = 0;
    DWORD done = 0;
    // Both tests are needed: NUL is a character device too, but GetConsoleMode fails on it, so it
    // takes the byte path.
    if (GetFileType(h) == FILE_TYPE_CHAR && GetConsoleMode(h, &mode)) {
        WriteConsoleW(h, pszText, static_cast<DWORD>(cch), &done, nullptr);
        return;
    }
    char bytes[2048];
    int cb = WideCharToMultiByte(CP_UTF8, 0, pszText, cch, bytes, sizeof(bytes), nullptr, nullptr);
    if (cb > 0)
        WriteFile(h, bytes, static_cast<DWORD>(cb), &done, nullptr);
}

std::wstring CConsoleText::Format(const wchar_t *pszFormat, ...) {
    std::vector<wchar_t> buffer(256);
    for (;;) {
        va_list args;
        va_start(args, pszFormat);
        int n = _vsnwprintf(buffer.data(), buffer.size(), pszFormat, args);
        va_end(args);
        // A negative result or one equal to the size means no room for the terminator, so the
        // buffer doubles: 256, 512, 1024. The va_list is restarted each round because formatting
        // consumes it.
        if (n >= 0 && static_cast<size_t>(n) < buffer.size())
            return std::wstring(buffer.data(), n);
        buffer.resize(buffer.size() * 2);
    }
}

void CConsoleText::Write(DWORD stdHandle, const std::wstring &text) {
    HANDLE h = GetStdHandle(stdHandle);
    if (h == nullptr || h == INVALID_HANDLE_VALUE || text.empty())
        return;
    DWORD mode = 0;
    DWORD done = 0;
    if (GetFileType(h) == FILE_TYPE_CHAR && GetConsoleMode(h, &mode)) {
        WriteConsoleW(h, text.data(), static_cast<DWORD>(text.size()), &done, nullptr);
        return;
    }
    int cb = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0,
                                 nullptr, nullptr);
    if (cb <= 0)
        return;
    std::vector<char> bytes(cb);
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), bytes.data(), cb,
                        nullptr, nullptr);
    WriteFile(h, bytes.data(), static_cast<DWORD>(cb), &done, nullptr);
}
