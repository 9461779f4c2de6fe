// CEnumMediaTypes: the IEnumMediaTypes that CBasePin::EnumMediaTypes hands out.
#pragma once

#include "dsbase/CUnknown.h"

#include <strmif.h>
#include <vfwmsgs.h>

class CBasePin;

// Walks the types a pin proposes through CBasePin::GetMediaType. It remembers
// the pin's type version and answers VFW_E_ENUM_OUT_OF_SYNC once the pin's
// list has changed. It holds a reference on the pin (that is, on its filter).
class CEnumMediaTypes : public IEnumMediaTypes, public CBaseObject {
public:
    // pCopy, when given, supplies the position and version (Clone).
    CEnumMediaTypes(CBasePin *pPin, const CEnumMediaTypes *pCopy);
    ~CEnumMediaTypes() override;

    STDMETHODIMP QueryInterface(REFIID riid, void **ppv) override;
    STDMETHODIMP_(ULONG) AddRef() override;
    STDMETHODIMP_(ULONG) Release() override;

    // Each type handed out is a CoTaskMemAlloc'ed record the caller frees with DeleteMediaType.
    STDMETHODIMP Next(ULONG cMediaTypes, AM_MEDIA_TYPE **ppMediaTypes, ULONG *pcFetched) override;
    STDMETHODIMP Skip(ULONG cMediaTypes) override;
    STDMETHODIMP Reset() override;
    STDMETHODIMP Clone(IEnumMediaTypes **ppEnum) override;

private:
    bool OutOfSync() const;

    CBasePin *const m_pPin; // add-referenced
    int m_Position;
    LONG m_Version;
    volatile LONG m_cRef;
};
