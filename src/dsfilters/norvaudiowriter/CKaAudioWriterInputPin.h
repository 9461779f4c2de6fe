// CKaAudioWriterInputPin: the writer filter's input pin "Input": the media
// type test, and each sample and stream event handed to the output session.
#pragma once

#include <windows.h>
#include <mmreg.h>

#include "dsbase/CCritSec.h"
#include "dsbase/CRenderedInputPin.h"

class CKaAudioWriter;
class CKaOutputSession;

// The filter's only pin. It is a rendered input pin because the filter is the
// end of the stream: the base class tracks end of stream and reports the
// graph's completion. It accepts any audio stream described by a WAVEFORMATEX,
// PCM or compressed, and hands each sample to the output session in one call
// (the session lines the first PCM sample up with time zero and writes it),
// under the session's stream lock, so a slow sink never blocks the filter's
// control methods; the pin's base class uses the filter lock.
class CKaAudioWriterInputPin : public CRenderedInputPin {
public:
    // The last argument only gives the base class somewhere to write its
    // construction result, which the pin does not examine.
    CKaAudioWriterInputPin(CKaAudioWriter *pFilter, CCritSec *pFilterLock,
                           CKaOutputSession *pSession, HRESULT &&hrIgnored = HRESULT(S_OK));
    ~CKaAudioWriterInputPin() override;

    // CBasePin
    HRESULT CheckMediaType(const AM_MEDIA_TYPE *pmt) override;
    HRESULT CompleteConnect(IPin *pReceivePin) override;
    HRESULT BreakConnect() override;

    // IPin
    STDMETHODIMP EndOfStream() override;
    STDMETHODIMP EndFlush() override;
    STDMETHODIMP QueryInternalConnections(IPin **apPin, ULONG *nPin) override;

    // IMemInputPin
    STDMETHODIMP Receive(IMediaSample *pSample) override;
    STDMETHODIMP ReceiveCanBlock() override;

private:
    // VFW_E_INVALIDMEDIATYPE when the sample carries a type other than the
    // connection's. Called with the filter lock held.
    HRESULT CheckSampleType(IMediaSample *pSample);

    CKaOutputSession *const m_pSession; // the filter's; not counted
};
