// CBasePin: connection handling, media-type negotiation and pin queries.
#include "dsbase/CBasePin.h"

#include "dsbase/CEnumMediaTypes.h"
#include "dsbase/MediaType.h"

#include <new>
#include <string.h>

namespace {

// Negotiates and holds the connection between two pins and answers queries about it. Connect, on
// the output side, picks candidate types and passes each to AttemptConnection, which calls the
// peer's ReceiveConnection; both sides run CheckConnect, CheckMediaType, SetMediaType and
// CompleteConnect in that order. A failure at any step undoes the earlier ones, so m_Connected and
// m_mt are either both set or both cleared. Connecting and disconnecting require a stopped filter
// and run under the filter lock.
const REFERENCE_TIME kMaxTime = 0x7FFFFFFFFFFFFFFFLL;

// True when every GUID that the pattern names (not GUID_NULL) is the candidate's.
bool MatchesPartialType(const AM_MEDIA_TYPE *pCandidate, const AM_MEDIA_TYPE *pPattern) {
    if (!pPattern)
        return true;
    if (!IsEqualGUID(pPattern->majortype, GUID_NULL) &&
        !IsEqualGUID(pPattern->majortype, pCandidate->majortype))
        return false;
    if (!IsEqualGUID(pPattern->subtype, GUID_NULL) &&
        !IsEqualGUID(pPattern->subtype, pCandidate->subtype))
        return false;
    if (!IsEqualGUID(pPattern->formattype, GUID_NULL) &&
        !IsEqualGUID(pPattern->formattype, pCandidate->formattype))
        return false;
    return true;
}

bool IsFullType(const AM_MEDIA_TYPE *pmt) {
    return pmt && !IsEqualGUID(pmt->majortype, GUID_NULL) &&
           !IsEqualGUID(pmt->subtype, GUID_NULL) && !IsEqualGUID(pmt->formattype, GUID_NULL);
}

} // namespace

CBasePin::CBasePin(const WCHAR *pObjectName, CBaseFilter *pFilter, CCritSec *pLock,
                   HRESULT * /*phr*/, LPCWSTR pName, PIN_DIRECTION dir)
    : CUnknown(pObjectName, nullptr), m_pName(nullptr), m_Connected(nullptr), m_dir(dir),
      m_pLock(pLock), m_bRunTimeSet(false), m_tStart(0), m_tStop(kMaxTime), m_dRate(1.0),
      m_pFilter(pFilter), m_pQSink(nullptr), m_TypeVersion(1) {
    InitMediaType(&m_mt);
    const WCHAR *pSource = pName ? pName : L"";
    const size_t cch = wcslen(pSource) + 1;
    m_pName = new WCHAR[cch];
    memcpy(m_pName, pSource, cch * sizeof(WCHAR));
}

CBasePin::~CBasePin() {
    if (m_Connected)
        m_Connected->Release();
    FreeMediaType(m_mt);
    delete[] m_pName;
}

HRESULT STDMETHODCALLTYPE CBasePin::NonDelegatingQueryInterface(REFIID riid, void **ppv) {
    if (!ppv)
        return E_POINTER;
    if (IsEqualIID(riid, IID_IPin))
        return GetInterface(static_cast<IPin *>(this), ppv);
    if (IsEqualIID(riid, IID_IQualityControl))
        return GetInterface(static_cast<IQualityControl *>(this), ppv);
    return CUnknown::NonDelegatingQueryInterface(riid, ppv);
}

ULONG STDMETHODCALLTYPE CBasePin::NonDelegatingAddRef() {
    return static_cast<IBaseFilter *>(m_pFilter)->AddRef();
}

ULONG STDMETHODCALLTYPE CBasePin::NonDelegatingRelease() {
    return static_cast<IBaseFilter *>(m_pFilter)->Release();
}

// ---- Connection

