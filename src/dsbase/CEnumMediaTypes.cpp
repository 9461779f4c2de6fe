// CEnumMediaTypes: media-type enumeration that follows the pin's type version.
#include "dsbase/CEnumMediaTypes.h"

#include "dsbase/CBasePin.h"
#include "dsbase/MediaType.h"

#include <new>

CEnumMediaTypes::CEnumMediaTypes(CBasePin *pPin, const CEnumMediaTypes *pCopy)
    : CBaseObject(L"Media type enumerator"), m_pPin(pPin),
      m_Position(pCopy ? pCopy->m_Position : 0),
      m_Version(pCopy ? pCopy->m_Version : pPin->GetMediaTypeVersion()), m_cRef(1) {
    static_cast<IPin *>(m_pPin)->AddRef();
}

CEnumMediaTypes::~CEnumMediaTypes() {
    static_cast<IPin *>(m_pPin)->Release();
}

STDMETHODIMP CEnumMediaTypes::QueryInterface(REFIID riid, void **ppv) {
    if (!ppv)
        return E_POINTER;
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IEnumMediaTypes))
        return GetInterface(static_cast<IEnumMediaTypes *>(this), ppv);
    *ppv = nullptr;
    return E_NOINTERFACE;
}

STDMETHODIMP_(ULONG) CEnumMediaTypes::AddRef() {
    return static_cast<ULONG>(InterlockedIncrement(&m_cRef));
}

STDMETHODIMP_(ULONG) CEnumMediaTypes::Release() {
    LONG lRef = InterlockedDecrement(&m_cRef);
    if (lRef == 0)
        delete this;
    return static_cast<ULONG>(lRef);
}

bool CEnumMediaTypes::OutOfSync() const {
    return m_pPin->GetMediaTypeVersion() != m_Version;
}

STDMETHODIMP CEnumMediaTypes::Next(ULONG cMediaTypes, AM_MEDIA_TYPE **ppMediaTypes,
                                   ULONG *pcFetched) {
    if (!ppMediaTypes)
        return E_POINTER;
    if (!pcFetched && cMediaTypes != 1)
        return E_INVALIDARG;
    if (pcFetched)
        *pcFetched = 0;
    if (OutOfSync())
        return VFW_E_ENUM_OUT_OF_SYNC;

    ULONG cFetched = 0;
    while (cFetched < cMediaTypes) {
        AM_MEDIA_TYPE mt;
        InitMediaType(&mt);
        if (m_pPin->GetMediaType(m_Position, &mt) != S_OK) {
            FreeMediaType(mt);
            break;
        }
        AM_MEDIA_TYPE *pmt = static_cast<AM_MEDIA_TYPE *>(CoTaskMemAlloc(sizeof(AM_MEDIA_TYPE)));
        if (!pmt) {
            FreeMediaType(mt);
            break;
        }
        // The record takes over the format block of mt.
        *pmt = mt;
        ppMediaTypes[cFetched++] = pmt;
        ++m_Position;
    }
    if (pcFetched)
        *pcFetched = cFetched;
    return cFetched == cMediaTypes ? S_OK : S_FALSE;
}

STDMETHODIMP CEnumMediaTypes::Skip(ULONG cMediaTypes) {
    if (OutOfSync())
        return VFW_E_ENUM_OUT_OF_SYNC;
    // The pin gives no count, so each skipped type is asked for and dropped.
    while (cMediaTypes > 0) {
        AM_MEDIA_TYPE mt;
        InitMediaType(&mt);
        HRESULT hr = m_pPin->GetMediaType(m_Position, &mt);
        FreeMediaType(mt);
        if (hr != S_OK)
            return S_FALSE;
        ++m_Position;
        --cMediaTypes;
    }
    return S_OK;
}

STDMETHODIMP CEnumMediaTypes::Reset() {
    m_Version = m_pPin->GetMediaTypeVersion();
    m_Position = 0;
    return S_OK;
}

STDMETHODIMP CEnumMediaTypes::Clone(IEnumMediaTypes **ppEnum) {
    if (!ppEnum)
        return E_POINTER;
    *ppEnum = nullptr;
    if (OutOfSync())
        return VFW_E_ENUM_OUT_OF_SYNC;
    CEnumMediaTypes *pClone = new (std::nothrow) CEnumMediaTypes(m_pPin, this);
    if (!pClone)
        return E_OUTOFMEMORY;
    *ppEnum = pClone;
    return S_OK;
}
