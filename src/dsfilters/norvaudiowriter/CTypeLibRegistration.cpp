// CTypeLibRegistration: the module's type library in and out of the registry.
#include "dsfilters/norvaudiowriter/CTypeLibRegistration.h"

#include <oleauto.h>

HRESULT CTypeLibRegistration::Load(HMODULE hModule, ITypeLib **ppLib, WCHAR *pPath, DWORD cchPath) {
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

bool CTypeLibRegistration::IsRegistered(const TLIBATTR &attr) {
    WCHAR szLib[40];
    if (!StringFromGUID2(attr.guid, szLib, 40))
        return false;
    // HKCR\TypeLib\{libid}\<major>.<minor in hex>\<lcid in hex>\win32 or win64.
    const wchar_t *pszPlatform = attr.syskind == SYS_WIN64 ? L"win64" : L"win32";
    WCHAR szKey[128];
    wsprintfW(szKey, L"TypeLib\\%s\\%x.%x\\%lx\\%s", szLib, attr.wMajorVerNum, attr.wMinorVerNum,
              static_cast<unsigned long>(attr.lcid), pszPlatform);
    HKEY hKey = nullptr;
    if (RegOpenKeyExW(HKEY_CLASSES_ROOT, szKey, 0, KEY_READ, &hKey) != ERROR_SUCCESS)
        return false;
    RegCloseKey(hKey);
    return true;
}

HRESULT CTypeLibRegistration::Unregister(HMODULE hModule) {
    WCHAR szPath[MAX_PATH];
    ITypeLib *pLib = nullptr;
    HRESULT hr = Load(hModule, &pLib, szPath, MAX_PATH);
    if (FAILED(hr))
        return hr;
    TLIBATTR *pAttr = nullptr;
    hr = pLib->GetLibAttr(&pAttr);
    // Nothing registered for this platform: nothing to remove. Wine answers
    // E_INVALIDARG for a library that was registered once and removed.
    if (SUCCEEDED(hr) && IsRegistered(*pAttr))
        hr = UnRegisterTypeLib(pAttr->guid, pAttr->wMajorVerNum, pAttr->wMinorVerNum, pAttr->lcid,
                               pAttr->syskind);
    if (pAttr)
        pLib->ReleaseTLibAttr(pAttr);
    pLib->Release();
    return hr;
}
