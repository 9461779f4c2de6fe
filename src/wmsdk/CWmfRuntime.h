// CWmfRuntime: reaches the Windows Media Format runtime (wmvcore.dll) at
// run time, so the module loads and its other formats work without it.
#pragma once

#include "wmsdk/NorvWmsdk.h"

// The runtime is loaded on the first call of any creation function and stays
// loaded for the life of the process: objects it made may outlive any owner
// of ours. Loading runs once per process (InitOnce), so concurrent first
// calls are safe and no lock of ours is involved. Without the DLL every call
// answers HRESULT_FROM_WIN32(ERROR_MOD_NOT_FOUND) (or the loader's own
// error); without one export, that call answers
// HRESULT_FROM_WIN32(ERROR_PROC_NOT_FOUND).
class CWmfRuntime {
public:
    static HRESULT CreateWriter(IUnknown *pUnkCert, IWMWriter **ppWriter);
    static HRESULT CreateWriterFileSink(IWMWriterFileSink **ppSink);
    static HRESULT CreateProfileManager(IWMProfileManager **ppProfileManager);
    // S_OK when the runtime DLL is loaded, else the error of loading it.
    static HRESULT Load();

private:
    struct Entries {
        HRESULT hrLoad;
        PFN_WMCreateWriter pfnCreateWriter;
        PFN_WMCreateWriterFileSink pfnCreateWriterFileSink;
        PFN_WMCreateProfileManager pfnCreateProfileManager;
    };
    static const Entries &Get();
    static BOOL CALLBACK LoadOnce(PINIT_ONCE pInitOnce, PVOID pParameter, PVOID *ppContext);
};
