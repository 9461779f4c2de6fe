// CTestOutputPin: connection, allocator set-up and sample delivery.
#include "CTestOutputPin.h"

#include "CTestSourceFilter.h"

#include <uuids.h>
#include <vfwmsgs.h>

#include <cstring>

namespace {
// Every sample of a test fits one buffer of this size.
const LONG kBufferBytes = 512 * 1024;
} // namespace

// Plays the upstream side of a connection: Connect offers a media type, gets the peer's
// IMemInputPin and gives it an allocator, then Deliver copies test data into samples from that
// allocator and pushes them downstream. SetMediaType has to come before a Connect that brings no
// full type of its own. ReleaseConnection undoes the set-up and serves the destructor, Disconnect
// and a failed Connect alike. The calls take no lock.
CTestOutputPin::CTestOutputPin(CTestSourceFilter *pFilter) : m_pFilter(pFilter), m_mt() {}

CTestOutputPin::~CTestOutputPin() {
    ReleaseConnection();
}

void CTestOutputPin::SetMediaType(const AM_MEDIA_TYPE &mt) {
    m_mt = mt;
    m_mt.pUnk = nullptr;
    // The format block is copied into m_Format and m_mt points at that copy, so the caller may
    // free its own. A null block gives an empty vector.
    m_Format.assign(mt.pbFormat, mt.pbFormat ? mt.pbFormat + mt.cbFormat : mt.pbFormat);
    m_mt.pbFormat = mt.pbFormat ? m_Format.data() : nullptr;
}

// Each pointer is set to null once released, so a second call, or one after a half-finished
// Connect, does no harm.
void CTestOutputPin::ReleaseConnection() {
    if (m_pAllocator) {
        m_pAllocator->Decommit();
        m_pAllocator->Release();
        m_pAllocator = nullptr;
    }
    if (m_pInput) {
        m_pInput->Release();
        m_pInput = nullptr;
    }
    if (m_pConnected) {
        m_pConnected->Release();
        m_pConnected = nullptr;
    }
}

// Makes a GetBuffer call that is waiting for a free buffer return with an error. The next Deliver
// commits the allocator again.
void CTestOutputPin::Decommit() {
    if (m_pAllocator)
        m_pAllocator->Decommit();
}

HRESULT CTestOutputPin::Deliver(const BYTE *pData, LONG cb, const REFERENCE_TIME *pStart,
                                const REFERENCE_TIME *pStop) {
    return DeliverSample(pData, cb, pStart, pStop, nullptr);
}

HRESULT CTestOutputPin::DeliverWithType(const BYTE *pData, LONG cb, REFERENCE_TIME start,
                                        REFERENCE_TIME stop, const AM_MEDIA_TYPE *pType) {
    return DeliverSample(pData, cb, &start, &stop, pType);
}

HRESULT CTestOutputPin::DeliverSample(const BYTE *pData, LONG cb, const REFERENCE_TIME *pStart,
                                      const REFERENCE_TIME *pStop, const AM_MEDIA_TYPE *pType) {
    if (!m_pInput || !m_pAllocator)
        return VFW_E_NOT_CONNECTED;
    if (cb < 0 || cb > kBufferBytes)
        return E_INVALIDARG;
    // A stopping downstream pin decommits the allocator; committing again is
    // harmless when it already is.
    HRESULT hr = m_pAllocator->Commit();
    if (FAILED(hr))
        return hr;
    IMediaSample *pSample = nullptr;
    hr = m_pAllocator->GetBuffer(&pSample, nullptr, nullptr, 0);
    if (FAILED(hr))
        return hr;
    BYTE *pBuffer = nullptr;
    pSample->GetPointer(&pBuffer);
    if (cb > 0)
        std::memcpy(pBuffer, pData, cb);
    pSample->SetActualDataLength(cb);
    if (pStart) {
        REFERENCE_TIME start = *pStart;
        REFERENCE_TIME stop = pStop ? *pStop : *pStart;
        pSample->SetTime(&start, &stop);
    } else {
        pSample->SetTime(nullptr, nullptr);
    }
    if (pType)
        pSample->SetMediaType(const_cast<AM_MEDIA_TYPE *>(pType));
    hr = m_pInput->Receive(pSample);
    if (pType)
        pSample->SetMediaType(nullptr); // the allocator hands the sample out again
    pSample->Release();
    return hr;
}

HRESULT CTestOutputPin::DeliverEndOfStream() {
    return m_pConnected ? m_pConnected->EndOfStream() : VFW_E_NOT_CONNECTED;
}

// IUnknown

STDMETHODIMP CTestOutputPin::QueryInterface(REFIID riid, void **ppv) {
    if (!ppv)
        return E_POINTER;
    *ppv = nullptr;
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IPin)) {
        *ppv = static_cast<IPin *>(this);
        AddRef();
        return S_OK;
    }
    return E_NOINTERFACE;
}

// The pin has no count of its own: a reference on it keeps the whole filter alive.
STDMETHODIMP_(ULONG) CTestOutputPin::AddRef() {
    return m_pFilter->AddRef();
}

STDMETHODIMP_(ULONG) CTestOutputPin::Release() {
    return m_pFilter->Release();
}

// IPin

