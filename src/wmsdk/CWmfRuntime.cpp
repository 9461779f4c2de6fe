// CWmfRuntime: loads wmvcore.dll on first use and forwards the three creation
// functions of the Windows Media Format runtime.
#include "wmsdk/CWmfRuntime.h"

namespace {

// Binds to the Windows Media Format runtime at run time, so a machine without wmvcore.dll gets an
// error code from the calls instead of a program that fails to start. Each creation function goes
// through Get, which runs the load once per process and returns a shared table holding the load
// result and the function pointers.
INIT_ONCE g_InitOnce = INIT_ONCE_STATIC_INIT;

// HRESULT_FROM_WIN32(0) is S_OK, so without the fallback a failure that set no error code would
// read as success.
HRESULT LastErrorOr(DWORD dwFallback) {
    DWORD dwError = GetLastError();
    return HRESULT_FROM_WIN32(dwError != 0 ? dwError : dwFallback);
}

} // namespace

// The module handle is not kept or freed, so the library stays loaded and the pointers stay valid.
BOOL CALLBACK CWmfRuntime::LoadOnce(PINIT_ONCE, PVOID pParameter, PVOID *) {
    Entries *pEntries = static_cast<Entries *>(pParameter);
    HMODULE hModule = LoadLibraryW(L"wmvcore.dll");
    if (hModule == nullptr) {
        pEntries->hrLoad = LastErrorOr(ERROR_MOD_NOT_FOUND);
        // TRUE marks the initialisation as done even though the load failed: the error is kept and
        // later calls do not retry.
        return TRUE;
    }
    pEntries->hrLoad = S_OK;
    // GetProcAddress answers FARPROC; the casts name the documented signatures.
    pEntries->pfnCreateWriter = reinterpret_cast<PFN_WMCreateWriter>(
        reinterpret_cast<void *>(GetProcAddress(hModule, "WMCreateWriter")));
    pEntries->pfnCreateWriterFileSink = reinterpret_cast<PFN_WMCreateWriterFileSink>(
        reinterpret_cast<void *>(GetProcAddress(hModule, "WMCreateWriterFileSink")));
    // A missing export leaves its pointer null while hrLoad remains S_OK, so each creation
    // function tests its own pointer before calling.
    pEntries->pfnCreateProfileManager = reinterpret_cast<PFN_WMCreateProfileManager>(
        reinterpret_cast<void *>(GetProcAddress(hModule, "WMCreateProfileManager")));
    return TRUE;
}

const CWmfRuntime::Entries &CWmfRuntime::Get() {
    // Written only inside the one-time initialisation; read-only afterwards.
    static Entries s_Entries = {E_FAIL, nullptr, nullptr, nullptr};
    // Threads arriving during the first call wait here until the table is filled.
    InitOnceExecuteOnce(&g_InitOnce, &CWmfRuntime::LoadOnce, &s_Entries, nullptr);
    return s_Entries;
}

HRESULT CWmfRuntime::Load() {
    return Get().hrLoad;
}

HRESULT CWmfRuntime::CreateWriter(IUnknown *pUnkCert, IWMWriter **ppWriter) {
    if (ppWriter == nullptr)
        return E_POINTER;
    *ppWriter = nullptr;
    const Entries &entries = Get();
    if (FAILED(entries.hrLoad))
        return entries.hrLoad;
    if (entries.pfnCreateWriter == nullptr)
        return HRESULT_FROM_WIN32(ERROR_PROC_NOT_FOUND);
    return entries.pfnCreateWriter(pUnkCert, ppWriter);
}

HRESULT CWmfRuntime::CreateWriterFileSink(IWMWriterFileSink **ppSink) {
    if (ppSink == nullptr)
        return E_POINTER;
    *ppSink = nullptr;
    const Entries &entries = Get();
    if (FAILED(entries.hrLoad))
        return entries.hrLoad;
    if (entries.pfnCreateWriterFileSink == nullptr)
        return HRESULT_FROM_WIN32(ERROR_PROC_NOT_FOUND);
    return entries.pfnCreateWriterFileSink(ppSink);
}

HRESULT CWmfRuntime::CreateProfileManager(IWMProfileManager **ppProfileManager) {
    if (ppProfileManager == nullptr)
        return E_POINTER;
    *ppProfileManager = nullptr;
    const Entries &entries = Get();
    if (FAILED(entries.hrLoad))
        return entries.hrLoad;
    if (entries.pfnCreateProfileManager == nullptr)
        return HRESULT_FROM_WIN32(ERROR_PROC_NOT_FOUND);
    return entries.pfnCreateProfileManager(ppProfileManager);
}
