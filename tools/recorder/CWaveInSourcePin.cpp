// CWaveInSourcePin: connection and allocator, the streaming thread, the
// time stamps.
#include "CWaveInSourcePin.h"

#include <evcode.h>
#include <uuids.h>

#include <cstring>

#include "CWaveInSource.h"
#include "dsbase/MediaType.h"

namespace {
const REFERENCE_TIME kUnitsPerSecond = 10000000;
// 100 ms buffers, ten of them: a second of room before the driver could run
// dry, and samples short enough for a split to land close to its time.
const DWORD kBuffersPerSecond = 10;
const int kBufferCount = 10;
const long kSamplesInFlight = 4;
} // namespace

CWaveInSourcePin::CWaveInSourcePin(CWaveInSource *pFilter, CCritSec *pLock, UINT waveInId,
                                   const WAVEFORMATEX &format)
    : CBasePin(L"waveIn source pin", pFilter, pLock, nullptr, L"Capture", PINDIR_OUTPUT),
      m_pSource(pFilter), m_WaveInId(waveInId), m_Format(format) {
    m_Format.cbSize = 0;
    DWORD cb = m_Format.nAvgBytesPerSec / kBuffersPerSecond;
    if (m_Format.nBlockAlign > 0)
        cb -= cb % m_Format.nBlockAlign;
    m_cbBuffer = cb > 0 ? cb : m_Format.nBlockAlign;
    QueryPerformanceFrequency(&m_Frequency);
}

CWaveInSourcePin::~CWaveInSourcePin() {
    StopThread();
    BreakConnect();
}

LONGLONG CWaveInSourcePin::DeliveredBytes() const {
    return InterlockedCompareExchange64(const_cast<LONGLONG *>(&m_cbDelivered), 0, 0);
}

REFERENCE_TIME CWaveInSourcePin::TimeLost() const {
    return InterlockedCompareExchange64(const_cast<LONGLONG *>(&m_llLost), 0, 0);
}

REFERENCE_TIME CWaveInSourcePin::BytesToTime(LONGLONG cb) const {
    // Whole blocks, so that 44100 Hz stamps do not drift by rounding.
    const LONGLONG blocks = cb / (m_Format.nBlockAlign ? m_Format.nBlockAlign : 1);
    return blocks * kUnitsPerSecond / (m_Format.nSamplesPerSec ? m_Format.nSamplesPerSec : 1);
}

// --- Connection --------------------------------------------------------------

HRESULT CWaveInSourcePin::GetMediaType(int iPosition, AM_MEDIA_TYPE *pmt) {
    if (!pmt)
        return E_POINTER;
    if (iPosition < 0)
        return E_INVALIDARG;
    if (iPosition > 0)
        return VFW_S_NO_MORE_ITEMS;
    InitMediaType(pmt);
    pmt->pbFormat = static_cast<BYTE *>(CoTaskMemAlloc(sizeof(WAVEFORMATEX)));
    if (!pmt->pbFormat)
        return E_OUTOFMEMORY;
    std::memcpy(pmt->pbFormat, &m_Format, sizeof(WAVEFORMATEX));
    pmt->cbFormat = sizeof(WAVEFORMATEX);
    pmt->majortype = MEDIATYPE_Audio;
    pmt->subtype = MEDIASUBTYPE_PCM;
    pmt->formattype = FORMAT_WaveFormatEx;
    pmt->bFixedSizeSamples = TRUE;
    pmt->lSampleSize = m_Format.nBlockAlign;
    return S_OK;
}

HRESULT CWaveInSourcePin::CheckMediaType(const AM_MEDIA_TYPE *pmt) {
    if (!pmt)
        return E_POINTER;
    // The device is opened in exactly one format.
    if (pmt->majortype != MEDIATYPE_Audio || pmt->subtype != MEDIASUBTYPE_PCM ||
        pmt->formattype != FORMAT_WaveFormatEx || !pmt->pbFormat ||
        pmt->cbFormat < sizeof(PCMWAVEFORMAT) ||
        std::memcmp(pmt->pbFormat, &m_Format, sizeof(PCMWAVEFORMAT)) != 0)
        return S_FALSE;
    return S_OK;
}

HRESULT CWaveInSourcePin::CheckConnect(IPin *pPin) {
    HRESULT hr = pPin->QueryInterface(IID_IMemInputPin, reinterpret_cast<void **>(&m_pInput));
    return FAILED(hr) ? VFW_E_NO_TRANSPORT : S_OK;
}