STDMETHODIMP CBasePin::Connect(IPin *pReceivePin, const AM_MEDIA_TYPE *pmt) {
    if (!pReceivePin)
        return E_POINTER;
    CAutoLock lock(m_pLock);
    if (m_Connected)
        return VFW_E_ALREADY_CONNECTED;
    if (!IsStopped())
        return VFW_E_NOT_STOPPED;
    // An input pin only receives connections.
    if (m_dir == PINDIR_INPUT)
        return VFW_E_INVALID_DIRECTION;

    if (IsFullType(pmt))
        return AttemptConnection(pReceivePin, pmt);

    // Our own proposals first, then the receiver's; when none of them
    // connects the answer is that no acceptable type was found.
    IEnumMediaTypes *pEnum = nullptr;
    if (SUCCEEDED(EnumMediaTypes(&pEnum))) {
        HRESULT hr = TryMediaTypes(pReceivePin, pmt, pEnum);
        pEnum->Release();
        if (SUCCEEDED(hr))
            return hr;
    }
    pEnum = nullptr;
    if (SUCCEEDED(pReceivePin->EnumMediaTypes(&pEnum)) && pEnum) {
        HRESULT hr = TryMediaTypes(pReceivePin, pmt, pEnum);
        pEnum->Release();
        if (SUCCEEDED(hr))
            return hr;
    }
    return VFW_E_NO_ACCEPTABLE_TYPES;
}

HRESULT CBasePin::TryMediaTypes(IPin *pReceivePin, const AM_MEDIA_TYPE *pmt,
                                IEnumMediaTypes *pEnum) {
    HRESULT hrLast = VFW_E_NO_ACCEPTABLE_TYPES;
    for (;;) {
        AM_MEDIA_TYPE *pCandidate = nullptr;
        ULONG cFetched = 0;
        if (pEnum->Next(1, &pCandidate, &cFetched) != S_OK || cFetched != 1)
            break;
        HRESULT hr = VFW_E_NO_ACCEPTABLE_TYPES;
        if (MatchesPartialType(pCandidate, pmt))
            hr = AttemptConnection(pReceivePin, pCandidate);
        DeleteMediaType(pCandidate);
        if (SUCCEEDED(hr))
            return hr;
        hrLast = hr;
    }
    return hrLast;
}

HRESULT CBasePin::AttemptConnection(IPin *pReceivePin, const AM_MEDIA_TYPE *pmt) {
    HRESULT hr = CheckConnect(pReceivePin);
    if (FAILED(hr)) {
        BreakConnect();
        return hr;
    }
    if (CheckMediaType(pmt) != S_OK) {
        BreakConnect();
        return VFW_E_TYPE_NOT_ACCEPTED;
    }
    m_Connected = pReceivePin;
    m_Connected->AddRef();
    bool bReceived = false;
    hr = SetMediaType(pmt);
    if (SUCCEEDED(hr)) {
        hr = pReceivePin->ReceiveConnection(static_cast<IPin *>(this), pmt);
        bReceived = SUCCEEDED(hr);
    }
    if (SUCCEEDED(hr))
        hr = CompleteConnect(pReceivePin);
    if (FAILED(hr)) {
        if (bReceived)
            pReceivePin->Disconnect();
        m_Connected->Release();
        m_Connected = nullptr;
        FreeMediaType(m_mt);
        BreakConnect();
        return hr;
    }
    return S_OK;
}

STDMETHODIMP CBasePin::ReceiveConnection(IPin *pConnector, const AM_MEDIA_TYPE *pmt) {
    if (!pConnector || !pmt)
        return E_POINTER;
    CAutoLock lock(m_pLock);
    if (m_Connected)
        return VFW_E_ALREADY_CONNECTED;
    if (!IsStopped())
        return VFW_E_NOT_STOPPED;

    HRESULT hr = CheckConnect(pConnector);
    if (FAILED(hr)) {
        BreakConnect();
        return hr;
    }
    if (CheckMediaType(pmt) != S_OK) {
        BreakConnect();
        return VFW_E_TYPE_NOT_ACCEPTED;
    }

    m_Connected = pConnector;
    m_Connected->AddRef();
    hr = SetMediaType(pmt);
    if (SUCCEEDED(hr))
        hr = CompleteConnect(pConnector);
    if (FAILED(hr)) {
        m_Connected->Release();
        m_Connected = nullptr;
        FreeMediaType(m_mt);
        BreakConnect();
        return hr;
    }
    return S_OK;
}

STDMETHODIMP CBasePin::Disconnect() {
    CAutoLock lock(m_pLock);
    if (!IsStopped())
        return VFW_E_NOT_STOPPED;
    if (!m_Connected)
        return S_FALSE;
    HRESULT hr = BreakConnect();
    if (FAILED(hr))
        return hr;
    m_Connected->Release();
    m_Connected = nullptr;
    FreeMediaType(m_mt);
    return S_OK;
}

