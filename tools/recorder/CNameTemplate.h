// CNameTemplate: output names with date, time and counter fields, for
// recordings split into a series of files.
#pragma once

#include <windows.h>

#include <string>

// A file name with strftime-like fields: %Y (year, 4 digits), %m, %d, %H,
// %M, %S (2 digits each), %j (day of the year, 3 digits), %n (the file's
// number in the series, starting at 1) with an optional zero-padded width
// (%03n gives 001), and %% for a percent sign. Any other % sequence is
// refused when the template is parsed, so a typing error never becomes a
// strange file name in the middle of an unattended recording.
class CNameTemplate {
public:
    // False with *pWhy set when the text holds an unknown or incomplete field.
    bool Parse(const std::wstring &text, std::wstring *pWhy);

    // The name of file number `counter` begun at local time `when`.
    std::wstring Expand(const SYSTEMTIME &when, unsigned counter) const;

    // True when the template holds any field other than %%: only then do
    // the files of a series get names of their own.
    bool HasFields() const { return m_bHasFields; }
    // True when the template holds %n, whose names never repeat in a series.
    bool HasCounter() const { return m_bHasCounter; }
    const std::wstring &Text() const { return m_Text; }

private:
    std::wstring m_Text;
    bool m_bHasFields = false;
    bool m_bHasCounter = false;
};
