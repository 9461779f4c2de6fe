// CFakeOuter: counting controlling unknown; never deletes itself (tests own it).
#include "CFakeOuter.h"

// Answers IUnknown with itself and hands other queries to the inner object, counting each query
// that has a valid result pointer.
STDMETHODIMP CFakeOuter::QueryInterface(REFIID riid, void **ppv) {
    if (!ppv)
        return E_POINTER;
    ++m_cQueries;
    if (IsEqualIID(riid, IID_IUnknown)) {
        *ppv = this;
        AddRef();
        return S_OK;
    }
    // Until a test sets m_pInner, other interfaces are refused.
    if (m_pInner)
        return m_pInner->NonDelegatingQueryInterface(riid, ppv);
    *ppv = nullptr;
    return E_NOINTERFACE;
}

STDMETHODIMP_(ULONG) CFakeOuter::AddRef() {
    return static_cast<ULONG>(++m_cRef);
}

STDMETHODIMP_(ULONG) CFakeOuter::Release() {
    return static_cast<ULONG>(--m_cRef);
}
