// Module support: the factory template table that a module defines, the class
// factory built from it, and the COM server entry points.
#pragma once

#include "dsbase/CBaseFilter.h"
#include "dsbase/CUnknown.h"

typedef CUnknown *(CALLBACK *LPFNNewCOMObject)(IUnknown *pUnkOuter, HRESULT *phr);
typedef void(CALLBACK *LPFNInitRoutine)(BOOL bLoading, const CLSID *rclsid);

struct CFactoryTemplate {
    const WCHAR *m_Name;
    const CLSID *m_ClsID;
    LPFNNewCOMObject m_lpfnNew;
    LPFNInitRoutine m_lpfnInit;
    const AMOVIESETUP_FILTER *m_pAMovieSetup_Filter;
};

// Defined by the module.
extern CFactoryTemplate g_Templates[];
extern int g_cTemplates;

// Class factory of one template entry. Creation failures, including an
// allocation failure thrown inside the creation function, come back as
// HRESULTs; no exception leaves CreateInstance.
class CClassFactory : public IClassFactory, public CBaseObject {
public:
    explicit CClassFactory(const CFactoryTemplate *pTemplate);

    STDMETHODIMP QueryInterface(REFIID riid, void **ppv) override;
    STDMETHODIMP_(ULONG) AddRef() override;
    STDMETHODIMP_(ULONG) Release() override;
    STDMETHODIMP CreateInstance(IUnknown *pUnkOuter, REFIID riid, void **ppv) override;
    STDMETHODIMP LockServer(BOOL fLock) override;

    static bool IsLocked();

private:
    const CFactoryTemplate *const m_pTemplate;
    volatile LONG m_cRef;
};

// Module handle recorded by DllEntryPoint.
extern HINSTANCE g_hInst;

// What the module's DllMain calls: records the module handle, turns off
// thread notifications and runs the templates' init routines.
BOOL WINAPI DllEntryPoint(HINSTANCE hInstance, ULONG ulReason, LPVOID pv);
// The module's DllGetClassObject and DllCanUnloadNow forward to these.
HRESULT DSBaseGetClassObject(REFCLSID rClsID, REFIID riid, void **pv);
HRESULT DSBaseCanUnloadNow();
// Registers (TRUE) or unregisters (FALSE) every template: the COM server key
// with "ThreadingModel" = "Both", and the filter through IFilterMapper2 in the
// DirectShow filter category.
HRESULT AMovieDllRegisterServer2(BOOL bRegister);
