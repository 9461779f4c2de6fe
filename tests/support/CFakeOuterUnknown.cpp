// CFakeOuterUnknown: the controlling unknown of aggregation tests.
#include "CFakeOuterUnknown.h"

// Counts each call and answers IUnknown itself, while other interfaces go to the inner object set
// by SetInner. Release deletes nothing at zero, so the counters stay readable for the test.
STDMETHODIMP CFakeOuterUnknown::QueryInterface(REFIID riid, void **ppv) {
    if (!ppv)
        return E_POINTER;
    ++m_cQuery;
    *ppv = nullptr;
    if (IsEqualIID(riid, IID_IUnknown)) {
        *ppv = static_cast<IUnknown *>(this);
        AddRef();
        return S_OK;
    }
    return m_pInner ? m_pInner->QueryInterface(riid, ppv) : E_NOINTERFACE;
}

STDMETHODIMP_(ULONG) CFakeOuterUnknown::AddRef() {
    ++m_cAddRef;
    return static_cast<ULONG>(++m_cRef);
}

STDMETHODIMP_(ULONG) CFakeOuterUnknown::Release() {
    ++m_cRelease;
    return static_cast<ULONG>(--m_cRef);
}
