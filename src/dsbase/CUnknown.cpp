// The live-object counter, the non-delegating unknown and GetInterface.
#include "dsbase/CUnknown.h"

namespace {
// Objects of the module alive right now; read by DllCanUnloadNow.
volatile LONG g_cActiveObjects = 0;
} // namespace

// ---- CBaseObject

CBaseObject::CBaseObject(const WCHAR * /*pName*/) {
    InterlockedIncrement(&g_cActiveObjects);
}

CBaseObject::~CBaseObject() {
    InterlockedDecrement(&g_cActiveObjects);
}

LONG CBaseObject::ObjectsActive() {
    return InterlockedCompareExchange(&g_cActiveObjects, 0, 0);
}

// ---- CUnknown

// INonDelegatingUnknown has the vtable layout of IUnknown, so a pointer to the
// non-delegating part can serve as the owner when nobody aggregates us: calls
// through it reach the NonDelegating methods.
CUnknown::CUnknown(const WCHAR *pName, IUnknown *pUnkOuter)
    : CBaseObject(pName), m_cRef(0),
      m_pUnknown(pUnkOuter
                     ? pUnkOuter
                     : reinterpret_cast<IUnknown *>(static_cast<INonDelegatingUnknown *>(this))) {}

HRESULT STDMETHODCALLTYPE CUnknown::NonDelegatingQueryInterface(REFIID riid, void **ppv) {
    if (!ppv)
        return E_POINTER;
    if (IsEqualIID(riid, IID_IUnknown))
        return GetInterface(static_cast<INonDelegatingUnknown *>(this), ppv);
    *ppv = nullptr;
    return E_NOINTERFACE;
}

ULONG STDMETHODCALLTYPE CUnknown::NonDelegatingAddRef() {
    return static_cast<ULONG>(InterlockedIncrement(&m_cRef));
}

ULONG STDMETHODCALLTYPE CUnknown::NonDelegatingRelease() {
    LONG lRef = InterlockedDecrement(&m_cRef);
    if (lRef == 0) {
        // A destructor that hands out and drops a reference to itself must
        // not bring the count back to zero and delete the object twice.
        m_cRef = 1;
        delete this;
        return 0;
    }
    return static_cast<ULONG>(lRef);
}

// ---- GetInterface

HRESULT GetInterface(IUnknown *pUnk, void **ppv) {
    if (!ppv)
        return E_POINTER;
    *ppv = pUnk;
    pUnk->AddRef();
    return S_OK;
}

HRESULT GetInterface(INonDelegatingUnknown *pUnk, void **ppv) {
    if (!ppv)
        return E_POINTER;
    *ppv = pUnk;
    pUnk->NonDelegatingAddRef();
    return S_OK;
}
