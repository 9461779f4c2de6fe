// CScriptObject: the reference counting every object of the scripted runtime
// shares, and the small helpers their QueryInterface methods use.
#pragma once

#include "CScriptState.h"

#include "wmsdk/NorvWmsdk.h"

// Answers the object behind one of our interfaces (a private query).
extern const IID IID_ScriptObject;

// The shorthand every object uses to record its calls.
inline CScriptState &State() {
    return CScriptState::Instance();
}

// Reference counting shared by every object; the count of live objects lets
// a test prove that its code released everything.
class CScriptObject {
public:
    CScriptObject();
    virtual ~CScriptObject();
    ULONG AddRefObject();
    ULONG ReleaseObject();

private:
    LONG m_cRef;
};

// IUnknown of a class derived from CScriptObject that has a Query method.
#define SCRIPT_IUNKNOWN                                                                            \
    STDMETHODIMP QueryInterface(REFIID riid, void **ppv) override {                                \
        return Query(riid, ppv);                                                                   \
    }                                                                                              \
    STDMETHODIMP_(ULONG) AddRef() override {                                                       \
        return AddRefObject();                                                                     \
    }                                                                                              \
    STDMETHODIMP_(ULONG) Release() override {                                                      \
        return ReleaseObject();                                                                    \
    }

// Hands out one more reference to p through ppv.
template <class T> HRESULT Answer(T *p, void **ppv) {
    p->AddRef();
    *ppv = p;
    return S_OK;
}
