// CTestCapturePin: connection and the fixed pool, the capture thread's
// real-time pace and its drops, the delivery thread.
#include "CTestCapturePin.h"

#include <evcode.h>
#include <uuids.h>

#include <cmath>
#include <cstring>
#include <initializer_list>

#include "CTestCaptureSource.h"
#include "dsbase/MediaType.h"

namespace {
// Plays a capture device on an output pin: connecting sets up a buffer pool, Active commits it and
// Run starts two threads. The capture thread takes a free buffer, fills it and queues it; the
// delivery thread passes it to the peer's Receive and then releases it. Buffers the peer keeps are
// missing from the pool, so a slow peer shows up as drops at capture. Stopping signals one event,
// joins both threads and then empties the queue.
const REFERENCE_TIME kBufferTime = 1000000; // 100 ms in 100 ns units
const DWORD kBuffersPerSecond = 10;
const double kTwoPi = 6.283185307179586;
} // namespace

CTestCapturePin::CTestCapturePin(CTestCaptureSource *pFilter, CCritSec *pLock, DWORD rate,
                                 WORD channels, long cBuffers)
    : CBasePin(L"test capture pin", pFilter, pLock, nullptr, L"Capture", PINDIR_OUTPUT),
      m_pSource(pFilter), m_Format(), m_cbBuffer(0),
      m_cBuffers(cBuffers < 1 ? 1 : (cBuffers > kMaxBuffers ? kMaxBuffers : cBuffers)) {
    m_Format.wFormatTag = WAVE_FORMAT_PCM;
    m_Format.nChannels = channels;
    m_Format.nSamplesPerSec = rate;
    m_Format.wBitsPerSample = 16;
    m_Format.nBlockAlign = static_cast<WORD>(channels * 2);
    m_Format.nAvgBytesPerSec = rate * m_Format.nBlockAlign;
    // At 44100 Hz stereo a block is 4 bytes, so a buffer is 4410 frames or 17640 bytes.
    m_cbBuffer = rate / kBuffersPerSecond * m_Format.nBlockAlign;
}

CTestCapturePin::~CTestCapturePin() {
    // The threads end first, since they use the allocator and the peer's input interface that
    // BreakConnect releases.
    StopThreads();
    BreakConnect();
}

// --- Connection --------------------------------------------------------------

