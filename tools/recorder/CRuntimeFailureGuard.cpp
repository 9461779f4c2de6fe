// CRuntimeFailureGuard: vectored and top-level exception handling.
#include "CRuntimeFailureGuard.h"

#include <cwchar>

#include "CConsoleText.h"
#include "CExitCode.h"

const wchar_t *CRuntimeFailureGuard::s_pszComponent = L"a component of the recording graph";
wchar_t CRuntimeFailureGuard::s_NewOutput[MAX_PATH * 2] = {};
volatile LONG CRuntimeFailureGuard::s_Failing = 0;

void CRuntimeFailureGuard::Install() {
    AddVectoredExceptionHandler(1, &CRuntimeFailureGuard::Vectored);
    SetUnhandledExceptionFilter(&CRuntimeFailureGuard::Unhandled);
}

void CRuntimeFailureGuard::SetComponent(const wchar_t *pszComponent) {
    s_pszComponent = pszComponent;
}

void CRuntimeFailureGuard::SetNewOutput(const wchar_t *pszPath) {
    if (pszPath == nullptr) {
        s_NewOutput[0] = L'\0';
        return;
    }
    wcsncpy(s_NewOutput, pszPath, MAX_PATH * 2 - 1);
    s_NewOutput[MAX_PATH * 2 - 1] = L'\0';
}

LONG CALLBACK CRuntimeFailureGuard::Vectored(EXCEPTION_POINTERS *pInfo) {
    // Continuable exceptions (including the C++ runtime's own and the ones
    // debug output uses) belong to whoever handles them.
    if (pInfo == nullptr || pInfo->ExceptionRecord == nullptr ||
        (pInfo->ExceptionRecord->ExceptionFlags & EXCEPTION_NONCONTINUABLE) == 0)
        return EXCEPTION_CONTINUE_SEARCH;
    Fail(pInfo->ExceptionRecord->ExceptionCode);
}

LONG WINAPI CRuntimeFailureGuard::Unhandled(EXCEPTION_POINTERS *pInfo) {
    DWORD code = (pInfo != nullptr && pInfo->ExceptionRecord != nullptr)
                     ? pInfo->ExceptionRecord->ExceptionCode
                     : 0;
    Fail(code);
}

void CRuntimeFailureGuard::Fail(DWORD code) {
    // A second failing thread waits for the first to end the process.
    if (InterlockedExchange(&s_Failing, 1) != 0) {
        for (;;)
            Sleep(INFINITE);
    }
    // Only system calls from here on: the failing thread may hold the C
    // runtime's or the heap's locks.
    wchar_t message[512];
    _snwprintf(message, 511,
               L"\nnorvrecord: %ls failed (exception 0x%08lX); the recording was abandoned\n",
               s_pszComponent, static_cast<unsigned long>(code));
    message[511] = L'\0';
    CConsoleText::ErrNoHeap(message);
    if (s_NewOutput[0] != L'\0') {
        WIN32_FILE_ATTRIBUTE_DATA data;
        if (GetFileAttributesExW(s_NewOutput, GetFileExInfoStandard, &data) &&
            data.nFileSizeHigh == 0 && data.nFileSizeLow == 0)
            DeleteFileW(s_NewOutput);
    }
    // TerminateProcess rather than ExitProcess: detaching the loaded modules
    // would run their clean-up while another thread is stuck inside them.
    TerminateProcess(GetCurrentProcess(), CExitCode::RuntimeFailed);
    for (;;)
        Sleep(INFINITE);
}
