// A module whose registration functions refuse with E_ACCESSDENIED, as a
// real one does in a prompt without elevation: register.cmd must say so in
// words.
#include <windows.h>

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID) {
    return TRUE;
}

extern "C" HRESULT STDAPICALLTYPE DllRegisterServer() {
    return E_ACCESSDENIED;
}

extern "C" HRESULT STDAPICALLTYPE DllUnregisterServer() {
    return E_ACCESSDENIED;
}
