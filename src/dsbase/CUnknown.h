// The non-delegating unknown with aggregation support, object counting for
// DllCanUnloadNow, and GetInterface.
#pragma once

#include <windows.h>
#include <objbase.h>

// The inner unknown of an aggregatable object: its own reference count and
// interface map, reached by the outer object.
struct INonDelegatingUnknown {
    virtual HRESULT STDMETHODCALLTYPE NonDelegatingQueryInterface(REFIID riid, void **ppv) = 0;
    virtual ULONG STDMETHODCALLTYPE NonDelegatingAddRef() = 0;
    virtual ULONG STDMETHODCALLTYPE NonDelegatingRelease() = 0;
};

// Counts the module's live objects; DllCanUnloadNow answers S_OK only at 0.
class CBaseObject {
public:
    explicit CBaseObject(const WCHAR *pName);
    virtual ~CBaseObject();
    static LONG ObjectsActive();

private:
    CBaseObject(const CBaseObject &) = delete;
    CBaseObject &operator=(const CBaseObject &) = delete;
};

// Base of every COM object of the module. GetOwner() is the controlling
// outer unknown when aggregated, else the object's own non-delegating unknown;
// the IUnknown methods of every interface part delegate to it (DECLARE_IUNKNOWN).
class CUnknown : public INonDelegatingUnknown, public CBaseObject {
public:
    CUnknown(const WCHAR *pName, IUnknown *pUnkOuter);
    ~CUnknown() override = default;

    // Answers IUnknown with the non-delegating unknown; anything else E_NOINTERFACE.
    HRESULT STDMETHODCALLTYPE NonDelegatingQueryInterface(REFIID riid, void **ppv) override;
    ULONG STDMETHODCALLTYPE NonDelegatingAddRef() override;
    // Deletes the object when the count reaches 0 (the count is parked at 1
    // during the destructor so that re-entrant AddRef/Release cannot recurse).
    ULONG STDMETHODCALLTYPE NonDelegatingRelease() override;

    IUnknown *GetOwner() const { return m_pUnknown; }

protected:
    volatile LONG m_cRef;

private:
    IUnknown *const m_pUnknown;
};

// Stores an interface pointer and add-references it through the pointer.
HRESULT GetInterface(IUnknown *pUnk, void **ppv);
// The same for a non-delegating unknown.
HRESULT GetInterface(INonDelegatingUnknown *pUnk, void **ppv);

// The three IUnknown methods of an interface part, delegating to the owner.
#define DECLARE_IUNKNOWN                                                                           \
    STDMETHODIMP QueryInterface(REFIID riid, void **ppv) override {                                \
        return GetOwner()->QueryInterface(riid, ppv);                                              \
    }                                                                                              \
    STDMETHODIMP_(ULONG) AddRef() override {                                                       \
        return GetOwner()->AddRef();                                                               \
    }                                                                                              \
    STDMETHODIMP_(ULONG) Release() override {                                                      \
        return GetOwner()->Release();                                                              \
    }
