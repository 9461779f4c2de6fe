// CEnumPins: the IEnumPins that CBaseFilter::EnumPins hands out.
#pragma once

#include "dsbase/CUnknown.h"

#include <strmif.h>
#include <vfwmsgs.h>

class CBaseFilter;

// Walks the pins of a filter by index. It remembers the filter's pin version
// when created or reset, and answers VFW_E_ENUM_OUT_OF_SYNC once the filter's
// set of pins has changed, as IEnumPins requires. It holds a reference on the
// filter, so the pins outlive it.
class CEnumPins : public IEnumPins, public CBaseObject {
public:
    // pCopy, when given, supplies the position and version (Clone).
    CEnumPins(CBaseFilter *pFilter, const CEnumPins *pCopy);
    ~CEnumPins() override;

    STDMETHODIMP QueryInterface(REFIID riid, void **ppv) override;
    STDMETHODIMP_(ULONG) AddRef() override;
    STDMETHODIMP_(ULONG) Release() override;

    STDMETHODIMP Next(ULONG cPins, IPin **ppPins, ULONG *pcFetched) override;
    STDMETHODIMP Skip(ULONG cPins) override;
    STDMETHODIMP Reset() override;
    STDMETHODIMP Clone(IEnumPins **ppEnum) override;

private:
    bool OutOfSync() const;

    CBaseFilter *const m_pFilter; // add-referenced
    int m_Position;
    LONG m_Version;
    volatile LONG m_cRef;
};
