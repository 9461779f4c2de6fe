// CCountingRenderer: a minimal renderer filter built on the base layer.
#pragma once

#include "CCountingPin.h"
#include "dsbase/CBaseFilter.h"
#include "dsbase/CRendererPosPassThru.h"

#include <strmif.h>

// One or two counting input pins and a renderer position pass-through; it
// says it is a renderer (IAMFilterMiscFlags) so that the graph waits for its
// EC_COMPLETE.
class CCountingRenderer : public CBaseFilter, public IAMFilterMiscFlags {
public:
    explicit CCountingRenderer(int cPins = 1, IUnknown *pUnkOuter = nullptr);
    ~CCountingRenderer() override;

    DECLARE_IUNKNOWN
    HRESULT STDMETHODCALLTYPE NonDelegatingQueryInterface(REFIID riid, void **ppv) override;

    STDMETHODIMP_(ULONG) GetMiscFlags() override;

    int GetPinCount() override { return m_cPins; }
    CBasePin *GetPin(int n) override;

    CCountingPin *Pin(int n = 0) const { return m_pPins[n]; }
    CRendererPosPassThru *Position() const { return m_pPosition; }
    void SetPinCount(int cPins) { m_cPins = cPins; }

private:
    CCritSec m_csFilter; // the filter lock, shared with the pins
    CCountingPin *m_pPins[2];
    int m_cPins;
    CRendererPosPassThru *m_pPosition;
};
