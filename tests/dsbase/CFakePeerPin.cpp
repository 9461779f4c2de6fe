// CFakePeerPin: direction-only IPin.
#include "CFakePeerPin.h"

// Gives a pin under test a reference-counted peer whose one working pin method reports its
// direction.
STDMETHODIMP CFakePeerPin::QueryInterface(REFIID riid, void **ppv) {
    if (!ppv)
        return E_POINTER;
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IPin)) {
        *ppv = static_cast<IPin *>(this);
        AddRef();
        return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
}

STDMETHODIMP_(ULONG) CFakePeerPin::AddRef() {
    return static_cast<ULONG>(InterlockedIncrement(&m_cRef));
}

STDMETHODIMP_(ULONG) CFakePeerPin::Release() {
    LONG lRef = InterlockedDecrement(&m_cRef);
    // The creator holds the first reference, so its last Release deletes the pin, and only the
    // local count may be read afterwards.
    if (lRef == 0)
        delete this;
    return static_cast<ULONG>(lRef);
}

STDMETHODIMP CFakePeerPin::QueryDirection(PIN_DIRECTION *pPinDir) {
    if (!pPinDir)
        return E_POINTER;
    *pPinDir = m_dir;
    return S_OK;
}
