// CAxModule: loading the filter module and calling its entry points.
#include "CAxModule.h"

namespace {
typedef HRESULT(STDAPICALLTYPE *PFNGETCLASSOBJECT)(REFCLSID, REFIID, void **);
typedef HRESULT(STDAPICALLTYPE *PFNVOIDENTRY)();
} // namespace

CAxModule::CAxModule() : m_hModule(nullptr), m_Path(ExeDirectory() + L"NorvAudioWriter.ax") {
    m_hModule = LoadLibraryW(m_Path.c_str());
}

std::wstring CAxModule::ExeDirectory() {
    WCHAR path[MAX_PATH * 2] = {};
    DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH * 2);
    std::wstring dir(path, n);
    size_t slash = dir.find_last_of(L"\\/");
    return slash == std::wstring::npos ? std::wstring() : dir.substr(0, slash + 1);
}

const CAxModule &CAxModule::Instance() {
    static CAxModule module;
    return module;
}

FARPROC CAxModule::Proc(const char *pName) const {
    return m_hModule ? GetProcAddress(m_hModule, pName) : nullptr;
}

namespace {
// FARPROC is cast through the generic function pointer type, which the
// compiler accepts as a deliberate conversion.
template <class T> T EntryPoint(FARPROC p) {
    return reinterpret_cast<T>(reinterpret_cast<void (*)()>(p));
}
} // namespace

HRESULT CAxModule::GetClassObject(REFCLSID rclsid, REFIID riid, void **ppv) const {
    PFNGETCLASSOBJECT pfn = EntryPoint<PFNGETCLASSOBJECT>(Proc("DllGetClassObject"));
    return pfn ? pfn(rclsid, riid, ppv) : HRESULT_FROM_WIN32(ERROR_PROC_NOT_FOUND);
}

HRESULT CAxModule::CanUnloadNow() const {
    PFNVOIDENTRY pfn = EntryPoint<PFNVOIDENTRY>(Proc("DllCanUnloadNow"));
    return pfn ? pfn() : HRESULT_FROM_WIN32(ERROR_PROC_NOT_FOUND);
}

HRESULT CAxModule::RegisterServer() const {
    PFNVOIDENTRY pfn = EntryPoint<PFNVOIDENTRY>(Proc("DllRegisterServer"));
    return pfn ? pfn() : HRESULT_FROM_WIN32(ERROR_PROC_NOT_FOUND);
}

HRESULT CAxModule::UnregisterServer() const {
    PFNVOIDENTRY pfn = EntryPoint<PFNVOIDENTRY>(Proc("DllUnregisterServer"));
    return pfn ? pfn() : HRESULT_FROM_WIN32(ERROR_PROC_NOT_FOUND);
}

HRESULT CAxModule::CreateFilter(IUnknown *pOuter, REFIID riid, void **ppv) const {
    // {E6228C35-5373-4824-BC22-0D9696E53DFE}, kept here so the library does
    // not depend on which program defines the public header's GUIDs.
    static const CLSID clsid = {
        0xE6228C35, 0x5373, 0x4824, {0xBC, 0x22, 0x0D, 0x96, 0x96, 0xE5, 0x3D, 0xFE}};
    IClassFactory *pFactory = nullptr;
    HRESULT hr = GetClassObject(clsid, IID_IClassFactory, reinterpret_cast<void **>(&pFactory));
    if (FAILED(hr))
        return hr;
    hr = pFactory->CreateInstance(pOuter, riid, ppv);
    pFactory->Release();
    return hr;
}
