// Filter registration through the filter mapper, shared by the module's
// self-registration and IAMovieSetup of CBaseFilter.
#pragma once

#include "dsbase/CBaseFilter.h"

// Registers the filter described by pSetup in the DirectShow filter category
// under pName (the setup record's name when NULL).
HRESULT DSBaseRegisterFilter(IFilterMapper2 *pMapper, const AMOVIESETUP_FILTER *pSetup,
                             const WCHAR *pName);
// Removes the filter from the DirectShow filter category; a filter that was
// not registered counts as removed.
HRESULT DSBaseUnregisterFilter(IFilterMapper2 *pMapper, REFCLSID clsid);
