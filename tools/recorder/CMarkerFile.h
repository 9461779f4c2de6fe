// CMarkerFile: the markers of a --markers file.
#pragma once

#include <windows.h>

#include <strmif.h>

#include <string>
#include <vector>

// A text file (UTF-8, or the ANSI code page when it is not UTF-8) of one
// marker a line: a time in seconds, then, after white space, its label (may
// be empty). Blank lines and lines whose first non-blank character is '#'
// are skipped.
class CMarkerFile {
public:
    struct Marker {
        REFERENCE_TIME rtTime;
        std::wstring label;
    };

    // False with *pError naming the file and the line when it is unusable.
    bool Load(const std::wstring &path, std::wstring *pError);
    const std::vector<Marker> &Markers() const { return m_Markers; }

    // "12", "1.5", "0.0000001": 100 ns units, exact to seven decimals; false
    // for anything else (signs, exponents, more decimals, past 100 days).
    static bool ParseTime(const std::wstring &text, REFERENCE_TIME *pTime);

private:
    static std::wstring Decode(const std::string &bytes);

    std::vector<Marker> m_Markers;
};
