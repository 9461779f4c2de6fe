// CRegistrationProbe: what a registration left behind, as a host sees it.
#pragma once

#include <windows.h>

#include <strmif.h>

#include <string>

class CRegistrationProbe {
public:
    // Whether the registry holds the key.
    static bool KeyExists(HKEY root, const std::wstring &key);
    // Whether one of the filter monikers names the class ("{...}" text,
    // compared case-insensitively) in its "CLSID" property. Reads the
    // enumerator from where it is; the caller releases it.
    static bool MonikersNameClass(IEnumMoniker *pEnum, const wchar_t *pszClsid);
    // The first of those monikers (the caller releases it), or NULL.
    static IMoniker *MonikerOfClass(IEnumMoniker *pEnum, const wchar_t *pszClsid);
};