HRESULT CWaveInSourcePin::CompleteConnect(IPin * /*pReceivePin*/) {
    // The downstream pin's allocator when it offers one, sized for whole
    // capture buffers.
    HRESULT hr = m_pInput->GetAllocator(&m_pAllocator);
    if (FAILED(hr))
        hr = CoCreateInstance(CLSID_MemoryAllocator, nullptr, CLSCTX_INPROC_SERVER,
                              IID_IMemAllocator, reinterpret_cast<void **>(&m_pAllocator));
    if (FAILED(hr)) {
        m_pAllocator = nullptr;
        return hr;
    }
    ALLOCATOR_PROPERTIES want = {kSamplesInFlight, static_cast<long>(m_cbBuffer), 1, 0};
    ALLOCATOR_PROPERTIES got = {};
    hr = m_pAllocator->SetProperties(&want, &got);
    if (SUCCEEDED(hr) && got.cbBuffer < static_cast<long>(m_cbBuffer))
        hr = VFW_E_SIZENOTSET;
    if (SUCCEEDED(hr))
        hr = m_pInput->NotifyAllocator(m_pAllocator, FALSE);
    return hr;
}

HRESULT CWaveInSourcePin::BreakConnect() {
    if (m_pAllocator) {
        m_pAllocator->Decommit();
        m_pAllocator->Release();
        m_pAllocator = nullptr;
    }
    if (m_pInput) {
        m_pInput->Release();
        m_pInput = nullptr;
    }
    return S_OK;
}

STDMETHODIMP CWaveInSourcePin::ReceiveConnection(IPin *, const AM_MEDIA_TYPE *) {
    return E_UNEXPECTED;
}

STDMETHODIMP CWaveInSourcePin::BeginFlush() {
    return E_UNEXPECTED;
}

STDMETHODIMP CWaveInSourcePin::EndFlush() {
    return E_UNEXPECTED;
}

// --- Streaming ---------------------------------------------------------------

HRESULT CWaveInSourcePin::Active() {
    if (!m_pAllocator)
        return VFW_E_NO_ALLOCATOR;
    return m_pAllocator->Commit();
}

HRESULT CWaveInSourcePin::Run(REFERENCE_TIME tStart) {
    HRESULT hr = CBasePin::Run(tStart);
    if (FAILED(hr) || m_hThread)
        return hr;
    // A run after a pause continues the thread already running; a first run
    // opens the device and starts stamping at zero.
    hr = m_Device.Open(m_WaveInId, m_Format, m_cbBuffer, kBufferCount);
    if (FAILED(hr))
        return hr;
    m_cbDelivered = 0;
    m_llLost = 0;
    m_nGaps = 0;
    m_hrStream = S_OK;
    m_hStop = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (!m_hStop) {
        hr = HRESULT_FROM_WIN32(GetLastError());
        m_Device.Close();
        return hr;
    }
    hr = m_Device.Start();
    if (SUCCEEDED(hr)) {
        QueryPerformanceCounter(&m_Started);
        m_hThread = CreateThread(nullptr, 0, &CWaveInSourcePin::ThreadMain, this, 0, nullptr);
        if (!m_hThread)
            hr = HRESULT_FROM_WIN32(GetLastError());
    }
    if (FAILED(hr)) {
        m_Device.Close();
        CloseHandle(m_hStop);
        m_hStop = nullptr;
    }
    return hr;
}

HRESULT CWaveInSourcePin::Inactive() {
    CBasePin::Inactive();
    // The thread first: it may be inside Receive or waiting for a sample,
    // and a decommitted allocator releases it from that wait.
    if (m_pAllocator)
        m_pAllocator->Decommit();
    StopThread();
    return S_OK;
}

void CWaveInSourcePin::StopThread() {
    if (m_hThread) {
        SetEvent(m_hStop);
        WaitForSingleObject(m_hThread, INFINITE);
        CloseHandle(m_hThread);
        m_hThread = nullptr;
    }
    if (m_hStop) {
        CloseHandle(m_hStop);
        m_hStop = nullptr;
    }
    m_Device.Close();
}

DWORD WINAPI CWaveInSourcePin::ThreadMain(void *pParam) {
    static_cast<CWaveInSourcePin *>(pParam)->Stream();
    return 0;
}

