// NorvAudioWriter.ax: the module's registration data (factory template and
// filter setup records) and its five exported entry points.
#include <windows.h>

#include <initguid.h>

#include "NorvAudioWriter.h" // the one place its GUIDs are defined

#include "dsbase/CClassFactory.h"
#include "dsfilters/norvaudiowriter/CKaAudioWriter.h"

#include <uuids.h>

namespace {

const WCHAR kFilterName[] = L"KA Audio Writer";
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
    return AMovieDllRegisterServer2(TRUE);
}

STDAPI DllUnregisterServer() {
    return AMovieDllRegisterServer2(FALSE);
}
