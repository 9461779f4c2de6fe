// NorvAudioWriter.ax: the module's registration data (factory templates and
// filter setup records) and its five exported entry points.
#include <windows.h>

#include <initguid.h>

#include "NorvAudioWriter.h" // the one place its GUIDs are defined

#include "dsbase/CClassFactory.h"
#include "dsfilters/norvaudiowriter/CKaAudioWriter.h"
#include "dsfilters/norvaudiowriter/CKaAudioWriterPropertyPage.h"
#include "dsfilters/norvaudiowriter/CTypeLibRegistration.h"

#include <uuids.h>

namespace {

const WCHAR kFilterName[] = L"KA Audio Writer";
const WCHAR kPageName[] = L"KA Audio Writer Property Page";
WCHAR kPinName[] = L"Input"; // the registration record's field is not const

// Any type is registered: the pin's own media-type test decides.
const AMOVIESETUP_MEDIATYPE kPinTypes[] = {
    {&MEDIATYPE_NULL, &MEDIASUBTYPE_NULL},
};

const AMOVIESETUP_PIN kPins[] = {
    {kPinName, FALSE, FALSE, FALSE, FALSE, &CLSID_NULL, L"Output", 1, kPinTypes},
};

// MERIT_DO_NOT_USE: graph building never inserts the writer on its own;
// applications add it to their graph explicitly.
const AMOVIESETUP_FILTER kFilterSetup = {
    &CLSID_KaAudioWriter, kFilterName, MERIT_DO_NOT_USE, 1, kPins,
};

} // namespace

CFactoryTemplate g_Templates[] = {
    {kFilterName, &CLSID_KaAudioWriter, CKaAudioWriter::CreateInstance, nullptr, &kFilterSetup},
    // A COM class only: no filter setup record.
    {kPageName, &CLSID_KaAudioWriterPropertyPage, CKaAudioWriterPropertyPage::CreateInstance,
     nullptr, nullptr},
};
int g_cTemplates = sizeof(g_Templates) / sizeof(g_Templates[0]);

// --- Module entry points --------------------------------------------------

extern "C" BOOL WINAPI DllMain(HINSTANCE hInstance, DWORD dwReason, LPVOID pvReserved) {
    return DllEntryPoint(hInstance, dwReason, pvReserved);
}

STDAPI DllGetClassObject(REFCLSID rclsid, REFIID riid, void **ppv) {
    return DSBaseGetClassObject(rclsid, riid, ppv);
}

STDAPI DllCanUnloadNow() {
    return DSBaseCanUnloadNow();
}

STDAPI DllRegisterServer() {
    HRESULT hr = AMovieDllRegisterServer2(TRUE);
    if (SUCCEEDED(hr))
        hr = CTypeLibRegistration::Register(g_hInst);
    return hr;
}

STDAPI DllUnregisterServer() {
    // Everything is removed even when one part fails; the first failure is answered.
    HRESULT hrLib = CTypeLibRegistration::Unregister(g_hInst);
    HRESULT hr = AMovieDllRegisterServer2(FALSE);
    return FAILED(hrLib) ? hrLib : hr;
}
