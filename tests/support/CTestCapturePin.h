// CTestCapturePin: the output pin of the test capture source: a fixed pool
// of 100 ms buffers filled in real time, and drops when none is free.
#pragma once

#include <windows.h>

#include <mmreg.h>

#include "dsbase/CBasePin.h"

class CTestCaptureSource;

// Two threads, as in a capture driver and its filter. The capture thread
// keeps the device's pace from its own clock: every 100 ms it takes a buffer
// from the pin's own allocator (a fixed pool, never the downstream pin's)
// without waiting, fills it with the sine at that true time and queues it;
// when every buffer is still held downstream, that 100 ms is dropped and
// counted, and the next buffer delivered is marked as a discontinuity. Its
// stamps are the true capture times, so a drop is a jump in them. The
// delivery thread hands the queued buffers to the downstream Receive, which
// may take as long as it likes. The counters are read from any thread.
class CTestCapturePin : public CBasePin {
public:
    CTestCapturePin(CTestCaptureSource *pFilter, CCritSec *pLock, DWORD rate, WORD channels,
                    long cBuffers);
    ~CTestCapturePin() override;

    const WAVEFORMATEX &Format() const { return m_Format; }
    DWORD BufferBytes() const { return m_cbBuffer; }
    // Since the last run: buffers captured (delivered or dropped), delivered
    // downstream, dropped for want of a free buffer, and the samples marked
    // as a discontinuity after a drop.
    LONG Captured() const { return Read(&m_cCaptured); }
    LONG Delivered() const { return Read(&m_cDelivered); }
    LONG Dropped() const { return Read(&m_cDropped); }
    LONG MarkedAfterDrop() const { return Read(&m_cMarked); }
    // What the downstream Receive answered when it ended the delivery, or S_OK.
    HRESULT DeliveryResult() const { return Read(&m_hrDelivery); }

    // CBasePin
    HRESULT CheckMediaType(const AM_MEDIA_TYPE *pmt) override;
    HRESULT GetMediaType(int iPosition, AM_MEDIA_TYPE *pmt) override;
    HRESULT CheckConnect(IPin *pPin) override;
    HRESULT CompleteConnect(IPin *pReceivePin) override;
    HRESULT BreakConnect() override;
    HRESULT Active() override;
    HRESULT Inactive() override;
    HRESULT Run(REFERENCE_TIME tStart) override;

    // IPin: an output pin takes no connection and no flush from upstream.
    STDMETHODIMP ReceiveConnection(IPin *pConnector, const AM_MEDIA_TYPE *pmt) override;
    STDMETHODIMP BeginFlush() override;
    STDMETHODIMP EndFlush() override;

private:
    static LONG Read(const volatile LONG *p) {
        return InterlockedCompareExchange(const_cast<volatile LONG *>(p), 0, 0);
    }
    static DWORD WINAPI CaptureMain(void *pParam);
    static DWORD WINAPI DeliveryMain(void *pParam);
    void Capture();
    void Deliver();
    void Fill(BYTE *pData, LONGLONG firstFrame);
    void StopThreads();

    static const long kMaxBuffers = 16;

    CTestCaptureSource *const m_pSource;
    WAVEFORMATEX m_Format;
    DWORD m_cbBuffer;
    const long m_cBuffers;
    IMemInputPin *m_pInput = nullptr;      // the peer's; add-referenced while connected
    IMemAllocator *m_pAllocator = nullptr; // the pin's own pool; add-referenced
    HANDLE m_hStop = nullptr;              // manual reset: both threads end
    HANDLE m_hQueued = nullptr;            // manual reset: the queue has samples
    HANDLE m_hCapture = nullptr;
    HANDLE m_hDelivery = nullptr;
    // The queue between the two threads; it never holds more samples than
    // the pool has, so a fixed array does.
    CCritSec m_csQueue;
    IMediaSample *m_Queue[kMaxBuffers] = {};
    long m_cQueued = 0;
    long m_FirstQueued = 0;
    volatile LONG m_cCaptured = 0;
    volatile LONG m_cDelivered = 0;
    volatile LONG m_cDropped = 0;
    volatile LONG m_cMarked = 0;
    volatile LONG m_hrDelivery = S_OK;
};
