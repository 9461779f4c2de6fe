// CTestEnumPins: enumeration of the test source's pin.
#include "CTestEnumPins.h"

// Walks a list of exactly one pin, with m_Position as the whole state: 0 before the pin, 1 after
// it. Callers must pass 0 or 1, since Skip computes 1 - m_Position unsigned. Next and Skip move
// it, Reset rewinds it.
CTestEnumPins::CTestEnumPins(IPin *pPin, ULONG position) : m_pPin(pPin), m_Position(position) {
    m_pPin->AddRef();
}

CTestEnumPins::~CTestEnumPins() {
    m_pPin->Release();
}

STDMETHODIMP CTestEnumPins::QueryInterface(REFIID riid, void **ppv) {
    if (!ppv)
        return E_POINTER;
    *ppv = nullptr;
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IEnumPins)) {
        *ppv = static_cast<IEnumPins *>(this);
        AddRef();
        return S_OK;
    }
    return E_NOINTERFACE;
}

STDMETHODIMP_(ULONG) CTestEnumPins::AddRef() {
    return static_cast<ULONG>(InterlockedIncrement(&m_cRef));
}

STDMETHODIMP_(ULONG) CTestEnumPins::Release() {
    LONG n = InterlockedDecrement(&m_cRef);
    if (n == 0)
        delete this;
    return static_cast<ULONG>(n);
}

STDMETHODIMP CTestEnumPins::Next(ULONG cPins, IPin **ppPins, ULONG *pcFetched) {
    // A null pcFetched is allowed only when at most one pin is requested.
    if (!ppPins || (cPins > 1 && !pcFetched))
        return E_POINTER;
    ULONG fetched = 0;
    if (cPins > 0 && m_Position == 0) {
        ppPins[0] = m_pPin;
        m_pPin->AddRef();
        fetched = 1;
        m_Position = 1;
    }
    if (pcFetched)
        *pcFetched = fetched;
    // Asking for 2 yields one pin and S_FALSE.
    return fetched == cPins ? S_OK : S_FALSE;
}

STDMETHODIMP CTestEnumPins::Skip(ULONG cPins) {
    ULONG left = 1 - m_Position;
    // Skip(2) from 0 has left = 1, so it stops at 1 and returns S_FALSE.
    m_Position = cPins <= left ? m_Position + cPins : 1;
    return cPins <= left ? S_OK : S_FALSE;
}

STDMETHODIMP CTestEnumPins::Reset() {
    m_Position = 0;
    return S_OK;
}

// The copy keeps the current position and takes its own pin reference.
STDMETHODIMP CTestEnumPins::Clone(IEnumPins **ppEnum) {
    if (!ppEnum)
        return E_POINTER;
    *ppEnum = new CTestEnumPins(m_pPin, m_Position);
    return S_OK;
}