STDMETHODIMP CTestOutputPin::Connect(IPin *pReceivePin, const AM_MEDIA_TYPE *pmt) {
    if (!pReceivePin)
        return E_POINTER;
    if (m_pConnected)
        return VFW_E_ALREADY_CONNECTED;
    // A null or partial type, one whose major type is GUID_NULL, falls back to the type stored by
    // SetMediaType.
    const AM_MEDIA_TYPE *pOffer = (pmt && !IsEqualGUID(pmt->majortype, GUID_NULL)) ? pmt : &m_mt;
    HRESULT hr = pReceivePin->ReceiveConnection(this, pOffer);
    if (FAILED(hr))
        return hr;
    // Skipped when the offer is m_mt itself, because SetMediaType would then copy m_Format from
    // its own storage.
    if (pOffer != &m_mt)
        SetMediaType(*pOffer);
    m_pConnected = pReceivePin;
    m_pConnected->AddRef();

    hr = pReceivePin->QueryInterface(IID_IMemInputPin, reinterpret_cast<void **>(&m_pInput));
    if (SUCCEEDED(hr))
        hr = CoCreateInstance(CLSID_MemoryAllocator, nullptr, CLSCTX_INPROC_SERVER,
                              IID_IMemAllocator, reinterpret_cast<void **>(&m_pAllocator));
    if (SUCCEEDED(hr)) {
        // Two buffers of 524288 bytes, alignment 1 and no prefix.
        ALLOCATOR_PROPERTIES want = {2, kBufferBytes, 1, 0}, got = {};
        hr = m_pAllocator->SetProperties(&want, &got);
    }
    if (SUCCEEDED(hr))
        hr = m_pInput->NotifyAllocator(m_pAllocator, FALSE);
    if (FAILED(hr)) {
        // The peer accepted in ReceiveConnection, so it must be told to drop the connection before
        // this side forgets it.
        pReceivePin->Disconnect();
        ReleaseConnection();
    }
    return hr;
}

// This pin only starts connections, through Connect, and refuses to be the receiving end.
STDMETHODIMP CTestOutputPin::ReceiveConnection(IPin *, const AM_MEDIA_TYPE *) {
    return E_UNEXPECTED;
}

STDMETHODIMP CTestOutputPin::Disconnect() {
    if (!m_pConnected)
        return S_FALSE;
    // Clears this side only; the other pin needs its own Disconnect.
    ReleaseConnection();
    return S_OK;
}

STDMETHODIMP CTestOutputPin::ConnectedTo(IPin **ppPin) {
    if (!ppPin)
        return E_POINTER;
    *ppPin = m_pConnected;
    if (!m_pConnected)
        return VFW_E_NOT_CONNECTED;
    m_pConnected->AddRef();
    return S_OK;
}

STDMETHODIMP CTestOutputPin::ConnectionMediaType(AM_MEDIA_TYPE *pmt) {
    if (!pmt)
        return E_POINTER;
    if (!m_pConnected) {
        std::memset(pmt, 0, sizeof(*pmt));
        return VFW_E_NOT_CONNECTED;
    }
    *pmt = m_mt;
    // The struct copy above also copied the pointer to m_Format. It is cleared so that the caller
    // never frees memory owned by this pin.
    pmt->pbFormat = nullptr;
    if (m_mt.cbFormat && m_mt.pbFormat) {
        // The caller owns this block and frees it with CoTaskMemFree.
        pmt->pbFormat = static_cast<BYTE *>(CoTaskMemAlloc(m_mt.cbFormat));
        if (!pmt->pbFormat)
            return E_OUTOFMEMORY;
        std::memcpy(pmt->pbFormat, m_mt.pbFormat, m_mt.cbFormat);
    }
    return S_OK;
}

STDMETHODIMP CTestOutputPin::QueryPinInfo(PIN_INFO *pInfo) {
    if (!pInfo)
        return E_POINTER;
    pInfo->pFilter = m_pFilter;
    // The caller receives this reference and has to release pInfo->pFilter.
    m_pFilter->AddRef();
    pInfo->dir = PINDIR_OUTPUT;
    lstrcpynW(pInfo->achName, L"Output", MAX_PIN_NAME);
    return S_OK;
}

STDMETHODIMP CTestOutputPin::QueryDirection(PIN_DIRECTION *pDir) {
    if (!pDir)
        return E_POINTER;
    *pDir = PINDIR_OUTPUT;
    return S_OK;
}

STDMETHODIMP CTestOutputPin::QueryId(LPWSTR *pId) {
    if (!pId)
        return E_POINTER;
    *pId = static_cast<LPWSTR>(CoTaskMemAlloc(sizeof(L"Output")));
    if (!*pId)
        return E_OUTOFMEMORY;
    // The size includes the terminator: 7 characters of 2 bytes, 14 in all. The caller frees the
    // string with CoTaskMemFree.
    std::memcpy(*pId, L"Output", sizeof(L"Output"));
    return S_OK;
}

STDMETHODIMP CTestOutputPin::QueryAccept(const AM_MEDIA_TYPE *pmt) {
    if (!pmt)
        return E_POINTER;
    // Compares the major type alone; subtype and format are ignored.
    return IsEqualGUID(pmt->majortype, m_mt.majortype) ? S_OK : S_FALSE;
}

STDMETHODIMP CTestOutputPin::EnumMediaTypes(IEnumMediaTypes **ppEnum) {
    if (!ppEnum)
        return E_POINTER;
    *ppEnum = nullptr;
    return E_NOTIMPL;
}

STDMETHODIMP CTestOutputPin::QueryInternalConnections(IPin **, ULONG *) {
    return E_NOTIMPL;
}

// End of stream and flush calls travel downstream into input pins, so one arriving at this output
// pin is an error.
STDMETHODIMP CTestOutputPin::EndOfStream() {
    return E_UNEXPECTED;
}

STDMETHODIMP CTestOutputPin::BeginFlush() {
    return E_UNEXPECTED;
}

STDMETHODIMP CTestOutputPin::EndFlush() {
    return E_UNEXPECTED;
}

STDMETHODIMP CTestOutputPin::NewSegment(REFERENCE_TIME, REFERENCE_TIME, double) {
    return S_OK;
}
