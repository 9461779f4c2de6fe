// CBenchRun: what every benchmark of the sample path shares: medians of
// paired rounds, failures in words, and the files a round writes.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

class CBenchRun {
public:
    // The median of a round's figures (0 for none).
    static double Median(std::vector<double> values);
    // "WHAT failed (0xHRESULT)".
    static std::wstring Failure(const wchar_t *pszWhat, HRESULT hr);
    // A file in the temporary folder named after the tag and this process.
    static std::wstring TempFile(const wchar_t *pszTag);
};