STDMETHODIMP CBasePin::ConnectedTo(IPin **pPin) {
    if (!pPin)
        return E_POINTER;
    CAutoLock lock(m_pLock);
    *pPin = m_Connected;
    if (!m_Connected)
        return VFW_E_NOT_CONNECTED;
    m_Connected->AddRef();
    return S_OK;
}

STDMETHODIMP CBasePin::ConnectionMediaType(AM_MEDIA_TYPE *pmt) {
    if (!pmt)
        return E_POINTER;
    CAutoLock lock(m_pLock);
    if (!m_Connected) {
        InitMediaType(pmt);
        return VFW_E_NOT_CONNECTED;
    }
    return CopyMediaType(pmt, &m_mt);
}

// ---- Queries

STDMETHODIMP CBasePin::QueryPinInfo(PIN_INFO *pInfo) {
    if (!pInfo)
        return E_POINTER;
    pInfo->pFilter = static_cast<IBaseFilter *>(m_pFilter);
    pInfo->pFilter->AddRef();
    lstrcpynW(pInfo->achName, m_pName, MAX_PIN_NAME);
    pInfo->dir = m_dir;
    return S_OK;
}

STDMETHODIMP CBasePin::QueryDirection(PIN_DIRECTION *pPinDir) {
    if (!pPinDir)
        return E_POINTER;
    *pPinDir = m_dir;
    return S_OK;
}

STDMETHODIMP CBasePin::QueryId(LPWSTR *Id) {
    if (!Id)
        return E_POINTER;
    const size_t cb = (wcslen(m_pName) + 1) * sizeof(WCHAR);
    *Id = static_cast<LPWSTR>(CoTaskMemAlloc(cb));
    if (!*Id)
        return E_OUTOFMEMORY;
    memcpy(*Id, m_pName, cb);
    return S_OK;
}

STDMETHODIMP CBasePin::QueryAccept(const AM_MEDIA_TYPE *pmt) {
    if (!pmt)
        return E_POINTER;
    return CheckMediaType(pmt) == S_OK ? S_OK : S_FALSE;
}

STDMETHODIMP CBasePin::EnumMediaTypes(IEnumMediaTypes **ppEnum) {
    if (!ppEnum)
        return E_POINTER;
    *ppEnum = new (std::nothrow) CEnumMediaTypes(this, nullptr);
    return *ppEnum ? S_OK : E_OUTOFMEMORY;
}

STDMETHODIMP CBasePin::QueryInternalConnections(IPin ** /*apPin*/, ULONG *nPin) {
    if (!nPin)
        return E_POINTER;
    return E_NOTIMPL;
}

// ---- Streaming

STDMETHODIMP CBasePin::EndOfStream() {
    return S_OK;
}

STDMETHODIMP CBasePin::NewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double dRate) {
    m_tStart = tStart;
    m_tStop = tStop;
    m_dRate = dRate;
    return S_OK;
}

HRESULT CBasePin::Run(REFERENCE_TIME tStart) {
    m_tStart = tStart;
    m_bRunTimeSet = true;
    return S_OK;
}

// ---- IQualityControl

STDMETHODIMP CBasePin::Notify(IBaseFilter *pSender, Quality q) {
    if (!pSender)
        return E_POINTER;
    if (m_pQSink)
        return m_pQSink->Notify(pSender, q);
    return E_FAIL;
}

STDMETHODIMP CBasePin::SetSink(IQualityControl *piqc) {
    CAutoLock lock(m_pLock);
    m_pQSink = piqc;
    return S_OK;
}

// ---- Overridables

HRESULT CBasePin::SetMediaType(const AM_MEDIA_TYPE *pmt) {
    FreeMediaType(m_mt);
    return CopyMediaType(&m_mt, pmt);
}

HRESULT CBasePin::CheckConnect(IPin *pPin) {
    if (!pPin)
        return E_POINTER;
    PIN_DIRECTION dir;
    HRESULT hr = pPin->QueryDirection(&dir);
    if (FAILED(hr))
        return hr;
    return dir == m_dir ? VFW_E_INVALID_DIRECTION : S_OK;
}

HRESULT CBasePin::BreakConnect() {
    return S_OK;
}

HRESULT CBasePin::CompleteConnect(IPin * /*pReceivePin*/) {
    return S_OK;
}

HRESULT CBasePin::GetMediaType(int iPosition, AM_MEDIA_TYPE * /*pmt*/) {
    return iPosition < 0 ? E_INVALIDARG : VFW_S_NO_MORE_ITEMS;
}
