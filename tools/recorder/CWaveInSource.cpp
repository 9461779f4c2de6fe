// CWaveInSource: creation and the live source's state answer.
#include "CWaveInSource.h"

#include <new>

CWaveInSource::CWaveInSource(UINT waveInId, const WAVEFORMATEX &format)
    : CBaseFilter(L"waveIn source", nullptr, &m_csFilter, GUID_NULL),
      m_Pin(this, &m_csFilter, waveInId, format) {}

CWaveInSource::~CWaveInSource() = default;

HRESULT CWaveInSource::Create(UINT waveInId, const WAVEFORMATEX &format, CWaveInSource **ppSource) {
    if (!ppSource)
        return E_POINTER;
    *ppSource = new (std::nothrow) CWaveInSource(waveInId, format);
    // The non-throwing new leaves *ppSource null here, so failure is reported by the HRESULT and
    // not by an exception.
    if (!*ppSource)
        return E_OUTOFMEMORY;
    (*ppSource)->NonDelegatingAddRef();
    return S_OK;
}

STDMETHODIMP CWaveInSource::GetState(DWORD dwMilliSecsTimeout, FILTER_STATE *pState) {
    HRESULT hr = CBaseFilter::GetState(dwMilliSecsTimeout, pState);
    // VFW_S_CANT_CUE is itself a success code: *pState stays valid with it, and a failure of the
    // base class passes through unchanged.
    if (SUCCEEDED(hr) && *pState == State_Paused)
        return VFW_S_CANT_CUE;
    return hr;
}
