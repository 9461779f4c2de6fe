// CKaAudioWriterInputPin: the writer filter's input pin "Input" and its
// sample path (first-sample alignment, opening the output, writing).
#pragma once

#include <windows.h>
#include <mmreg.h>

#include "common/fileio/CDSFSimpleBuffer.h"
#include "dsbase/CCritSec.h"
#include "dsbase/CRenderedInputPin.h"

class CKaAudioWriter;

// The filter's only pin. It is a rendered input pin because the filter is the
// end of the stream: the base class tracks end of stream and reports the
// graph's completion. It accepts any audio stream described by a WAVEFORMATEX,
// PCM or compressed, lines the first PCM sample up with stream time zero and
// hands every sample's bytes to the filter, which writes them in its current
// output format. The sample path
// holds only the filter's receive lock, so a slow sink never blocks the
// filter's control methods; the pin's base class uses the filter lock.
class CKaAudioWriterInputPin : public CRenderedInputPin {
public:
    // The last argument only gives the base class somewhere to write its
    // construction result, which the pin does not examine.
    CKaAudioWriterInputPin(CKaAudioWriter *pFilter, CCritSec *pFilterLock, CCritSec *pReceiveLock,
                           HRESULT &&hrIgnored = HRESULT(S_OK));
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
    // Lines the first sample up with time zero: trims the part of a PCM start
    // before zero (pData/cbData), or asks for cbSilence zero bytes in front of
    // a late PCM start. format is the connection's.
    HRESULT AlignFirstSample(const WAVEFORMAT &format, REFERENCE_TIME tStart, REFERENCE_TIME tStop,
                             const BYTE *&pData, ULONG &cbData, ULONG &cbSilence);
    // A sample's length in milliseconds, for the graph's events.
    static LONG SampleMilliseconds(const WAVEFORMAT &format, bool bTimed, REFERENCE_TIME tStart,
                                   REFERENCE_TIME tStop, long cbSample);
    // Writes cbSilence zero bytes in pieces of whole frames of nBlockAlign.
    HRESULT WriteSilence(ULONG cbSilence, WORD nBlockAlign);
    // VFW_E_INVALIDMEDIATYPE when the sample carries a type other than the
    // connection's. Called with the filter lock held.
    HRESULT CheckSampleType(IMediaSample *pSample);

    CKaAudioWriter *const m_pAudioWriter; // the owning filter; not counted
    CCritSec *const m_pReceiveLock;       // the filter's receive lock
    bool m_bFirstSample;                  // alignment still to be applied
    CDSFSimpleBuffer m_Scratch;           // zeros for silence; used under the receive lock
};
