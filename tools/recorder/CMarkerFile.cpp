// CMarkerFile: reading and checking a --markers file.
#include "CMarkerFile.h"

#include "CConsoleText.h"
#include "CErrorText.h"

namespace {
// Turns a markers file into a list of times and labels. Load reads the whole file, removes a byte
// order mark, has Decode make wide text of it and then splits that into rows, passing the first
// word of each to ParseTime. The first time that cannot be read ends the load with an error naming
// its line.
const REFERENCE_TIME kUnitsPerSecond = 10000000;
// 100 days are 8640000 s, or 86400000000000 units, far inside 64 bits. Checking after each digit
// therefore stops a long number before it can overflow.
const REFERENCE_TIME kLongest = 100ll * 24 * 3600 * kUnitsPerSecond;
// A markers file is a short list; anything this long is the wrong file.
const LONGLONG kLargestFile = 16ll * 1024 * 1024;
} // namespace

// Works in integers so that no decimal is rounded: "1.5" gives whole 1 and fraction 5 * 1000000,
// together 15000000 units.
bool CMarkerFile::ParseTime(const std::wstring &text, REFERENCE_TIME *pTime) {
    REFERENCE_TIME whole = 0;
    REFERENCE_TIME fraction = 0;
    REFERENCE_TIME scale = kUnitsPerSecond;
    size_t i = 0;
    size_t digits = 0;
    for (; i < text.size() && text[i] >= L'0' && text[i] <= L'9'; ++i, ++digits) {
        whole = whole * 10 + (text[i] - L'0');
        if (whole * kUnitsPerSecond > kLongest)
            return false;
    }
    if (i < text.size() && text[i] == L'.') {
        for (++i; i < text.size() && text[i] >= L'0' && text[i] <= L'9'; ++i, ++digits) {
            // After seven decimals scale has come down to 1, and an eighth digit would be finer
            // than one unit.
            if (scale == 1)
                return false;
            scale /= 10;
            fraction += (text[i] - L'0') * scale;
        }
    }
    // Digits on both sides of the point are counted together, so ".5" and "12." pass while "."
    // alone does not.
    if (digits == 0 || i != text.size())
        return false;
    *pTime = whole * kUnitsPerSecond + fraction;
    return *pTime <= kLongest;
}

std::wstring CMarkerFile::Decode(const std::string &bytes) {
    if (bytes.empty())
        return std::wstring();
    UINT page = CP_UTF8;
    // The strict flag makes invalid UTF-8 fail instead of being replaced, and that failure is what
    // selects the ANSI code page.
    int cch = MultiByteToWideChar(page, MB_ERR_INVALID_CHARS, bytes.data(),
                                  static_cast<int>(bytes.size()), nullptr, 0);
    if (cch <= 0) {
        page = CP_ACP;
        cch =
            MultiByteToWideChar(page, 0, bytes.data(), static_cast<int>(bytes.size()), nullptr, 0);
    }
    std::wstring text(cch > 0 ? cch : 0, L'\0');
    if (cch > 0)
        MultiByteToWideChar(page, 0, bytes.data(), static_cast<int>(bytes.size()), &text[0], cch);
    return text;
}

bool CMarkerFile::Load(const std::wstring &path, std::wstring *pError) {
    m_Markers.clear();
    HANDLE hFile = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
    if (hFile == INVALID_HANDLE_VALUE) {
        *pError = L"cannot open the markers file '" + path + L"': " +
                  CErrorText::Describe(HRESULT_FROM_WIN32(GetLastError()));
        return false;
    }
    LARGE_INTEGER size = {};
    std::string bytes;
    // The size limit also guarantees that the casts below lose nothing. An empty file counts as
    // read and gives no markers.
    bool bRead = GetFileSizeEx(hFile, &size) && size.QuadPart <= kLargestFile;
    if (bRead && size.QuadPart > 0) {
        bytes.resize(static_cast<size_t>(size.QuadPart));
        DWORD done = 0;
        bRead = ReadFile(hFile, &bytes[0], static_cast<DWORD>(bytes.size()), &done, nullptr) &&
                done == bytes.size();
    }
    // Fetched before CloseHandle, which could change it.
    const DWORD error = GetLastError();
    CloseHandle(hFile);
    if (!bRead) {
        *pError = size.QuadPart > kLargestFile
                      ? L"the markers file '" + path + L"' is larger than 16 MiB"
                      : L"cannot read the markers file '" + path + L"': " +
                            CErrorText::Describe(HRESULT_FROM_WIN32(error));
        return false;
    }
    // Left in place, the mark would become part of the first row's time and make it unreadable.
    if (bytes.size() >= 3 && bytes.compare(0, 3, "\xEF\xBB\xBF") == 0)
        bytes.erase(0, 3);
    const std::wstring text = Decode(bytes);
    size_t begin = 0;
    // Each pass moves begin past the line break, so text ending in one gives a last empty row,
    // which is skipped but still counted.
    for (unsigned line = 1; begin <= text.size(); ++line) {
        size_t end = text.find(L'\n', begin);
        if (end == std::wstring::npos)
            end = text.size();
        std::wstring row = text.substr(begin, end - begin);
        begin = end + 1;
        if (!row.empty() && row.back() == L'\r')
            row.pop_back();
        const size_t first = row.find_first_not_of(L" \t");
        if (first == std::wstring::npos || row[first] == L'#')
            continue;
        const size_t gap = row.find_first_of(L" \t", first);
        const std::wstring time = row.substr(first, gap == std::wstring::npos ? gap : gap - first);
        std::wstring label;
        if (gap != std::wstring::npos) {
            const size_t start = row.find_first_not_of(L" \t", gap);
            if (start != std::wstring::npos) {
                label = row.substr(start);
                // The label starts with a non-blank character, so the search always finds one and
                // only trailing blanks go.
                label.erase(label.find_last_not_of(L" \t") + 1);
            }
        }
        Marker marker;
        if (!ParseTime(time, &marker.rtTime)) {
            *pError = CConsoleText::Format(L"the markers file '%ls', line %u: '%ls' is no time in "
                                           L"seconds (like 12 or 1.5)",
                                           path.c_str(), line, time.c_str());
            return false;
        }
        marker.label = label;
        // Markers stay in the order of the file; they are neither sorted nor checked for equal
        // times.
        m_Markers.push_back(marker);
    }
    return true;
}
