// CEnumPins: pin enumeration that follows the filter's pin version.
#include "dsbase/CEnumPins.h"

#include "dsbase/CBaseFilter.h"
#include "dsbase/CBasePin.h"

#include <new>

CEnumPins::CEnumPins(CBaseFilter *pFilter, const CEnumPins *pCopy)
    : CBaseObject(L"Pin enumerator"), m_pFilter(pFilter), m_Position(pCopy ? pCopy->m_Position : 0),
      m_Version(pCopy ? pCopy->m_Version : pFilter->GetPinVersion()), m_cRef(1) {
    static_cast<IBaseFilter *>(m_pFilter)->AddRef();
}

CEnumPins::~CEnumPins() {
    static_cast<IBaseFilter *>(m_pFilter)->Release();
}

STDMETHODIMP CEnumPins::QueryInterface(REFIID riid, void **ppv) {
    if (!ppv)
        return E_POINTER;
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IEnumPins))
        return GetInterface(static_cast<IEnumPins *>(this), ppv);
    *ppv = nullptr;
    return E_NOINTERFACE;
}

STDMETHODIMP_(ULONG) CEnumPins::AddRef() {
    return static_cast<ULONG>(InterlockedIncrement(&m_cRef));
}

STDMETHODIMP_(ULONG) CEnumPins::Release() {
    LONG lRef = InterlockedDecrement(&m_cRef);
    if (lRef == 0)
        delete this;
    return static_cast<ULONG>(lRef);
}

bool CEnumPins::OutOfSync() const {
    return m_pFilter->GetPinVersion() != m_Version;
}

STDMETHODIMP CEnumPins::Next(ULONG cPins, IPin **ppPins, ULONG *pcFetched) {
    if (!ppPins)
        return E_POINTER;
    if (!pcFetched && cPins != 1)
        return E_INVALIDARG;
    if (pcFetched)
        *pcFetched = 0;
    if (OutOfSync())
        return VFW_E_ENUM_OUT_OF_SYNC;

    ULONG cFetched = 0;
    const int cTotal = m_pFilter->GetPinCount();
    while (cFetched < cPins && m_Position < cTotal) {
        CBasePin *pPin = m_pFilter->GetPin(m_Position++);
        if (!pPin)
            continue;
        IPin *pIPin = static_cast<IPin *>(pPin);
        pIPin->AddRef();
        ppPins[cFetched++] = pIPin;
    }
    if (pcFetched)
        *pcFetched = cFetched;
    return cFetched == cPins ? S_OK : S_FALSE;
}

STDMETHODIMP CEnumPins::Skip(ULONG cPins) {
    if (OutOfSync())
        return VFW_E_ENUM_OUT_OF_SYNC;
    const int iLeft = m_pFilter->GetPinCount() - m_Position;
    const ULONG cLeft = iLeft > 0 ? static_cast<ULONG>(iLeft) : 0;
    if (cPins > cLeft) {
        m_Position += static_cast<int>(cLeft);
        return S_FALSE;
    }
    m_Position += static_cast<int>(cPins);
    return S_OK;
}

STDMETHODIMP CEnumPins::Reset() {
    m_Version = m_pFilter->GetPinVersion();
    m_Position = 0;
    return S_OK;
}

STDMETHODIMP CEnumPins::Clone(IEnumPins **ppEnum) {
    if (!ppEnum)
        return E_POINTER;
    *ppEnum = nullptr;
    if (OutOfSync())
        return VFW_E_ENUM_OUT_OF_SYNC;
    CEnumPins *pClone = new (std::nothrow) CEnumPins(m_pFilter, this);
    if (!pClone)
        return E_OUTOFMEMORY;
    *ppEnum = pClone;
    return S_OK;
}
