// CTestPageSite: a minimal IPropertyPageSite.
#include "CTestPageSite.h"

STDMETHODIMP CTestPageSite::QueryInterface(REFIID riid, void **ppv) {
    if (!ppv)
        return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_IPropertyPageSite) {
        *ppv = static_cast<IPropertyPageSite *>(this);
        AddRef();
        return S_OK;
    }
    *ppv = nullptr;
    // Other interfaces are refused with the output cleared. The page test relies on this when it
    // offers the site to the page as an object that is not a writer.
    return E_NOINTERFACE;
}

STDMETHODIMP_(ULONG) CTestPageSite::AddRef() {
    return static_cast<ULONG>(InterlockedIncrement(&m_cRef));
}

STDMETHODIMP_(ULONG) CTestPageSite::Release() {
    return static_cast<ULONG>(InterlockedDecrement(&m_cRef));
}

STDMETHODIMP CTestPageSite::OnStatusChange(DWORD dwFlags) {
    // Tests the one bit, so a call that carries further flags still counts as a dirty report.
    if (dwFlags & PROPPAGESTATUS_DIRTY)
        ++m_cDirty;
    return S_OK;
}

STDMETHODIMP CTestPageSite::GetLocaleID(LCID *pLocaleID) {
    if (!pLocaleID)
        return E_POINTER;
    *pLocaleID = LOCALE_USER_DEFAULT;
    return S_OK;
}

STDMETHODIMP CTestPageSite::GetPageContainer(IUnknown **ppUnk) {
    if (ppUnk)
        *ppUnk = nullptr;
    // The call fails, but the caller's pointer has been cleared first.
    return E_NOTIMPL;
}

STDMETHODIMP CTestPageSite::TranslateAccelerator(MSG * /*pMsg*/) {
    return S_FALSE;
}
