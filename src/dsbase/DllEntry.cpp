// The module entry points the base layer provides: DllMain's work, the class
// object lookup in g_Templates and the unload test.
#include "dsbase/CClassFactory.h"

#include <new>

// Ties the module's load, class lookup and unload test to the g_Templates table. Attach stores the
// instance handle before running the templates' init routines, so they can already use it. Lookup
// walks the same table and makes a new factory for each matching request.
HINSTANCE g_hInst = nullptr;

BOOL WINAPI DllEntryPoint(HINSTANCE hInstance, ULONG ulReason, LPVOID /*pv*/) {
    switch (ulReason) {
    case DLL_PROCESS_ATTACH:
        DisableThreadLibraryCalls(hInstance);
        g_hInst = hInstance;
        for (int i = 0; i < g_cTemplates; ++i)
            if (g_Templates[i].m_lpfnInit)
                g_Templates[i].m_lpfnInit(TRUE, g_Templates[i].m_ClsID);
        break;
    case DLL_PROCESS_DETACH:
        for (int i = 0; i < g_cTemplates; ++i)
            if (g_Templates[i].m_lpfnInit)
                g_Templates[i].m_lpfnInit(FALSE, g_Templates[i].m_ClsID);
        break;
    default:
        break;
    }
    return TRUE;
}

HRESULT DSBaseGetClassObject(REFCLSID rClsID, REFIID riid, void **pv) {
    if (!pv)
        return E_POINTER;
    *pv = nullptr;
    if (!IsEqualIID(riid, IID_IUnknown) && !IsEqualIID(riid, IID_IClassFactory))
        return E_NOINTERFACE;
    for (int i = 0; i < g_cTemplates; ++i) {
        const CFactoryTemplate *pTemplate = &g_Templates[i];
        if (!pTemplate->m_ClsID || !IsEqualCLSID(*pTemplate->m_ClsID, rClsID))
            continue;
        CClassFactory *pFactory = new (std::nothrow) CClassFactory(pTemplate);
        if (!pFactory)
            return E_OUTOFMEMORY;
        pFactory->AddRef();
        *pv = static_cast<IClassFactory *>(pFactory);
        return S_OK;
    }
    return CLASS_E_CLASSNOTAVAILABLE;
}

HRESULT DSBaseCanUnloadNow() {
    return (CBaseObject::ObjectsActive() == 0 && !CClassFactory::IsLocked()) ? S_OK : S_FALSE;
}
