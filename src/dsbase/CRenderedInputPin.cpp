// CRenderedInputPin: end-of-stream tracking and the renderer's EC_COMPLETE.
#include "dsbase/CRenderedInputPin.h"

#include <evcode.h>

CRenderedInputPin::CRenderedInputPin(const WCHAR *pObjectName, CBaseFilter *pFilter,
                                     CCritSec *pLock, HRESULT *phr, LPCWSTR pName)
    : CBaseInputPin(pObjectName, pFilter, pLock, phr, pName), m_bAtEndOfStream(false),
      m_bCompleteNotified(false) {}

STDMETHODIMP CRenderedInputPin::EndOfStream() {
    CAutoLock lock(m_pLock);
    HRESULT hr = CheckStreaming();
    if (hr == S_OK) {
        m_bAtEndOfStream = true;
        FILTER_STATE fs = State_Stopped;
        m_pFilter->GetState(0, &fs);
        // While paused the completion waits for Run.
        if (fs == State_Running)
            DoCompleteHandling();
    }
    return hr;
}

STDMETHODIMP CRenderedInputPin::EndFlush() {
    {
        CAutoLock lock(m_pLock);
        m_bAtEndOfStream = false;
        m_bCompleteNotified = false;
    }
    return CBaseInputPin::EndFlush();
}

HRESULT CRenderedInputPin::Active() {
    m_bAtEndOfStream = false;
    m_bCompleteNotified = false;
    return CBaseInputPin::Active();
}

HRESULT CRenderedInputPin::Run(REFERENCE_TIME tStart) {
    HRESULT hr = CBaseInputPin::Run(tStart);
    if (m_bAtEndOfStream)
        DoCompleteHandling();
    return hr;
}

void CRenderedInputPin::DoCompleteHandling() {
    if (m_bCompleteNotified)
        return;
    m_bCompleteNotified = true;
    m_pFilter->NotifyEvent(EC_COMPLETE, S_OK,
                           reinterpret_cast<LONG_PTR>(static_cast<IBaseFilter *>(m_pFilter)));
}
