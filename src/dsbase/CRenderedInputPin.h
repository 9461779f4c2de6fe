// CRenderedInputPin: an input pin of a renderer. Tracks end of stream and sends
// EC_COMPLETE to the graph once the stream has ended while the filter runs.
#pragma once

#include "dsbase/CBaseInputPin.h"

class CRenderedInputPin : public CBaseInputPin {
public:
    CRenderedInputPin(const WCHAR *pObjectName, CBaseFilter *pFilter, CCritSec *pLock, HRESULT *phr,
                      LPCWSTR pName);

    // Marks the end of stream; when running, sends EC_COMPLETE (S_OK, the filter)
    // once. VFW_E_WRONG_STATE when stopped, S_FALSE while flushing, else S_OK.
    STDMETHODIMP EndOfStream() override;
    // Clears the end-of-stream state, then the flushing state.
    STDMETHODIMP EndFlush() override;

    // Clears the end-of-stream state.
    HRESULT Active() override;
    // Sends the pending EC_COMPLETE when the stream ended before Run.
    HRESULT Run(REFERENCE_TIME tStart) override;

protected:
    void DoCompleteHandling();

    bool m_bAtEndOfStream;
    bool m_bCompleteNotified;
};
