// A test-only object that derives from both stores; this file also defines the
// program's GUIDs.
#include <initguid.h>

#include "CTestAudioStores.h"

// Gives the two store bases a single IUnknown with one shared reference count. A successful
// QueryInterface adds a reference that the caller must release, and the Release that reaches zero
// deletes the object.
HRESULT STDMETHODCALLTYPE CTestAudioStores::QueryInterface(REFIID riid, void **ppv) {
    if (ppv == NULL) {
        return E_POINTER;
    }
    // IUnknown goes through the comments base, so a query on either interface yields the same
    // identity pointer.
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IDSFCommonAudioComments)) {
        *ppv = static_cast<IDSFCommonAudioComments *>(this);
    } else if (IsEqualIID(riid, IID_IDSFCommonAudioSettings)) {
        *ppv = static_cast<IDSFCommonAudioSettings *>(this);
    } else {
        *ppv = NULL;
        return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
}

ULONG STDMETHODCALLTYPE CTestAudioStores::AddRef() {
    return static_cast<ULONG>(InterlockedIncrement(&m_cRef));
}

ULONG STDMETHODCALLTYPE CTestAudioStores::Release() {
    // Kept in a local because m_cRef is gone once the object is deleted.
    const LONG cRef = InterlockedDecrement(&m_cRef);
    if (cRef == 0) {
        delete this;
    }
    return static_cast<ULONG>(cRef);
}
