// Filter registration through the filter mapper, in the DirectShow filter category.
#include "dsbase/FilterRegistration.h"

#include <uuids.h>

namespace {
// The Win32 code in HRESULT form, comparable with the mapper's answers.
const HRESULT kNotFound = HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
} // namespace

HRESULT DSBaseRegisterFilter(IFilterMapper2 *pMapper, const AMOVIESETUP_FILTER *pSetup,
                             const WCHAR *pName) {
    if (!pMapper || !pSetup || !pSetup->clsID)
        return E_POINTER;
    REGFILTER2 rf2 = {};
    // Version 1 selects the cPins/rgPins pair of the record, which takes the setup record's pin
    // array unchanged.
    rf2.dwVersion = 1;
    rf2.dwMerit = pSetup->dwMerit;
    rf2.cPins = pSetup->nPins;
    rf2.rgPins = pSetup->lpPin;
    // Falls from pName to the setup record's name to an empty string, so the mapper never gets a
    // NULL name.
    const WCHAR *pFilterName = pName ? pName : (pSetup->strName ? pSetup->strName : L"");
    return pMapper->RegisterFilter(*pSetup->clsID, pFilterName, nullptr,
                                   &CLSID_LegacyAmFilterCategory, nullptr, &rf2);
}

HRESULT DSBaseUnregisterFilter(IFilterMapper2 *pMapper, REFCLSID clsid) {
    if (!pMapper)
        return E_POINTER;
    HRESULT hr = pMapper->UnregisterFilter(&CLSID_LegacyAmFilterCategory, nullptr, clsid);
    return hr == kNotFound ? S_OK : hr;
}
