// Conversions between UTF-16 and the calling thread's ANSI code page.
#include "common/audio/CAnsiText.h"

#include <climits>

// Each conversion calls the Windows API twice, first for the size and then to fill a string of
// exactly that length, with explicit lengths so embedded zeros survive. FromWide and ToWide answer
// an empty string when the API fails, just as for empty input; FromWideExact reports loss by
// checking its result through ToWide.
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

// On false, *pText is left empty, never holding a partial or lossy conversion.
bool CAnsiText::FromWideExact(const std::wstring &text, std::string *pText) {
    pText->clear();
    if (text.empty())
        return true;
    // At up to four bytes per UTF-16 unit, the byte count still fits the API's int.
    if (text.size() > static_cast<size_t>(INT_MAX / 4))
        throw std::bad_alloc();
    const int cchIn = static_cast<int>(text.size());
    BOOL bDefaulted = FALSE;
    // Without best-fit mapping, a character the code page lacks sets bDefaulted instead of turning
    // into a lookalike.
    int cb = WideCharToMultiByte(CP_THREAD_ACP, WC_NO_BEST_FIT_CHARS, text.data(), cchIn, nullptr,
                                 0, nullptr, &bDefaulted);
    DWORD dwFlags = WC_NO_BEST_FIT_CHARS;
    BOOL *pbDefaulted = &bDefaulted;
    if (cb <= 0) {
        // Code pages such as UTF-8 take neither the flag nor the default
        // character's report; the round trip below still tells a loss.
        dwFlags = 0;
        pbDefaulted = nullptr;
        cb =
            WideCharToMultiByte(CP_THREAD_ACP, 0, text.data(), cchIn, nullptr, 0, nullptr, nullptr);
    }
    if (cb <= 0 || bDefaulted)
        return false;
    std::string narrow(static_cast<size_t>(cb), '\0');
    WideCharToMultiByte(CP_THREAD_ACP, dwFlags, text.data(), cchIn, &narrow[0], cb, nullptr,
                        pbDefaulted);
    // In UTF-8, for example, an unpaired surrogate comes back as U+FFFD, so the comparison fails.
    if (bDefaulted || ToWide(narrow) != text)
        return false;
    pText->swap(narrow);
    return true;
}

std::wstring CAnsiText::ToWide(const char *psz, size_t cb) {
    if (cb == 0)
        return std::wstring();
    if (cb > static_cast<size_t>(INT_MAX))
        throw std::bad_alloc();
    const int cbIn = static_cast<int>(cb);
    // Without MB_ERR_INVALID_CHARS, malformed bytes do not make the call fail.
    const int cch = MultiByteToWideChar(CP_THREAD_ACP, 0, psz, cbIn, nullptr, 0);
    if (cch <= 0)
        return std::wstring();
    std::wstring text(static_cast<size_t>(cch), L'\0');
    MultiByteToWideChar(CP_THREAD_ACP, 0, psz, cbIn, &text[0], cch);
    return text;
}
