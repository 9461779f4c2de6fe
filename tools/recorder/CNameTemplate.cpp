// CNameTemplate: field parsing and expansion.
#include "CNameTemplate.h"

#include <cwchar>

namespace {
// The widest counter field accepted (%09n); more digits than a 32-bit
// counter can fill are no use.
const unsigned kMaxCounterWidth = 9;

// Pads with zeros to at least width digits and never cuts: 7 with width 3 gives 007, 1234 with
// width 3 stays 1234. Width 0 means no padding. Parse limits the width to 9 and an unsigned has up
// to 10 digits, so 16 characters hold the result with its terminator.
std::wstring Digits(unsigned value, unsigned width) {
    wchar_t buffer[16];
    std::swprintf(buffer, 16, L"%0*u", static_cast<int>(width), value);
    return buffer;
}

// Days before the month, plus the day, plus one after February in a leap year: 1 March 2024 gives
// 59 + 1 + 1 = 61. A month outside 1 to 12 counts as January, which keeps the table index in
// range.
unsigned DayOfYear(const SYSTEMTIME &when) {
    static const unsigned kDaysBefore[12] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};
    unsigned month = when.wMonth >= 1 && when.wMonth <= 12 ? when.wMonth : 1;
    unsigned year = when.wYear;
    bool bLeap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return kDaysBefore[month - 1] + when.wDay + (bLeap && month > 2 ? 1 : 0);
}
} // namespace

bool CNameTemplate::Parse(const std::wstring &text, std::wstring *pWhy) {
    m_Text = text;
    m_bHasFields = false;
    m_bHasCounter = false;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != L'%')
            continue;
        // at stays on the percent sign while i passes the digits to the field letter; for %03n at
        // offset 0, i ends at 3.
        size_t at = i++;
        while (i < text.size() && text[i] >= L'0' && text[i] <= L'9')
            ++i;
        if (i >= text.size()) {
            *pWhy = L"the name '" + text + L"' ends inside a field ('" + text.substr(at) + L"')";
            return false;
        }
        bool bWidth = i > at + 1;
        wchar_t field = text[i];
        if (field == L'n') {
            // wcstoul returns its largest value on overflow, so an endless row of digits is
            // refused too.
            if (bWidth && std::wcstoul(text.c_str() + at + 1, nullptr, 10) > kMaxCounterWidth) {
                *pWhy = L"the counter field '" + text.substr(at, i - at + 1) + L"' is too wide";
                return false;
            }
            m_bHasCounter = true;
            m_bHasFields = true;
            continue;
        }
        // Only %n takes a width, so %5% and %3d fall through to the refusal.
        if (!bWidth && field == L'%')
            continue;
        if (!bWidth && std::wcschr(L"YmdHMSj", field) != nullptr) {
            m_bHasFields = true;
            continue;
        }
        *pWhy = L"unknown field '" + text.substr(at, i - at + 1) + L"' in the name '" + text +
                L"' (use %Y %m %d %H %M %S %j, %n or %03n, and %% for a percent sign)";
        return false;
    }
    return true;
}

std::wstring CNameTemplate::Expand(const SYSTEMTIME &when, unsigned counter) const {
    std::wstring name;
    const std::wstring &t = m_Text;
    for (size_t i = 0; i < t.size(); ++i) {
        if (t[i] != L'%') {
            name += t[i];
            continue;
        }
        // The width is used for %n alone; for a plain %n it stays 0.
        unsigned width = 0;
        ++i;
        while (i < t.size() && t[i] >= L'0' && t[i] <= L'9')
            width = width * 10 + (t[i++] - L'0');
        if (i >= t.size())
            break; // Parse refuses this; nothing sensible to expand
        switch (t[i]) {
        case L'Y':
            name += Digits(when.wYear, 4);
            break;
        case L'm':
            name += Digits(when.wMonth, 2);
            break;
        case L'd':
            name += Digits(when.wDay, 2);
            break;
        case L'H':
            name += Digits(when.wHour, 2);
            break;
        case L'M':
            name += Digits(when.wMinute, 2);
            break;
        case L'S':
            name += Digits(when.wSecond, 2);
            break;
        case L'j':
            name += Digits(DayOfYear(when), 3);
            break;
        case L'n':
            name += Digits(counter, width);
            break;
        // With a parsed template only the second sign of %% gets here.
        default:
            name += t[i];
            break;
        }
    }
    return name;
}
