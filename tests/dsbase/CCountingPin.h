// CCountingPin: the input pin of the test renderer built on the base layer.
#pragma once

#include "dsbase/CRenderedInputPin.h"

class CCountingRenderer;

// A rendered input pin that accepts audio with a WAVEFORMATEX format block and
// counts what it receives. Knobs let tests make connection completion fail,
// have Receive answer S_FALSE from a chosen sample on, and propose media types.
class CCountingPin : public CRenderedInputPin {
public:
    CCountingPin(CCountingRenderer *pFilter, CCritSec *pLock, HRESULT *phr, LPCWSTR pName);

    HRESULT CheckMediaType(const AM_MEDIA_TYPE *pmt) override;
    HRESULT CompleteConnect(IPin *pReceivePin) override;
    // Proposes m_cProposedTypes audio types (none by default).
    HRESULT GetMediaType(int iPosition, AM_MEDIA_TYPE *pmt) override;

    STDMETHODIMP Receive(IMediaSample *pSample) override;
    STDMETHODIMP EndOfStream() override;

    // The sample properties the base Receive read last.
    const AM_SAMPLE2_PROPERTIES &LastProps() const { return m_SampleProps; }
    bool AtEndOfStream() const { return m_bAtEndOfStream; }

    volatile LONGLONG m_llBytes = 0;
    volatile LONG m_cSamples = 0;
    LONG m_lFalseFrom = -1; // Receive answers S_FALSE from this sample index on
    HRESULT m_hrCompleteConnect = S_OK;
    int m_cProposedTypes = 0;

private:
    CCountingRenderer *const m_pRenderer;
};
