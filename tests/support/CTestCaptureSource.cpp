// CTestCaptureSource: creation and the live source's state answer.
#include "CTestCaptureSource.h"

#include <new>

// Wraps the capture pin in a filter, with one lock shared by both. Create returns an instance that
// already holds the caller's reference, or null when memory runs out. GetState turns a successful
// paused answer into VFW_S_CANT_CUE, so a graph does not wait for data while paused.
CTestCaptureSource::CTestCaptureSource(DWORD rate, WORD channels, long cBuffers)
    : CBaseFilter(L"test capture source", nullptr, &m_csFilter, GUID_NULL),
      m_Pin(this, &m_csFilter, rate, channels, cBuffers) {}

CTestCaptureSource::~CTestCaptureSource() = default;

CTestCaptureSource *CTestCaptureSource::Create(DWORD rate, WORD channels, long cBuffers) {
    CTestCaptureSource *pSource = new (std::nothrow) CTestCaptureSource(rate, channels, cBuffers);
    if (pSource)
        pSource->NonDelegatingAddRef();
    return pSource;
}

STDMETHODIMP CTestCaptureSource::GetState(DWORD dwMilliSecsTimeout, FILTER_STATE *pState) {
    HRESULT hr = CBaseFilter::GetState(dwMilliSecsTimeout, pState);
    if (SUCCEEDED(hr) && *pState == State_Paused)
        return VFW_S_CANT_CUE;
    return hr;
}