HRESULT CTestCapturePin::GetMediaType(int iPosition, AM_MEDIA_TYPE *pmt) {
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

HRESULT CTestCapturePin::CheckMediaType(const AM_MEDIA_TYPE *pmt) {
    if (!pmt)
        return E_POINTER;
    // The comparison stops at PCMWAVEFORMAT, so a format block without the trailing cbSize field
    // is accepted too.
    if (pmt->majortype != MEDIATYPE_Audio || pmt->subtype != MEDIASUBTYPE_PCM ||
        pmt->formattype != FORMAT_WaveFormatEx || !pmt->pbFormat ||
        pmt->cbFormat < sizeof(PCMWAVEFORMAT) ||
        std::memcmp(pmt->pbFormat, &m_Format, sizeof(PCMWAVEFORMAT)) != 0)
        return S_FALSE;
    return S_OK;
}

HRESULT CTestCapturePin::CheckConnect(IPin *pPin) {
    // The reference gained here lasts for the connection; BreakConnect gives it back.
    HRESULT hr = pPin->QueryInterface(IID_IMemInputPin, reinterpret_cast<void **>(&m_pInput));
    return FAILED(hr) ? VFW_E_NO_TRANSPORT : S_OK;
}

HRESULT CTestCapturePin::CompleteConnect(IPin * /*pReceivePin*/) {
    // A pool of the pin's own, whatever downstream offers: a device's buffers
    // are the device's.
    HRESULT hr = CoCreateInstance(CLSID_MemoryAllocator, nullptr, CLSCTX_INPROC_SERVER,
                                  IID_IMemAllocator, reinterpret_cast<void **>(&m_pAllocator));
    if (FAILED(hr)) {
        m_pAllocator = nullptr;
        return hr;
    }
    ALLOCATOR_PROPERTIES want = {m_cBuffers, static_cast<long>(m_cbBuffer), 1, 0};
    ALLOCATOR_PROPERTIES got = {};
    hr = m_pAllocator->SetProperties(&want, &got);
    // Fill writes m_cbBuffer bytes without looking at the sample's size, so smaller buffers than
    // asked for must fail the connection.
    if (SUCCEEDED(hr) && (got.cBuffers != m_cBuffers || got.cbBuffer < want.cbBuffer))
        hr = VFW_E_SIZENOTSET;
    if (SUCCEEDED(hr))
        hr = m_pInput->NotifyAllocator(m_pAllocator, FALSE);
    return hr;
}

HRESULT CTestCapturePin::BreakConnect() {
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

STDMETHODIMP CTestCapturePin::ReceiveConnection(IPin *, const AM_MEDIA_TYPE *) {
    return E_UNEXPECTED;
}

STDMETHODIMP CTestCapturePin::BeginFlush() {
    return E_UNEXPECTED;
}

STDMETHODIMP CTestCapturePin::EndFlush() {
    return E_UNEXPECTED;
}

// --- Running -----------------------------------------------------------------

HRESULT CTestCapturePin::Active() {
    if (!m_pAllocator)
        return VFW_E_NO_ALLOCATOR;
    // GetBuffer fails on an uncommitted pool, and the capture thread ends on such a failure, so
    // this has to come before Run.
    return m_pAllocator->Commit();
}

HRESULT CTestCapturePin::Run(REFERENCE_TIME tStart) {
    HRESULT hr = CBasePin::Run(tStart);
    // An existing capture thread means the pin already runs; its counters and threads are left
    // alone.
    if (FAILED(hr) || m_hCapture)
        return hr;
    // The counters are reset before the threads exist, so no count of the new run is lost.
    InterlockedExchange(&m_cCaptured, 0);
    InterlockedExchange(&m_cDelivered, 0);
    InterlockedExchange(&m_cDropped, 0);
    InterlockedExchange(&m_cMarked, 0);
    InterlockedExchange(&m_hrDelivery, S_OK);
    m_hStop = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    m_hQueued = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (m_hStop && m_hQueued) {
        m_hDelivery = CreateThread(nullptr, 0, DeliveryMain, this, 0, nullptr);
        m_hCapture = CreateThread(nullptr, 0, CaptureMain, this, 0, nullptr);
    }
    if (!m_hStop || !m_hQueued || !m_hDelivery || !m_hCapture) {
        hr = HRESULT_FROM_WIN32(GetLastError());
        // Also cleans up a partial start: whichever handles exist are signalled, joined and
        // closed.
        StopThreads();
    }
    return hr;
}

HRESULT CTestCapturePin::Inactive() {
    CBasePin::Inactive();
    // The threads are joined before the decommit, so neither is still using the pool when it goes.
    StopThreads();
    if (m_pAllocator)
        m_pAllocator->Decommit();
    return S_OK;
}

void CTestCapturePin::StopThreads() {
    if (m_hStop)
        SetEvent(m_hStop);
    // The delivery thread may be inside a Receive that waits for the disk;
    // Stop waits with it.
    for (HANDLE *ph : {&m_hCapture, &m_hDelivery}) {
        if (*ph) {
            WaitForSingleObject(*ph, INFINITE);
            CloseHandle(*ph);
            *ph = nullptr;
        }
    }
    CAutoLock lock(&m_csQueue);
    // Samples that were queued but not delivered still carry a reference, and releasing it returns
    // their buffers to the pool.
    for (; m_cQueued > 0; --m_cQueued) {
        m_Queue[m_FirstQueued]->Release();
        m_FirstQueued = (m_FirstQueued + 1) % kMaxBuffers;
    }
    m_FirstQueued = 0;
    // The events are closed last, because the threads wait on them until they are joined.
    for (HANDLE *ph : {&m_hStop, &m_hQueued}) {
        if (*ph) {
            CloseHandle(*ph);
            *ph = nullptr;
        }
    }
}

DWORD WINAPI CTestCapturePin::CaptureMain(void *pParam) {
    static_cast<CTestCapturePin *>(pParam)->Capture();
    return 0;
}

DWORD WINAPI CTestCapturePin::DeliveryMain(void *pParam) {
    static_cast<CTestCapturePin *>(pParam)->Deliver();
    return 0;
}

void CTestCapturePin::Fill(BYTE *pData, LONGLONG firstFrame) {
    const DWORD frames = m_cbBuffer / m_Format.nBlockAlign;
    SHORT *pOut = reinterpret_cast<SHORT *>(pData);
    for (DWORD i = 0; i < frames; ++i) {
        const LONGLONG frame = firstFrame + i;
        // The phase depends on the frame number alone, so after a drop the tone resumes where its
        // true time puts it. Reducing the frame by the rate changes nothing, as 440 whole cycles
        // fit in one second: at 48000 Hz, frame 48001 has the phase of frame 1.
        const double phase = kTwoPi * 440.0 * static_cast<double>(frame % m_Format.nSamplesPerSec) /
                             static_cast<double>(m_Format.nSamplesPerSec);
        const SHORT value = static_cast<SHORT>(std::lround(16384.0 * std::sin(phase)));
        for (WORD c = 0; c < m_Format.nChannels; ++c)
            *pOut++ = value;
    }
}

void CTestCapturePin::Capture() {
    LARGE_INTEGER frequency, started;
    QueryPerformanceFrequency(&frequency);
    QueryPerformanceCounter(&started);
    const LONGLONG framesPerBuffer = m_cbBuffer / m_Format.nBlockAlign;
    bool dropped = false;
    for (LONGLONG tick = 1;; ++tick) {
        // The device has filled buffer tick-1 at tick x 100 ms of its clock;
        // waiting for that moment is the device's pace, not a handshake.
        LARGE_INTEGER now;
        QueryPerformanceCounter(&now);
        // Time is measured from the start, not from the last pass, so lateness does not add up: if
        // tick 3 is finished at 350 ms, tick 4 waits just 50 ms.
        const LONGLONG elapsedMs = (now.QuadPart - started.QuadPart) * 1000 / frequency.QuadPart;
        const LONGLONG dueMs = tick * 100;
        if (dueMs > elapsedMs &&
            WaitForSingleObject(m_hStop, static_cast<DWORD>(dueMs - elapsedMs)) == WAIT_OBJECT_0)
            return;
        // A late tick skips the wait above, so the stop event is polled here as well.
        if (WaitForSingleObject(m_hStop, 0) == WAIT_OBJECT_0)
            return;
        const LONGLONG index = tick - 1;
        InterlockedIncrement(&m_cCaptured);
        IMediaSample *pSample = nullptr;
        // AM_GBF_NOWAIT makes an empty pool answer VFW_E_TIMEOUT at once; a blocking call would
        // hold up the device's clock.
        HRESULT hr = m_pAllocator->GetBuffer(&pSample, nullptr, nullptr, AM_GBF_NOWAIT);
        if (hr == VFW_E_TIMEOUT) {
            // Every buffer is still downstream: the device has nowhere to
            // put this 100 ms.
            InterlockedIncrement(&m_cDropped);
            dropped = true;
            continue;
        }
        if (FAILED(hr))
            return; // decommitted: the filter stops
        BYTE *pData = nullptr;
        pSample->GetPointer(&pData);
        Fill(pData, index * framesPerBuffer);
        pSample->SetActualDataLength(static_cast<long>(m_cbBuffer));
        // The index counts dropped ticks too. If index 4 is dropped, the sample before it stops at
        // 4000000 and the next one starts at 5000000.
        REFERENCE_TIME tStart = index * kBufferTime;
        REFERENCE_TIME tStop = tStart + kBufferTime;
        pSample->SetTime(&tStart, &tStop);
        pSample->SetSyncPoint(TRUE);
        pSample->SetDiscontinuity(index == 0 || dropped ? TRUE : FALSE);
        // Several drops in a row add one here, as the flag is cleared by the first buffer that
        // gets through.
        if (dropped)
            InterlockedIncrement(&m_cMarked);
        dropped = false;
        CAutoLock lock(&m_csQueue);
        // The queue takes over the reference from GetBuffer. The slot wraps: first 14 with 3
        // queued writes slot 1.
        m_Queue[(m_FirstQueued + m_cQueued) % kMaxBuffers] = pSample;
        ++m_cQueued;
        // Set under the queue lock, so it cannot fall between Deliver's empty check and its
        // ResetEvent and be wiped out.
        SetEvent(m_hQueued);
    }
}

void CTestCapturePin::Deliver() {
    HANDLE handles[2] = {m_hStop, m_hQueued};
    for (;;) {
        // When both events are set the lower index is reported, so a stop wins over samples still
        // queued.
        if (WaitForMultipleObjects(2, handles, FALSE, INFINITE) != WAIT_OBJECT_0 + 1)
            return;
        IMediaSample *pSample = nullptr;
        {
            CAutoLock lock(&m_csQueue);
            if (m_cQueued == 0) {
                ResetEvent(m_hQueued);
                continue;
            }
            pSample = m_Queue[m_FirstQueued];
            m_FirstQueued = (m_FirstQueued + 1) % kMaxBuffers;
            --m_cQueued;
        }
        // Called outside the queue lock, so a slow Receive does not keep the capture thread from
        // queueing.
        const HRESULT hr = m_pInput->Receive(pSample);
        pSample->Release();
        if (hr != S_OK) {
            // S_FALSE: downstream wants no more; a failure ends the capture.
            InterlockedExchange(&m_hrDelivery, hr);
            if (FAILED(hr))
                m_pSource->NotifyEvent(EC_ERRORABORT, hr, 0);
            // Capture carries on after this: samples stay queued until StopThreads, and once the
            // pool is used up further ticks count as drops.
            return;
        }
        InterlockedIncrement(&m_cDelivered);
    }
}