void CWaveInSourcePin::Stream() {
    HANDLE handles[2] = {m_hStop, m_Device.DataEvent()};
    for (;;) {
        DWORD wait = WaitForMultipleObjects(2, handles, FALSE, INFINITE);
        if (wait != WAIT_OBJECT_0 + 1)
            return;
        // A late look that finds the whole ring returned may have missed
        // data: the clock tells how much.
        NoteStarvation(kBufferCount);
        const BYTE *pData = nullptr;
        DWORD cb = 0;
        while (m_Device.Peek(&pData, &cb)) {
            if (!Deliver(pData, cb))
                return;
            // A delivery that downstream held (a stalled disk) may have let
            // every other buffer fill: the device then had none to fill and
            // dropped what it captured. Only now, before this buffer goes
            // back, can that be seen.
            NoteStarvation(kBufferCount - 1);
            HRESULT hr = m_Device.Requeue();
            if (FAILED(hr)) {
                m_hrStream = hr;
                m_pSource->NotifyEvent(EC_ERRORABORT, hr, 0);
                return;
            }
            if (WaitForSingleObject(m_hStop, 0) == WAIT_OBJECT_0)
                return;
        }
    }
}

void CWaveInSourcePin::NoteStarvation(int cPending) {
    if (!m_Device.AllReturned())
        return;
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    const REFERENCE_TIME elapsed =
        static_cast<REFERENCE_TIME>(static_cast<double>(now.QuadPart - m_Started.QuadPart) *
                                    kUnitsPerSecond / static_cast<double>(m_Frequency.QuadPart));
    LONGLONG cbPending = 0;
    const BYTE *pData = nullptr;
    DWORD cb = 0;
    if (m_Device.Peek(&pData, &cb))
        cbPending = static_cast<LONGLONG>(cb) * cPending;
    // What the clock says was captured, against what was stamped, what the
    // returned buffers hold and what was already counted as lost.
    const REFERENCE_TIME stamped = BytesToTime(m_cbDelivered + cbPending) + m_llLost;
    const REFERENCE_TIME shortfall = elapsed - stamped;
    if (shortfall > BytesToTime(m_cbBuffer)) {
        InterlockedExchangeAdd64(&m_llLost, shortfall);
        InterlockedIncrement(&m_nGaps);
    }
}

bool CWaveInSourcePin::Deliver(const BYTE *pData, DWORD cb) {
    if (m_cbLimit > 0 && m_cbDelivered + cb > m_cbLimit)
        cb = static_cast<DWORD>(m_cbLimit - m_cbDelivered);
    while (cb > 0) {
        IMediaSample *pSample = nullptr;
        HRESULT hr = m_pAllocator->GetBuffer(&pSample, nullptr, nullptr, 0);
        if (FAILED(hr))
            return false; // decommitted: the filter is stopping
        BYTE *pBuffer = nullptr;
        pSample->GetPointer(&pBuffer);
        DWORD cbPart = cb;
        const long cbSize = pSample->GetSize();
        if (cbSize > 0 && static_cast<DWORD>(cbSize) < cbPart)
            cbPart = static_cast<DWORD>(cbSize) - static_cast<DWORD>(cbSize) % m_Format.nBlockAlign;
        std::memcpy(pBuffer, pData, cbPart);
        pSample->SetActualDataLength(static_cast<long>(cbPart));
        REFERENCE_TIME tStart = BytesToTime(m_cbDelivered) + m_llLost;
        REFERENCE_TIME tStop = BytesToTime(m_cbDelivered + cbPart) + m_llLost;
        pSample->SetTime(&tStart, &tStop);
        pSample->SetSyncPoint(TRUE);
        pSample->SetDiscontinuity(m_cbDelivered == 0 ? TRUE : FALSE);
        hr = m_pInput->Receive(pSample);
        pSample->Release();
        if (hr != S_OK) {
            // S_FALSE: downstream wants no more; a failure ends the recording.
            if (FAILED(hr)) {
                m_hrStream = hr;
                m_pSource->NotifyEvent(EC_ERRORABORT, hr, 0);
            }
            return false;
        }
        InterlockedExchangeAdd64(&m_cbDelivered, cbPart);
        pData += cbPart;
        cb -= cbPart;
    }
    if (m_cbLimit > 0 && m_cbDelivered >= m_cbLimit) {
        if (m_Connected)
            m_Connected->EndOfStream();
        return false;
    }
    return true;
}
