// CTypeLibRegistration: the module's type library in and out of the registry.
#include "dsfilters/norvaudiowriter/CTypeLibRegistration.h"

#include <oleauto.h>

HRESULT CTypeLibRegistration::Load(HMODULE hModule, ITypeLib **ppLib, WCHAR *pPath,
                                   DWORD cchPath) {
    *ppLib = nullptr;
    DWORD cch = GetModuleFileNameW(hModule, pPath, cchPath);
    if (cch == 0)
        return HRESULT_FROM_WIN32(GetLastError());
    if (cch >= cchPath)
        return HRESULT_FROM_WIN32(ERROR_INSUFFICIENT_BUFFER);
    // A path of a module loads the module's first TYPELIB resource.
    return LoadTypeLibEx(pPath, REGKIND_NONE, ppLib);
}

HRESULT CTypeLibRegistration::Register(HMODULE hModule) {
    WCHAR szPath[MAX_PATH];
    ITypeLib *pLib = nullptr;
    HRESULT hr = Load(hModule, &pLib, szPath, MAX_PATH);
    if (FAILED(hr))
        return hr;
    hr = RegisterTypeLib(pLib, szPath, nullptr);
    pLib->Release();
    return hr;
}

HRESULT CTypeLibRegistration::Unregister(HMODULE hModule) {
    WCHAR szPath[MAX_PATH];
    ITypeLib *pLib = nullptr;
    HRESULT hr = Load(hModule, &pLib, szPath, MAX_PATH);
    if (FAILED(hr))
        return hr;
    TLIBATTR *pAttr = nullptr;
    hr = pLib->GetLibAttr(&pAttr);
    if (SUCCEEDED(hr)) {
        hr = UnRegisterTypeLib(pAttr->guid, pAttr->wMajorVerNum, pAttr->wMinorVerNum, pAttr->lcid,
                               pAttr->syskind);
        pLib->ReleaseTLibAttr(pAttr);
        // Nothing registered under this version: nothing to remove.
        if (hr == TYPE_E_REGISTRYACCESS || hr == TYPE_E_LIBNOTREGISTERED ||
            hr == HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND))
            hr = S_OK;
    }
    pLib->Release();
    return hr;
}
