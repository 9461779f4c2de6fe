// CMarkerKeys: the thread that reads standard input.
#include "CMarkerKeys.h"

#include "CConsoleText.h"

// Turns lines from standard input into queued marker labels. Start creates one thread on
// ReadLines, which cuts the bytes into lines and passes each to TakeLine; that decodes and checks
// the line and appends its label to s_Requests. Take empties the queue for the recording loop, and
// s_csLines covers both ends of the hand-over.
CCritSec CMarkerKeys::s_csLines;
std::vector<std::wstring> CMarkerKeys::s_Requests;
volatile LONG CMarkerKeys::s_bStarted = 0;

bool CMarkerKeys::Start() {
    // The exchange returns the old value, so only the first caller sees 0 and goes on to create a
    // thread.
    if (InterlockedExchange(&s_bStarted, 1) != 0)
        return true;
    HANDLE hThread = CreateThread(nullptr, 0, &CMarkerKeys::ReadLines, nullptr, 0, nullptr);
    if (hThread == nullptr)
        return false;
    CloseHandle(hThread);
    return true;
}

std::vector<std::wstring> CMarkerKeys::Take() {
    std::vector<std::wstring> taken;
    CAutoLock lock(&s_csLines);
    taken.swap(s_Requests);
    return taken;
}

void CMarkerKeys::TakeLine(const std::string &bytes) {
    std::wstring line;
    const HANDLE hIn = GetStdHandle(STD_INPUT_HANDLE);
    DWORD mode = 0;
    // A console hands over its input code page's bytes, a pipe UTF-8.
    const UINT page = GetConsoleMode(hIn, &mode) ? GetConsoleCP() : CP_UTF8;
    const int cch =
        MultiByteToWideChar(page, 0, bytes.data(), static_cast<int>(bytes.size()), nullptr, 0);
    if (cch > 0) {
        line.assign(cch, L'\0');
        MultiByteToWideChar(page, 0, bytes.data(), static_cast<int>(bytes.size()), &line[0], cch);
    }
    const size_t first = line.find_first_not_of(L" \t");
    line = first == std::wstring::npos ? std::wstring() : line.substr(first);
    // In a blank line the search gives npos, and npos + 1 is 0, so the erase still has a valid
    // start.
    line.erase(line.find_last_not_of(L" \t") + 1);
    std::wstring label;
    // Both ends are trimmed by now, so an m followed by a blank has a label behind it: 'm  intro'
    // gives 'intro'.
    if (line.size() >= 2 && (line[0] == L'm' || line[0] == L'M') &&
        (line[1] == L' ' || line[1] == L'\t'))
        label = line.substr(line.find_first_not_of(L" \t", 1));
    else if (!line.empty() && line != L"m" && line != L"M") {
        CConsoleText::Err(L"\nnorvrecord: '" + line +
                          L"' is no marker request (Enter, m, or m LABEL)\n");
        return;
    }
    CAutoLock lock(&s_csLines);
    s_Requests.push_back(label);
}

DWORD WINAPI CMarkerKeys::ReadLines(void *) {
    const HANDLE hIn = GetStdHandle(STD_INPUT_HANDLE);
    if (hIn == nullptr || hIn == INVALID_HANDLE_VALUE)
        return 0;
    std::string pending;
    char buffer[256];
    for (;;) {
        DWORD done = 0;
        if (!ReadFile(hIn, buffer, sizeof(buffer), &done, nullptr) || done == 0)
            return 0;
        pending.append(buffer, done);
        // One read can bring part of a line or several lines; the unfinished rest stays in pending
        // for the next read.
        for (size_t end; (end = pending.find('\n')) != std::string::npos;) {
            std::string line = pending.substr(0, end);
            pending.erase(0, end + 1);
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            TakeLine(line);
        }
    }
}
