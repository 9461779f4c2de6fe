// CBaseInputPin: IMemInputPin, allocator negotiation and the flushing state.
#include "dsbase/CBaseInputPin.h"

#include "dsbase/MediaType.h"

#include <uuids.h>

#include <string.h>

CBaseInputPin::CBaseInputPin(const WCHAR *pObjectName, CBaseFilter *pFilter, CCritSec *pLock,
                             HRESULT *phr, LPCWSTR pName)
    : CBasePin(pObjectName, pFilter, pLock, phr, pName, PINDIR_INPUT), m_pAllocator(nullptr),
      m_bReadOnly(false), m_bFlushing(false), m_bRunTimeError(false) {
    memset(&m_SampleProps, 0, sizeof(m_SampleProps));
}

CBaseInputPin::~CBaseInputPin() {
    if (m_pAllocator)
        m_pAllocator->Release();
}

HRESULT STDMETHODCALLTYPE CBaseInputPin::NonDelegatingQueryInterface(REFIID riid, void **ppv) {
    if (!ppv)
        return E_POINTER;
    if (IsEqualIID(riid, IID_IMemInputPin))
        return GetInterface(static_cast<IMemInputPin *>(this), ppv);
    return CBasePin::NonDelegatingQueryInterface(riid, ppv);
}

// ---- IMemInputPin

STDMETHODIMP CBaseInputPin::GetAllocator(IMemAllocator **ppAllocator) {
    if (!ppAllocator)
        return E_POINTER;
    *ppAllocator = nullptr;
    CAutoLock lock(m_pLock);
    if (!m_pAllocator) {
        HRESULT hr = CoCreateInstance(CLSID_MemoryAllocator, nullptr, CLSCTX_INPROC_SERVER,
                                      IID_IMemAllocator, reinterpret_cast<void **>(&m_pAllocator));
        if (FAILED(hr)) {
            m_pAllocator = nullptr;
            return hr;
        }
    }
    *ppAllocator = m_pAllocator;
    m_pAllocator->AddRef();
    return S_OK;
}

STDMETHODIMP CBaseInputPin::NotifyAllocator(IMemAllocator *pAllocator, BOOL bReadOnly) {
    if (!pAllocator)
        return E_POINTER;
    CAutoLock lock(m_pLock);
    pAllocator->AddRef();
    if (m_pAllocator)
        m_pAllocator->Release();
    m_pAllocator = pAllocator;
    m_bReadOnly = bReadOnly != FALSE;
    return S_OK;
}

STDMETHODIMP CBaseInputPin::GetAllocatorRequirements(ALLOCATOR_PROPERTIES * /*pProps*/) {
    return E_NOTIMPL;
}

STDMETHODIMP CBaseInputPin::Receive(IMediaSample *pSample) {
    if (!pSample)
        return E_POINTER;
    HRESULT hr = CheckStreaming();
    if (hr != S_OK)
        return hr;

    IMediaSample2 *pSample2 = nullptr;
    if (SUCCEEDED(
            pSample->QueryInterface(IID_IMediaSample2, reinterpret_cast<void **>(&pSample2))) &&
        pSample2) {
        hr = pSample2->GetProperties(sizeof(m_SampleProps),
                                     reinterpret_cast<BYTE *>(&m_SampleProps));
        pSample2->Release();
        if (FAILED(hr))
            return hr;
    } else {
        memset(&m_SampleProps, 0, sizeof(m_SampleProps));
        m_SampleProps.cbData = sizeof(m_SampleProps);
        hr = pSample->GetTime(&m_SampleProps.tStart, &m_SampleProps.tStop);
        if (hr == S_OK)
            m_SampleProps.dwSampleFlags |= AM_SAMPLE_TIMEVALID | AM_SAMPLE_STOPVALID;
        else if (SUCCEEDED(hr))
            m_SampleProps.dwSampleFlags |= AM_SAMPLE_TIMEVALID;
        if (pSample->IsSyncPoint() == S_OK)
            m_SampleProps.dwSampleFlags |= AM_SAMPLE_SPLICEPOINT;
        if (pSample->IsPreroll() == S_OK)
            m_SampleProps.dwSampleFlags |= AM_SAMPLE_PREROLL;
        if (pSample->IsDiscontinuity() == S_OK)
            m_SampleProps.dwSampleFlags |= AM_SAMPLE_DATADISCONTINUITY;
        AM_MEDIA_TYPE *pmt = nullptr;
        if (pSample->GetMediaType(&pmt) == S_OK && pmt) {
            // Only whether the type changed is of interest; the record is the sample's copy.
            m_SampleProps.dwSampleFlags |= AM_SAMPLE_TYPECHANGED;
            HRESULT hrType = CheckMediaType(pmt);
            DeleteMediaType(pmt);
            if (hrType != S_OK)
                return VFW_E_INVALIDMEDIATYPE;
        }
        pSample->GetPointer(&m_SampleProps.pbBuffer);
        m_SampleProps.lActual = pSample->GetActualDataLength();
        m_SampleProps.cbBuffer = pSample->GetSize();
        return S_OK;
    }

    if ((m_SampleProps.dwSampleFlags & AM_SAMPLE_TYPECHANGED) && m_SampleProps.pMediaType &&
        CheckMediaType(m_SampleProps.pMediaType) != S_OK)
        return VFW_E_INVALIDMEDIATYPE;
    return S_OK;
}

STDMETHODIMP CBaseInputPin::ReceiveMultiple(IMediaSample **pSamples, long nSamples,
                                            long *nSamplesProcessed) {
    if (!pSamples || !nSamplesProcessed)
        return E_POINTER;
    *nSamplesProcessed = 0;
    HRESULT hr = S_OK;
    for (long i = 0; i < nSamples; ++i) {
        hr = Receive(pSamples[i]);
        if (hr != S_OK)
            break;
        ++*nSamplesProcessed;
    }
    return hr;
}

STDMETHODIMP CBaseInputPin::ReceiveCanBlock() {
    return S_OK;
}

// ---- Flushing

STDMETHODIMP CBaseInputPin::BeginFlush() {
    CAutoLock lock(m_pLock);
    m_bFlushing = true;
    return S_OK;
}

STDMETHODIMP CBaseInputPin::EndFlush() {
    CAutoLock lock(m_pLock);
    m_bFlushing = false;
    m_bRunTimeError = false;
    return S_OK;
}

// ---- State

HRESULT CBaseInputPin::Active() {
    if (!m_pAllocator)
        return VFW_E_NO_ALLOCATOR;
    return m_pAllocator->Commit();
}

HRESULT CBaseInputPin::Inactive() {
    m_bRunTimeError = false;
    m_bFlushing = false;
    m_bRunTimeSet = false;
    if (!m_pAllocator)
        return VFW_E_NO_ALLOCATOR;
    return m_pAllocator->Decommit();
}

HRESULT CBaseInputPin::BreakConnect() {
    if (m_pAllocator) {
        m_pAllocator->Release();
        m_pAllocator = nullptr;
    }
    return S_OK;
}

HRESULT CBaseInputPin::CheckStreaming() {
    if (!IsConnected())
        return VFW_E_NOT_CONNECTED;
    if (IsStopped())
        return VFW_E_WRONG_STATE;
    if (m_bFlushing)
        return S_FALSE;
    if (m_bRunTimeError)
        return VFW_E_RUNTIME_ERROR;
    return S_OK;
}
