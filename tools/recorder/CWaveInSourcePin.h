// CWaveInSourcePin: the output pin of the recorder's own capture source,
// pushing what a waveIn device records downstream as time-stamped samples.
#pragma once

#include <windows.h>

#include <mmreg.h>

#include "CWaveInDevice.h"
#include "dsbase/CBasePin.h"

class CWaveInSource;

// An output pin with a thread of its own (the streaming thread): it opens
// the device when the filter runs, waits for each filled buffer, copies it
// into a sample of the connection's allocator and hands it to the
// downstream pin's Receive.
//
// Time stamps count the bytes delivered, so consecutive samples meet
// exactly. When the thread finds every buffer returned (the driver may
// have had nowhere to put data), the clock is asked how much audio time has
// really passed; a shortfall of more than a buffer is recorded as a gap and
// the stamps jump by it, so that what a stamp says stays true.
//
// With a byte limit set, the sample that reaches it is cut there, the end
// of the stream follows, and the pin delivers nothing more until the
// filter stops.
class CWaveInSourcePin : public CBasePin {
public:
    CWaveInSourcePin(CWaveInSource *pFilter, CCritSec *pLock, UINT waveInId,
                     const WAVEFORMATEX &format);
    ~CWaveInSourcePin() override;

    // 0: no limit. Set while stopped.
    void SetByteLimit(LONGLONG cbLimit) { m_cbLimit = cbLimit; }
    // Bytes delivered since the last start; read from any thread.
    LONGLONG DeliveredBytes() const;
    // Number of gaps the stamps show, and the time lost in them.
    LONG Gaps() const { return InterlockedCompareExchange(const_cast<LONG *>(&m_nGaps), 0, 0); }
    REFERENCE_TIME TimeLost() const;
    const WAVEFORMATEX &Format() const { return m_Format; }
    // The failure that ended the streaming thread, or S_OK.
    HRESULT StreamResult() const { return m_hrStream; }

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
    static DWORD WINAPI ThreadMain(void *pParam);
    void Stream();
    // With every buffer returned (the device has none to fill), counts what
    // the clock says was captured beyond the stamps, the cPending returned
    // buffers not yet delivered and the time already counted lost, as a gap.
    void NoteStarvation(int cPending);
    // Copies one buffer downstream; false when delivery has to end.
    bool Deliver(const BYTE *pData, DWORD cb);
    void StopThread();
    REFERENCE_TIME BytesToTime(LONGLONG cb) const;

    CWaveInSource *const m_pSource;
    const UINT m_WaveInId;
    WAVEFORMATEX m_Format;
    DWORD m_cbBuffer;
    CWaveInDevice m_Device;
    IMemInputPin *m_pInput = nullptr;      // the peer's; add-referenced while connected
    IMemAllocator *m_pAllocator = nullptr; // the connection's; add-referenced
    HANDLE m_hThread = nullptr;
    HANDLE m_hStop = nullptr;
    LONGLONG m_cbLimit = 0;
    // Written by the streaming thread, read by others through the
    // interlocked accessors.
    volatile LONGLONG m_cbDelivered = 0;
    volatile LONGLONG m_llLost = 0; // REFERENCE_TIME
    volatile LONG m_nGaps = 0;
    HRESULT m_hrStream = S_OK;
    LARGE_INTEGER m_Frequency = {};
    LARGE_INTEGER m_Started = {};
};
