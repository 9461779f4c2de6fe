// CWriterFactory: CoCreateInstance first, then the module beside the tool.
#include "CWriterFactory.h"

#include "CErrorText.h"
#include "NorvAudioWriter.h"

namespace {
// Must match the signature and calling convention of DllGetClassObject, because GetProcAddress
// returns an untyped address and the compiler cannot check the cast.
typedef HRESULT(STDAPICALLTYPE *PFNGETCLASSOBJECT)(REFCLSID, REFIID, void **);
} // namespace

std::wstring CWriterFactory::s_Origin;

const std::wstring &CWriterFactory::Origin() {
    return s_Origin;
}

// Cuts the tool's full path just after its last separator: for C:\tools\rec.exe the slash is at
// index 8, so the first 9 characters, C:\tools\, are kept and the module name is appended.
std::wstring CWriterFactory::ModuleBesideTool() {
    wchar_t path[MAX_PATH * 2] = {};
    DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH * 2);
    std::wstring dir(path, n);
    size_t slash = dir.find_last_of(L"\\/");
    dir = slash == std::wstring::npos ? std::wstring() : dir.substr(0, slash + 1);
    return dir + L"NorvAudioWriter.ax";
}

// Both pointers are required. On success the caller owns one reference in *ppFilter and *pWhy is
// left untouched. s_Origin changes only on success, so a failed call keeps the earlier value.
HRESULT CWriterFactory::Create(IBaseFilter **ppFilter, std::wstring *pWhy) {
    if (ppFilter == nullptr || pWhy == nullptr)
        return E_POINTER;
    *ppFilter = nullptr;
    HRESULT hr = CoCreateInstance(CLSID_KaAudioWriter, nullptr, CLSCTX_INPROC_SERVER,
                                  IID_IBaseFilter, reinterpret_cast<void **>(ppFilter));
    if (SUCCEEDED(hr)) {
        s_Origin = L"registered class";
        return hr;
    }
    // Any other failure means the registered module itself is broken; say so
    // rather than quietly using a different copy.
    if (hr != REGDB_E_CLASSNOTREG && hr != REGDB_E_READREGDB) {
        *pWhy = L"the registered class failed: " + CErrorText::Describe(hr);
        return hr;
    }

    std::wstring path = ModuleBesideTool();
    HMODULE hModule = LoadLibraryW(path.c_str());
    if (hModule == nullptr) {
        // The error code is read before the message is built, since later calls could overwrite
        // the thread's last error.
        HRESULT hrLoad = HRESULT_FROM_WIN32(GetLastError());
        *pWhy = L"the class is not registered and '" + path + L"' cannot be loaded: " +
                CErrorText::Describe(hrLoad);
        return hrLoad;
    }
    PFNGETCLASSOBJECT pfn = reinterpret_cast<PFNGETCLASSOBJECT>(
        reinterpret_cast<void *>(GetProcAddress(hModule, "DllGetClassObject")));
    if (pfn == nullptr) {
        *pWhy = L"'" + path + L"' exports no DllGetClassObject";
        return HRESULT_FROM_WIN32(ERROR_PROC_NOT_FOUND);
    }
    IClassFactory *pFactory = nullptr;
    // Calling the export directly needs no registry entry, which is why this path works for an
    // unregistered class.
    hr = pfn(CLSID_KaAudioWriter, IID_IClassFactory, reinterpret_cast<void **>(&pFactory));
    if (FAILED(hr)) {
        *pWhy = L"'" + path + L"' has no class factory for the writer: " + CErrorText::Describe(hr);
        return hr;
    }
    hr = pFactory->CreateInstance(nullptr, IID_IBaseFilter, reinterpret_cast<void **>(ppFilter));
    // Released before hr is tested, so success and failure both drop the factory; a created filter
    // carries its own reference.
    pFactory->Release();
    if (FAILED(hr)) {
        *pWhy = L"'" + path + L"' cannot create the writer: " + CErrorText::Describe(hr);
        return hr;
    }
    s_Origin = path;
    return hr;
}
