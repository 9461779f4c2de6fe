// CToolRun: CreateProcess with redirected standard streams.
#include "CToolRun.h"

#include <vector>

namespace {
// The security attributes make the handle inheritable, so the child can write through it. Read
// access lets ReadBack use the same handle afterwards, and CREATE_ALWAYS empties any leftover file
// of that name.
HANDLE InheritableFile(const std::wstring &path) {
    SECURITY_ATTRIBUTES sa = {sizeof(sa), nullptr, TRUE};
    return CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE,
                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, &sa, CREATE_ALWAYS,
                       FILE_ATTRIBUTE_TEMPORARY, nullptr);
}

std::string ReadBack(HANDLE hFile) {
    std::string text;
    // The child's inherited handle shares this file position, which its writing has moved to the
    // end, so reading has to start with a rewind.
    SetFilePointer(hFile, 0, nullptr, FILE_BEGIN);
    char buffer[4096];
    DWORD got = 0;
    while (ReadFile(hFile, buffer, sizeof(buffer), &got, nullptr) && got > 0)
        text.append(buffer, got);
    return text;
}

// The process id keeps test programs running at once apart, and the counter keeps the files of one
// process apart: the first run gets numbers 1 and 2, the next 3 and 4.
std::wstring TempPath(const wchar_t *pszStream) {
    wchar_t dir[MAX_PATH] = {};
    GetTempPathW(MAX_PATH, dir);
    static LONG s_nRun = 0;
    wchar_t name[128];
    wsprintfW(name, L"norv_tooltest_%lu_%ld_%ls.txt", GetCurrentProcessId(),
              InterlockedIncrement(&s_nRun), pszStream);
    return std::wstring(dir) + name;
}
} // namespace

std::wstring CToolRun::Quote(const std::wstring &arg) {
    return L"\"" + arg + L"\"";
}

std::string CToolRun::Narrow(const std::wstring &text) {
    // The length -1 makes the count include the terminator: "abc" gives 4, and the string is sized
    // to 3. Text that is empty or cannot be converted gives an empty string.
    int cb = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, nullptr, 0, nullptr, nullptr);
    std::string out(cb > 0 ? cb - 1 : 0, '\0');
    if (cb > 1)
        WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, &out[0], cb, nullptr, nullptr);
    return out;
}

CToolRun CToolRun::Run(const std::wstring &program, const std::wstring &arguments,
                       const std::wstring &dllOverrides, DWORD timeoutMs) {
    CToolRun run;
    std::wstring outPath = TempPath(L"out");
    std::wstring errPath = TempPath(L"err");
    HANDLE hOut = InheritableFile(outPath);
    HANDLE hErr = InheritableFile(errPath);

    // The child inherits this process's environment; the override is set
    // around CreateProcess only.
    std::wstring savedOverrides;
    bool bHadOverrides = false;
    if (!dllOverrides.empty()) {
        std::vector<wchar_t> value(32768);
        DWORD n = GetEnvironmentVariableW(L"WINEDLLOVERRIDES", value.data(), 32768);
        bHadOverrides = n > 0 && n < 32768;
        if (bHadOverrides)
            savedOverrides.assign(value.data(), n);
        // The caller's overrides come last, after a semicolon: an existing "a=n" with "wmvcore=n"
        // becomes "a=n;wmvcore=n".
        std::wstring combined = bHadOverrides && !savedOverrides.empty()
                                    ? savedOverrides + L";" + dllOverrides
                                    : dllOverrides;
        SetEnvironmentVariableW(L"WINEDLLOVERRIDES", combined.c_str());
    }

    STARTUPINFOW si = {};
    si.cb = sizeof(si);
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    si.hStdOutput = hOut;
    si.hStdError = hErr;
    PROCESS_INFORMATION pi = {};
    std::wstring commandLine = Quote(program) + L" " + arguments;
    // CreateProcessW may write into its command line buffer, so it gets a writable, terminated
    // copy.
    std::vector<wchar_t> mutableLine(commandLine.begin(), commandLine.end());
    mutableLine.push_back(L'\0');
    run.started = CreateProcessW(program.c_str(), mutableLine.data(), nullptr, nullptr, TRUE, 0,
                                 nullptr, nullptr, &si, &pi) != FALSE;

    // This follows CreateProcessW directly, whether or not it succeeded, so later children do not
    // see the override. Passing nullptr removes the variable where there was no value to restore.
    if (!dllOverrides.empty())
        SetEnvironmentVariableW(L"WINEDLLOVERRIDES",
                                bHadOverrides ? savedOverrides.c_str() : nullptr);

    if (run.started) {
        if (WaitForSingleObject(pi.hProcess, timeoutMs) != WAIT_OBJECT_0) {
            // TerminateProcess returns before the process is gone, so the second wait gives it up
            // to five seconds to end before its exit code and output are read. A child killed here
            // reports 0xDEAD.
            TerminateProcess(pi.hProcess, 0xDEAD);
            WaitForSingleObject(pi.hProcess, 5000);
        }
        GetExitCodeProcess(pi.hProcess, &run.exitCode);
        CloseHandle(pi.hThread);
        CloseHandle(pi.hProcess);
    }
    // The streams are read only after the child has ended. If it never started, both texts are
    // empty and exitCode keeps its initial 0xFFFFFFFF.
    if (hOut != INVALID_HANDLE_VALUE) {
        run.out = ReadBack(hOut);
        CloseHandle(hOut);
    }
    if (hErr != INVALID_HANDLE_VALUE) {
        run.err = ReadBack(hErr);
        CloseHandle(hErr);
    }
    DeleteFileW(outPath.c_str());
    DeleteFileW(errPath.c_str());
    return run;
}
