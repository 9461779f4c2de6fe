// CRegistrationProbe: registry keys and filter monikers.
#include "CRegistrationProbe.h"

#include <oleauto.h>

// Checks what a registration left: a key counts as present when it opens for reading, and a class
// counts as named when some moniker's CLSID property matches its text. The yes/no moniker check
// runs the search and drops the reference it gets back. The search leaves the enumerator just past
// the match, so a second search on it sees later monikers only.
bool CRegistrationProbe::KeyExists(HKEY root, const std::wstring &key) {
    HKEY h = nullptr;
    if (RegOpenKeyExW(root, key.c_str(), 0, KEY_READ, &h) != ERROR_SUCCESS)
        return false;
    RegCloseKey(h);
    return true;
}

bool CRegistrationProbe::MonikersNameClass(IEnumMoniker *pEnum, const wchar_t *pszClsid) {
    IMoniker *pMoniker = MonikerOfClass(pEnum, pszClsid);
    if (!pMoniker)
        return false;
    pMoniker->Release();
    return true;
}

IMoniker *CRegistrationProbe::MonikerOfClass(IEnumMoniker *pEnum, const wchar_t *pszClsid) {
    if (!pEnum)
        return nullptr;
    IMoniker *pFound = nullptr;
    IMoniker *pMoniker = nullptr;
    while (!pFound && pEnum->Next(1, &pMoniker, nullptr) == S_OK) {
        IPropertyBag *pBag = nullptr;
        if (SUCCEEDED(pMoniker->BindToStorage(nullptr, nullptr, IID_IPropertyBag,
                                              reinterpret_cast<void **>(&pBag)))) {
            VARIANT v;
            VariantInit(&v);
            if (SUCCEEDED(pBag->Read(L"CLSID", &v, nullptr)) && v.vt == VT_BSTR &&
                lstrcmpiW(v.bstrVal, pszClsid) == 0) {
                pFound = pMoniker;
                // The result needs a reference of its own, because the one from Next is released
                // below on each pass.
                pFound->AddRef();
            }
            VariantClear(&v);
            pBag->Release();
        }
        pMoniker->Release();
    }
    return pFound;
}
