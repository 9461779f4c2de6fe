// The test capture device's module: the COM entry points, and its
// registration as a device of the audio capture category.
#include <windows.h>

#include <dshow.h>
#include <olectl.h>

#include "CTestCaptureFactory.h"

namespace {
// Serves one static class factory to COM and registers its class in two places: a server key under
// HKEY_CLASSES_ROOT and an entry in the audio capture category. DllMain stores the module handle
// that registration later needs for the server path. Unregistering removes both entries.
CTestCaptureFactory g_Factory;
HINSTANCE g_hModule = nullptr;
const wchar_t kName[] = L"Test capture device";
const wchar_t kClassKey[] = L"CLSID\\{DBAE2F86-C605-46B3-AE93-698591EF0193}";

HRESULT SetValue(HKEY hKey, const wchar_t *pszName, const wchar_t *pszValue) {
    // The size is in bytes and includes the terminator: "Both" takes (4 + 1) * 2 = 10.
    LONG rc = RegSetValueExW(hKey, pszName, 0, REG_SZ, reinterpret_cast<const BYTE *>(pszValue),
                             static_cast<DWORD>((wcslen(pszValue) + 1) * sizeof(wchar_t)));
    return HRESULT_FROM_WIN32(rc);
}

HRESULT RegisterServer() {
    wchar_t path[MAX_PATH];
    // A null handle would give the path of the host program instead of this module, so DllMain
    // must have stored it first.
    if (!GetModuleFileNameW(g_hModule, path, MAX_PATH))
        return HRESULT_FROM_WIN32(GetLastError());
    HKEY hClass = nullptr, hServer = nullptr;
    LONG rc = RegCreateKeyExW(HKEY_CLASSES_ROOT, kClassKey, 0, nullptr, 0, KEY_WRITE, nullptr,
                              &hClass, nullptr);
    if (rc == ERROR_SUCCESS)
        rc = RegCreateKeyExW(hClass, L"InprocServer32", 0, nullptr, 0, KEY_WRITE, nullptr, &hServer,
                             nullptr);
    // From here on the first failure skips the remaining writes, while the keys that were opened
    // are still closed below.
    HRESULT hr = HRESULT_FROM_WIN32(rc);
    if (SUCCEEDED(hr))
        hr = SetValue(hClass, nullptr, kName);
    if (SUCCEEDED(hr))
        hr = SetValue(hServer, nullptr, path);
    if (SUCCEEDED(hr))
        hr = SetValue(hServer, L"ThreadingModel", L"Both");
    if (hServer)
        RegCloseKey(hServer);
    if (hClass)
        RegCloseKey(hClass);
    return hr;
}

HRESULT Mapper(IFilterMapper2 **ppMapper) {
    return CoCreateInstance(CLSID_FilterMapper2, nullptr, CLSCTX_INPROC_SERVER, IID_IFilterMapper2,
                            reinterpret_cast<void **>(ppMapper));
}
} // namespace

BOOL WINAPI DllMain(HINSTANCE hInstance, DWORD reason, LPVOID) {
    if (reason == DLL_PROCESS_ATTACH) {
        g_hModule = hInstance;
        DisableThreadLibraryCalls(hInstance);
    }
    return TRUE;
}

STDAPI DllGetClassObject(REFCLSID rclsid, REFIID riid, void **ppv) {
    if (!ppv)
        return E_POINTER;
    *ppv = nullptr;
    if (!IsEqualCLSID(rclsid, CLSID_TestCaptureDevice))
        return CLASS_E_CLASSNOTAVAILABLE;
    return g_Factory.QueryInterface(riid, ppv);
}

STDAPI DllCanUnloadNow() {
    // Nothing here counts live instances, so COM is told to keep the module loaded.
    return S_FALSE;
}

// The class's server key, then the device in the audio capture category with
// one audio output pin.
STDAPI DllRegisterServer() {
    HRESULT hr = RegisterServer();
    IFilterMapper2 *pMapper = nullptr;
    if (SUCCEEDED(hr))
        hr = Mapper(&pMapper);
    if (FAILED(hr))
        return hr;
    // The type, pin and filter records point to one another on the stack, so they must last until
    // RegisterFilter returns.
    REGPINTYPES type = {&MEDIATYPE_Audio, &MEDIASUBTYPE_PCM};
    REGFILTERPINS pin = {};
    pin.bOutput = TRUE;
    pin.nMediaTypes = 1;
    pin.lpMediaType = &type;
    REGFILTER2 rf2 = {};
    // Version 1 selects the REGFILTERPINS form of the pin list, the one filled in above.
    rf2.dwVersion = 1;
    // Keeps automatic graph building from picking the device; it can still be found by listing its
    // category.
    rf2.dwMerit = MERIT_DO_NOT_USE;
    rf2.cPins = 1;
    rf2.rgPins = &pin;
    hr = pMapper->RegisterFilter(CLSID_TestCaptureDevice, kName, nullptr,
                                 &CLSID_AudioInputDeviceCategory, kName, &rf2);
    pMapper->Release();
    return hr;
}

STDAPI DllUnregisterServer() {
    IFilterMapper2 *pMapper = nullptr;
    HRESULT hr = Mapper(&pMapper);
    if (SUCCEEDED(hr)) {
        hr = pMapper->UnregisterFilter(&CLSID_AudioInputDeviceCategory, kName,
                                       CLSID_TestCaptureDevice);
        pMapper->Release();
        // Not registered counts as removed.
        if (hr == HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND))
            hr = S_OK;
    }
    // Runs even when the mapper step failed, and takes the InprocServer32 subkey along. A missing
    // key counts as removed, and an earlier mapper error is the one returned.
    LONG rc = RegDeleteTreeW(HKEY_CLASSES_ROOT, kClassKey);
    if (SUCCEEDED(hr) && rc != ERROR_SUCCESS && rc != ERROR_FILE_NOT_FOUND)
        hr = HRESULT_FROM_WIN32(rc);
    return hr;
}
