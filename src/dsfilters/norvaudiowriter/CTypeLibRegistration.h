// CTypeLibRegistration: registers and removes the type library that the
// module carries as its TYPELIB resource.
#pragma once

#include <windows.h>

#include <oaidl.h>

// The library is the module's resource 1, so registering it names the .ax
// itself as the library's file: nothing is installed beside it.
class CTypeLibRegistration {
public:
    // Loads the library from the module and registers it (HKCR\TypeLib).
    static HRESULT Register(HMODULE hModule);
    // Removes the registration; a library that was not registered counts as
    // removed.
    static HRESULT Unregister(HMODULE hModule);

private:
    // Whether HKCR\TypeLib holds this library's entry for its platform.
    static bool IsRegistered(const TLIBATTR &attr);
    static HRESULT Load(HMODULE hModule, ITypeLib **ppLib, WCHAR *pPath, DWORD cchPath);
};
