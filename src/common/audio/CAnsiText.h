// Conversions between UTF-16 and the calling thread's ANSI code page.
#pragma once

#include <windows.h>

#include <string>

// The narrow texts of the comments store are in the thread's ANSI code page
// (CP_THREAD_ACP): that is what a narrow caller of the store writes and
// expects back. Both conversions may throw std::bad_alloc.
class CAnsiText {
public:
    // The best ANSI form: characters without an exact match take the code
    // page's closest one, and '?' when it has none.
    static std::string FromWide(const wchar_t *psz, size_t cch);
    static std::string FromWide(const std::wstring &text) {
        return FromWide(text.data(), text.size());
    }
    // The ANSI form only when the code page carries every character exactly:
    // no best-fit substitute, no default character, and converting back gives
    // the same text. False (and *pText empty) otherwise.
    static bool FromWideExact(const std::wstring &text, std::string *pText);
    static std::wstring ToWide(const char *psz, size_t cb);
    static std::wstring ToWide(const std::string &text) { return ToWide(text.data(), text.size()); }
};
