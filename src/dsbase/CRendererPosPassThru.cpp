// CRendererPosPassThru: the pass-through that reports the latest sample's time.
#include "dsbase/CRendererPosPassThru.h"

CRendererPosPassThru::CRendererPosPassThru(const WCHAR *pName, IUnknown *pUnk, HRESULT *phr,
                                           IPin *pPin)
    : CPosPassThru(pName, pUnk, phr, pPin), m_StartMedia(0), m_EndMedia(0), m_bReset(true) {}

HRESULT CRendererPosPassThru::RegisterMediaTime(IMediaSample *pMediaSample) {
    if (!pMediaSample)
        return E_POINTER;
    REFERENCE_TIME tStart = 0, tStop = 0;
    if (FAILED(pMediaSample->GetTime(&tStart, &tStop)))
        return VFW_E_SAMPLE_TIME_NOT_SET;
    return RegisterMediaTime(tStart, tStop);
}

HRESULT CRendererPosPassThru::RegisterMediaTime(LONGLONG StartTime, LONGLONG EndTime) {
    CAutoLock lock(&m_PositionLock);
    m_StartMedia = StartTime;
    m_EndMedia = EndTime;
    m_bReset = false;
    return S_OK;
}

HRESULT CRendererPosPassThru::EOS() {
    // Ask upstream before taking the position lock: no call leaves this
    // object while it is held.
    LONGLONG llStop = 0;
    HRESULT hr = GetStopPosition(&llStop);
    CAutoLock lock(&m_PositionLock);
    if (SUCCEEDED(hr)) {
        m_StartMedia = llStop;
        m_EndMedia = llStop;
        m_bReset = false;
        return S_OK;
    }
    if (m_bReset)
        return hr;
    m_StartMedia = m_EndMedia;
    return S_OK;
}

HRESULT CRendererPosPassThru::ResetMediaTime() {
    CAutoLock lock(&m_PositionLock);
    m_StartMedia = 0;
    m_EndMedia = 0;
    m_bReset = true;
    return S_OK;
}

HRESULT CRendererPosPassThru::GetMediaTime(LONGLONG *pStartTime, LONGLONG *pEndTime) {
    if (!pStartTime)
        return E_POINTER;
    CAutoLock lock(&m_PositionLock);
    if (m_bReset)
        return S_FALSE;
    *pStartTime = m_StartMedia;
    if (pEndTime)
        *pEndTime = m_EndMedia;
    return S_OK;
}
