// guard_probe: calls the Windows Media Format runtime's WMCreateWriterFileSink
// on a worker thread under the recorder's exception guard, so a test can see
// what the guard makes of a runtime that fails fatally on that thread.
#include <windows.h>

#include "CConsoleText.h"
#include "CRuntimeFailureGuard.h"

namespace {
typedef HRESULT(WINAPI *PFNCREATESINK)(IUnknown **);

DWORD WINAPI CallCreateSink(void *pProc) {
    IUnknown *pSink = nullptr;
    HRESULT hr = reinterpret_cast<PFNCREATESINK>(pProc)(&pSink);
    if (pSink != nullptr)
        pSink->Release();
    return static_cast<DWORD>(hr);
}
} // namespace

int main() {
    CRuntimeFailureGuard::Install();
    CRuntimeFailureGuard::SetComponent(L"the Windows Media Format runtime on this system");
    HMODULE hModule = LoadLibraryW(L"wmvcore.dll");
    FARPROC pProc = hModule ? GetProcAddress(hModule, "WMCreateWriterFileSink") : nullptr;
    if (pProc == nullptr) {
        CConsoleText::Err(L"guard_probe: no WMCreateWriterFileSink\n");
        return 10;
    }
    HANDLE hThread =
        CreateThread(nullptr, 0, &CallCreateSink, reinterpret_cast<void *>(pProc), 0, nullptr);
    if (hThread == nullptr)
        return 11;
    WaitForSingleObject(hThread, INFINITE);
    DWORD result = 0;
    GetExitCodeThread(hThread, &result);
    CloseHandle(hThread);
    CConsoleText::Out(CConsoleText::Format(L"guard_probe: the call returned 0x%08lX\n",
                                           static_cast<unsigned long>(result)));
    return 0;
}
