// CCountingRenderer: pins, pass-through and interface map of the test renderer.
#include "CCountingRenderer.h"

// Builds a renderer from two counting pins and a position object, all owned by the filter and
// sharing its lifetime. Seeking and position queries go to the position object, which is tied to
// the first pin, and other unknown interfaces go to the base class.
static const CLSID CLSID_CountingRenderer = {
    0x5d3c2a71, 0x8e44, 0x4f0b, {0x9a, 0x61, 0x2c, 0x7e, 0x10, 0x33, 0x4b, 0x85}};

CCountingRenderer::CCountingRenderer(int cPins, IUnknown *pUnkOuter)
    : CBaseFilter(L"Counting renderer", pUnkOuter, &m_csFilter, CLSID_CountingRenderer),
      m_pPins{nullptr, nullptr}, m_cPins(cPins), m_pPosition(nullptr) {
    HRESULT hr = S_OK;
    // Both pins are created whatever cPins says; m_cPins only limits what GetPin and GetPinCount
    // show, so SetPinCount can reveal or hide the second one later.
    m_pPins[0] = new CCountingPin(this, &m_csFilter, &hr, L"Input");
    m_pPins[1] = new CCountingPin(this, &m_csFilter, &hr, L"Input 2");
    m_pPosition =
        new CRendererPosPassThru(L"Position", GetOwner(), &hr, static_cast<IPin *>(m_pPins[0]));
}

CCountingRenderer::~CCountingRenderer() {
    // The position object was given the first pin, so it goes before the pins do.
    delete m_pPosition;
    delete m_pPins[0];
    delete m_pPins[1];
}

HRESULT STDMETHODCALLTYPE CCountingRenderer::NonDelegatingQueryInterface(REFIID riid, void **ppv) {
    if (!ppv)
        return E_POINTER;
    if (IsEqualIID(riid, IID_IAMFilterMiscFlags))
        return GetInterface(static_cast<IAMFilterMiscFlags *>(this), ppv);
    if (IsEqualIID(riid, IID_IMediaSeeking) || IsEqualIID(riid, IID_IMediaPosition))
        return m_pPosition->NonDelegatingQueryInterface(riid, ppv);
    return CBaseFilter::NonDelegatingQueryInterface(riid, ppv);
}

STDMETHODIMP_(ULONG) CCountingRenderer::GetMiscFlags() {
    return AM_FILTER_MISC_FLAGS_IS_RENDERER;
}

CBasePin *CCountingRenderer::GetPin(int n) {
    return (n >= 0 && n < m_cPins) ? m_pPins[n] : nullptr;
}
