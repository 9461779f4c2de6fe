// Self-registration: the COM server keys of every factory template and the
// filters' entries in the DirectShow filter category.
#include "dsbase/CClassFactory.h"
#include "dsbase/FilterRegistration.h"

#include <uuids.h>

#include <stdio.h>
#include <wchar.h>

namespace {

// "CLSID\{...}" for a class identifier.
bool ClassKeyName(REFCLSID clsid, WCHAR *pKey, size_t cch) {
    // A braced GUID string has 38 characters and a zero, so 40 is enough. With the 6 characters of
    // "CLSID\" the key name takes 45, within the callers' 64.
    WCHAR szClsid[40];
    if (StringFromGUID2(clsid, szClsid, 40) == 0)
        return false;
    return swprintf(pKey, cch, L"CLSID\\%ls", szClsid) > 0;
}

HRESULT SetStringValue(HKEY hKey, const WCHAR *pName, const WCHAR *pValue) {
    // REG_SZ sizes are in bytes and include the terminating zero: "Both" gives (4 + 1) * 2 = 10.
    const DWORD cb = static_cast<DWORD>((wcslen(pValue) + 1) * sizeof(WCHAR));
    LONG lr = RegSetValueExW(hKey, pName, 0, REG_SZ, reinterpret_cast<const BYTE *>(pValue), cb);
    return HRESULT_FROM_WIN32(lr);
}

// Writes the class name as the key's default value, then the module path and threading model under
// InprocServer32. A failure part way returns the error but leaves the keys already written.
HRESULT RegisterServer(const CFactoryTemplate &t, const WCHAR *pModulePath) {
    WCHAR szKey[64];
    if (!ClassKeyName(*t.m_ClsID, szKey, 64))
        return E_FAIL;
    HKEY hClass = nullptr;
    LONG lr = RegCreateKeyExW(HKEY_CLASSES_ROOT, szKey, 0, nullptr, 0, KEY_WRITE, nullptr, &hClass,
                              nullptr);
    if (lr != ERROR_SUCCESS)
        return HRESULT_FROM_WIN32(lr);
    HRESULT hr = SetStringValue(hClass, nullptr, t.m_Name ? t.m_Name : L"");
    if (SUCCEEDED(hr)) {
        HKEY hServer = nullptr;
        lr = RegCreateKeyExW(hClass, L"InprocServer32", 0, nullptr, 0, KEY_WRITE, nullptr, &hServer,
                             nullptr);
        // ERROR_SUCCESS converts to S_OK, so hr is right whether or not the block below runs.
        hr = HRESULT_FROM_WIN32(lr);
        if (lr == ERROR_SUCCESS) {
            hr = SetStringValue(hServer, nullptr, pModulePath);
            if (SUCCEEDED(hr))
                hr = SetStringValue(hServer, L"ThreadingModel", L"Both");
            RegCloseKey(hServer);
        }
    }
    RegCloseKey(hClass);
    return hr;
}

HRESULT UnregisterServer(const CFactoryTemplate &t) {
    WCHAR szKey[64];
    if (!ClassKeyName(*t.m_ClsID, szKey, 64))
        return E_FAIL;
    // Deletes the class key together with its subkeys, InprocServer32 among them.
    LONG lr = RegDeleteTreeW(HKEY_CLASSES_ROOT, szKey);
    if (lr == ERROR_FILE_NOT_FOUND)
        return S_OK;
    return HRESULT_FROM_WIN32(lr);
}

// Everything that needs the filter mapper, with COM initialised.
HRESULT UpdateFilterCategory(BOOL bRegister) {
    IFilterMapper2 *pMapper = nullptr;
    HRESULT hr = CoCreateInstance(CLSID_FilterMapper2, nullptr, CLSCTX_INPROC_SERVER,
                                  IID_IFilterMapper2, reinterpret_cast<void **>(&pMapper));
    if (FAILED(hr))
        return hr;
    // The first failure ends the loop, and its hr is what the caller gets after the mapper is
    // released.
    for (int i = 0; i < g_cTemplates && SUCCEEDED(hr); ++i) {
        const CFactoryTemplate &t = g_Templates[i];
        if (!t.m_ClsID)
            continue;
        // The old entry goes first even when registering, so a repeated registration replaces it.
        // A template without setup data only loses its entry; DSBaseUnregisterFilter answers S_OK
        // when there was none.
        hr = DSBaseUnregisterFilter(pMapper, *t.m_ClsID);
        if (SUCCEEDED(hr) && bRegister && t.m_pAMovieSetup_Filter)
            hr = DSBaseRegisterFilter(pMapper, t.m_pAMovieSetup_Filter, t.m_Name);
    }
    pMapper->Release();
    return hr;
}

} // namespace

HRESULT AMovieDllRegisterServer2(BOOL bRegister) {
    WCHAR szModule[MAX_PATH];
    DWORD cch = GetModuleFileNameW(g_hInst, szModule, MAX_PATH);
    // On truncation GetModuleFileNameW returns the buffer size, so a count of MAX_PATH means a cut
    // path, which must not reach the registry.
    if (cch == 0 || cch >= MAX_PATH)
        return HRESULT_FROM_WIN32(cch == 0 ? GetLastError() : ERROR_INSUFFICIENT_BUFFER);

    HRESULT hr = S_OK;
    // The server keys are written before the category entries, so no filter is listed before its
    // class can be created.
    if (bRegister) {
        for (int i = 0; i < g_cTemplates && SUCCEEDED(hr); ++i)
            if (g_Templates[i].m_ClsID)
                hr = RegisterServer(g_Templates[i], szModule);
        if (FAILED(hr))
            return hr;
    }

    // The mapper needs COM on this thread. Every successful CoInitialize
    // (S_FALSE included) is balanced; a thread already in the other apartment
    // model (RPC_E_CHANGED_MODE) can use COM as it is.
    HRESULT hrInit = CoInitialize(nullptr);
    // hrInit is not reported itself: if COM is unusable, creating the mapper fails and that error
    // is returned.
    hr = UpdateFilterCategory(bRegister);
    if (SUCCEEDED(hrInit))
        CoUninitialize();
    if (FAILED(hr))
        return hr;

    // Removal runs in the opposite order. A category failure has already returned above, leaving
    // the server keys in place, so the classes stay registered while some filters may still be
    // listed.
    if (!bRegister) {
        for (int i = 0; i < g_cTemplates && SUCCEEDED(hr); ++i)
            if (g_Templates[i].m_ClsID)
                hr = UnregisterServer(g_Templates[i]);
    }
    return hr;
}
