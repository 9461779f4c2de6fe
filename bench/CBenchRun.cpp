// CBenchRun: medians, failure text and temporary files of the benchmarks.
#include "CBenchRun.h"

#include <algorithm>

double CBenchRun::Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    size_t n = values.size();
    return n == 0 ? 0 : (n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2);
}

std::wstring CBenchRun::Failure(const wchar_t *pszWhat, HRESULT hr) {
    wchar_t text[160];
    wsprintfW(text, L"%ls failed (0x%08lX)", pszWhat, static_cast<unsigned long>(hr));
    return text;
}

std::wstring CBenchRun::TempFile(const wchar_t *pszTag) {
    wchar_t dir[MAX_PATH] = {};
    GetTempPathW(MAX_PATH, dir);
    wchar_t name[96];
    wsprintfW(name, L"norv_bench_%ls_%lu.bin", pszTag, GetCurrentProcessId());
    return std::wstring(dir) + name;
}
