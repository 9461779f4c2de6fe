// Conversions between UTF-16 and the calling thread's ANSI code page.
#include "common/audio/CAnsiText.h"

#include <climits>

std::string CAnsiText::FromWide(const wchar_t *psz, size_t cch) {
    if (cch == 0)
        return std::string();
    if (cch > static_cast<size_t>(INT_MAX / 4))
        throw std::bad_alloc();
    const int cchIn = static_cast<int>(cch);
    const int cb = WideCharToMultiByte(CP_THREAD_ACP, 0, psz, cchIn, nullptr, 0, nullptr, nullptr);
    if (cb <= 0)
        return std::string();
    std::string text(static_cast<size_t>(cb), '\0');
    WideCharToMultiByte(CP_THREAD_ACP, 0, psz, cchIn, &text[0], cb, nullptr, nullptr);
    return text;
}

std::wstring CAnsiText::ToWide(const char *psz, size_t cb) {
    if (cb == 0)
        return std::wstring();
    if (cb > static_cast<size_t>(INT_MAX))
        throw std::bad_alloc();
    const int cbIn = static_cast<int>(cb);
    const int cch = MultiByteToWideChar(CP_THREAD_ACP, 0, psz, cbIn, nullptr, 0);
    if (cch <= 0)
        return std::wstring();
    std::wstring text(static_cast<size_t>(cch), L'\0');
    MultiByteToWideChar(CP_THREAD_ACP, 0, psz, cbIn, &text[0], cch);
    return text;
}
