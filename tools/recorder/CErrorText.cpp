// CErrorText: short phrases, then the system's and the runtime's tables.
#include "CErrorText.h"

#include <dshow.h>

#include "CConsoleText.h"

namespace {
// Turns an HRESULT into words by asking three sources in turn: the phrase table here, the system's
// messages, then DirectShow's. Reason stops at the first source that answers, and Describe adds
// the hexadecimal code. Text from the two outside sources passes through Trimmed so that it reads
// like the table's phrases inside a longer message.
struct KnownCode {
    HRESULT hr;
    const wchar_t *pszText;
};

// Lower-case phrases that read well after "cannot open input 'x':".
const KnownCode g_KnownCodes[] = {
    {HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND), L"file not found"},
    {HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND), L"the directory does not exist"},
    {HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED), L"access denied"},
    {HRESULT_FROM_WIN32(ERROR_SHARING_VIOLATION), L"the file is in use by another program"},
    {HRESULT_FROM_WIN32(ERROR_DISK_FULL), L"the disk is full"},
    {HRESULT_FROM_WIN32(ERROR_INVALID_NAME), L"the name is not valid"},
    {HRESULT_FROM_WIN32(ERROR_FILENAME_EXCED_RANGE), L"no output file name is set"},
    {HRESULT_FROM_WIN32(ERROR_DIRECTORY), L"the path names a directory"},
    {HRESULT_FROM_WIN32(ERROR_WRITE_PROTECT), L"the medium is write-protected"},
    {E_OUTOFMEMORY, L"out of memory"},
    {E_FAIL, L"unspecified failure"},
    {E_INVALIDARG, L"invalid argument"},
    {E_NOTIMPL, L"not implemented"},
    {REGDB_E_CLASSNOTREG, L"the class is not registered"},
    {VFW_E_UNSUPPORTED_STREAM, L"the file type is not supported"},
    {VFW_E_UNKNOWN_FILE_TYPE, L"the file type is not known"},
    {VFW_E_INVALID_FILE_FORMAT, L"the file format is not valid"},
    {VFW_E_CANNOT_CONNECT, L"no combination of filters connects the source to the writer"},
    {VFW_E_CANNOT_RENDER, L"no combination of filters renders the stream"},
    {VFW_E_NO_ACCEPTABLE_TYPES, L"the source offers no audio type the writer accepts"},
    {VFW_E_TYPE_NOT_ACCEPTED, L"the writer does not accept this media type"},
    {VFW_E_NOT_CONNECTED, L"the pin is not connected"},
    {VFW_E_ALREADY_CONNECTED, L"the pin is already connected"},
    {VFW_E_WRONG_STATE, L"the operation is not allowed in the current state"},
    {VFW_E_TIMEOUT, L"timed out"},
};

// Strips trailing line ends, spaces and full stops, then lowers the first letter unless a second
// capital follows: "Access is denied.\r\n" becomes "access is denied", while a text starting with
// "RPC" keeps its capitals.
std::wstring Trimmed(std::wstring text) {
    while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r' || text.back() == L' ' ||
                             text.back() == L'.'))
        text.pop_back();
    if (!text.empty() && text[0] >= L'A' && text[0] <= L'Z' &&
        !(text.size() > 1 && text[1] >= L'A' && text[1] <= L'Z'))
        text[0] = static_cast<wchar_t>(text[0] - L'A' + L'a');
    return text;
}
} // namespace

std::wstring CErrorText::Reason(HRESULT hr) {
    for (const KnownCode &known : g_KnownCodes) {
        if (known.hr == hr)
            return known.pszText;
    }
    wchar_t *pszSystem = nullptr;
    // With ALLOCATE_BUFFER the system stores its own buffer's address in pszSystem, hence the
    // cast, and LocalFree must release it once the text is copied. IGNORE_INSERTS leaves marks
    // such as %1 as they are, since no arguments are supplied for them.
    DWORD n = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, static_cast<DWORD>(hr), 0, reinterpret_cast<wchar_t *>(&pszSystem), 0, nullptr);
    if (n != 0 && pszSystem != nullptr) {
        std::wstring text(pszSystem, n);
        LocalFree(pszSystem);
        return Trimmed(text);
    }
    wchar_t runtime[MAX_ERROR_TEXT_LEN] = {};
    if (AMGetErrorTextW(hr, runtime, MAX_ERROR_TEXT_LEN) != 0 && runtime[0] != L'\0')
        return Trimmed(runtime);
    return std::wstring();
}

// An unknown code still gives a usable message, "failure 0x........"; a known one reads like "out
// of memory (0x8007000E)". The code is padded to eight digits.
std::wstring CErrorText::Describe(HRESULT hr) {
    std::wstring reason = Reason(hr);
    std::wstring code = CConsoleText::Format(L"0x%08lX", static_cast<unsigned long>(hr));
    return reason.empty() ? L"failure " + code : reason + L" (" + code + L")";
}
