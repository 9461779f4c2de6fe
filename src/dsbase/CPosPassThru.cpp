// CPosPassThru: IMediaSeeking and IMediaPosition forwarded to the upstream pin.
#include "dsbase/CPosPassThru.h"

#include <uuids.h>

namespace {

// Answers seek and position calls by passing them to the pin connected to m_pPin. A forwarded call
// fetches the peer's interface through GetPeerSeeking or GetPeerPosition, uses it and releases it,
// so no peer reference is kept between calls and a reconnection needs no update here. The current
// position is the exception: GetCurrentPosition, GetPositions and get_CurrentPosition also consult
// the virtual GetMediaTime, where a derived class can supply the value. The IDispatch methods
// answer locally. The constant is the number of 100 ns media-time units in one second.
const double kUnitsPerSecond = 10000000.0;

// Calls f on an add-referenced peer interface and releases it afterwards.
template <class I, class F> HRESULT Forward(HRESULT hrGet, I *pPeer, F f) {
    if (FAILED(hrGet))
        return hrGet;
    HRESULT hr = f(pPeer);
    pPeer->Release();
    return hr;
}

} // namespace

// Serves as the tail of a method: it returns from the enclosing function, so code placed after it
// would not run. The argument is a whole call expression that is pasted behind p-> in the lambda,
// and the by-reference capture lets it use the method's own parameters.
#define FORWARD_SEEKING(call)                                                                      \
    do {                                                                                           \
        IMediaSeeking *pMS = nullptr;                                                              \
        HRESULT hrGet = GetPeerSeeking(&pMS);                                                      \
        return Forward(hrGet, pMS, [&](IMediaSeeking *p) { return p->call; });                     \
    } while (0)

// Same pattern for IMediaPosition. The two interfaces are fetched separately, so a peer may serve
// one set of calls and answer E_NOTIMPL to the other.
#define FORWARD_POSITION(call)                                                                     \
    do {                                                                                           \
        IMediaPosition *pMP = nullptr;                                                             \
        HRESULT hrGet = GetPeerPosition(&pMP);                                                     \
        return Forward(hrGet, pMP, [&](IMediaPosition *p) { return p->call; });                    \
    } while (0)

CPosPassThru::CPosPassThru(const WCHAR *pName, IUnknown *pUnk, HRESULT *phr, IPin *pPin)
    : CUnknown(pName, pUnk), m_pPin(pPin) {
    if (!pPin && phr)
        *phr = E_POINTER;
}

HRESULT STDMETHODCALLTYPE CPosPassThru::NonDelegatingQueryInterface(REFIID riid, void **ppv) {
    if (!ppv)
        return E_POINTER;
    if (IsEqualIID(riid, IID_IMediaSeeking))
        return GetInterface(static_cast<IMediaSeeking *>(this), ppv);
    if (IsEqualIID(riid, IID_IMediaPosition) || IsEqualIID(riid, IID_IDispatch))
        return GetInterface(static_cast<IMediaPosition *>(this), ppv);
    return CUnknown::NonDelegatingQueryInterface(riid, ppv);
}

// ---- Peer access

HRESULT CPosPassThru::GetPeerSeeking(IMediaSeeking **ppMS) {
    if (!ppMS)
        return E_POINTER;
    *ppMS = nullptr;
    IPin *pPeer = nullptr;
    if (!m_pPin || FAILED(m_pPin->ConnectedTo(&pPeer)) || !pPeer)
        return VFW_E_NOT_CONNECTED;
    HRESULT hr = pPeer->QueryInterface(IID_IMediaSeeking, reinterpret_cast<void **>(ppMS));
    pPeer->Release();
    if (FAILED(hr) || !*ppMS) {
        *ppMS = nullptr;
        return E_NOTIMPL;
    }
    return S_OK;
}

HRESULT CPosPassThru::GetPeerPosition(IMediaPosition **ppMP) {
    if (!ppMP)
        return E_POINTER;
    *ppMP = nullptr;
    IPin *pPeer = nullptr;
    if (!m_pPin || FAILED(m_pPin->ConnectedTo(&pPeer)) || !pPeer)
        return VFW_E_NOT_CONNECTED;
    HRESULT hr = pPeer->QueryInterface(IID_IMediaPosition, reinterpret_cast<void **>(ppMP));
    pPeer->Release();
    if (FAILED(hr) || !*ppMP) {
        *ppMP = nullptr;
        return E_NOTIMPL;
    }
    return S_OK;
}

HRESULT CPosPassThru::GetMediaTime(LONGLONG * /*pStartTime*/, LONGLONG * /*pEndTime*/) {
    return S_FALSE;
}

// ---- IMediaSeeking

STDMETHODIMP CPosPassThru::GetCapabilities(DWORD *pCapabilities) {
    if (!pCapabilities)
        return E_POINTER;
    FORWARD_SEEKING(GetCapabilities(pCapabilities));
}

STDMETHODIMP CPosPassThru::CheckCapabilities(DWORD *pCapabilities) {
    if (!pCapabilities)
        return E_POINTER;
    FORWARD_SEEKING(CheckCapabilities(pCapabilities));
}

STDMETHODIMP CPosPassThru::IsFormatSupported(const GUID *pFormat) {
    if (!pFormat)
        return E_POINTER;
    FORWARD_SEEKING(IsFormatSupported(pFormat));
}

STDMETHODIMP CPosPassThru::QueryPreferredFormat(GUID *pFormat) {
    if (!pFormat)
        return E_POINTER;
    FORWARD_SEEKING(QueryPreferredFormat(pFormat));
}

STDMETHODIMP CPosPassThru::GetTimeFormat(GUID *pFormat) {
    if (!pFormat)
        return E_POINTER;
    FORWARD_SEEKING(GetTimeFormat(pFormat));
}

STDMETHODIMP CPosPassThru::IsUsingTimeFormat(const GUID *pFormat) {
    if (!pFormat)
        return E_POINTER;
    FORWARD_SEEKING(IsUsingTimeFormat(pFormat));
}

STDMETHODIMP CPosPassThru::SetTimeFormat(const GUID *pFormat) {
    if (!pFormat)
        return E_POINTER;
    FORWARD_SEEKING(SetTimeFormat(pFormat));
}

STDMETHODIMP CPosPassThru::GetDuration(LONGLONG *pDuration) {
    if (!pDuration)
        return E_POINTER;
    FORWARD_SEEKING(GetDuration(pDuration));
}

STDMETHODIMP CPosPassThru::GetStopPosition(LONGLONG *pStop) {
    if (!pStop)
        return E_POINTER;
    FORWARD_SEEKING(GetStopPosition(pStop));
}

STDMETHODIMP CPosPassThru::GetCurrentPosition(LONGLONG *pCurrent) {
    if (!pCurrent)
        return E_POINTER;
    // The recorded time is media time; a peer working in another format
    // converts it.
    LONGLONG llStart = 0;
    if (GetMediaTime(&llStart, nullptr) == S_OK) {
        IMediaSeeking *pMS = nullptr;
        if (SUCCEEDED(GetPeerSeeking(&pMS))) {
            HRESULT hr = S_OK;
            if (pMS->IsUsingTimeFormat(&TIME_FORMAT_MEDIA_TIME) == S_FALSE)
                hr = pMS->ConvertTimeFormat(pCurrent, nullptr, llStart, &TIME_FORMAT_MEDIA_TIME);
            else
                *pCurrent = llStart;
            pMS->Release();
            return hr;
        }
        *pCurrent = llStart;
        return S_OK;
    }
    FORWARD_SEEKING(GetCurrentPosition(pCurrent));
}

STDMETHODIMP CPosPassThru::ConvertTimeFormat(LONGLONG *pTarget, const GUID *pTargetFormat,
                                             LONGLONG Source, const GUID *pSourceFormat) {
    if (!pTarget)
        return E_POINTER;
    FORWARD_SEEKING(ConvertTimeFormat(pTarget, pTargetFormat, Source, pSourceFormat));
}

STDMETHODIMP CPosPassThru::SetPositions(LONGLONG *pCurrent, DWORD dwCurrentFlags, LONGLONG *pStop,
                                        DWORD dwStopFlags) {
    FORWARD_SEEKING(SetPositions(pCurrent, dwCurrentFlags, pStop, dwStopFlags));
}

STDMETHODIMP CPosPassThru::GetPositions(LONGLONG *pCurrent, LONGLONG *pStop) {
    if (!pCurrent || !pStop)
        return E_POINTER;
    IMediaSeeking *pMS = nullptr;
    HRESULT hr = GetPeerSeeking(&pMS);
    if (FAILED(hr))
        return hr;
    hr = pMS->GetPositions(pCurrent, pStop);
    pMS->Release();
    LONGLONG llStart = 0;
    if (SUCCEEDED(hr) && GetMediaTime(&llStart, nullptr) == S_OK) {
        LONGLONG llCurrent = 0;
        if (GetCurrentPosition(&llCurrent) == S_OK)
            *pCurrent = llCurrent;
    }
    return hr;
}

STDMETHODIMP CPosPassThru::GetAvailable(LONGLONG *pEarliest, LONGLONG *pLatest) {
    FORWARD_SEEKING(GetAvailable(pEarliest, pLatest));
}

STDMETHODIMP CPosPassThru::SetRate(double dRate) {
    FORWARD_SEEKING(SetRate(dRate));
}

STDMETHODIMP CPosPassThru::GetRate(double *pdRate) {
    if (!pdRate)
        return E_POINTER;
    FORWARD_SEEKING(GetRate(pdRate));
}

STDMETHODIMP CPosPassThru::GetPreroll(LONGLONG *pllPreroll) {
    if (!pllPreroll)
        return E_POINTER;
    FORWARD_SEEKING(GetPreroll(pllPreroll));
}

// ---- IDispatch

STDMETHODIMP CPosPassThru::GetTypeInfoCount(UINT *pctinfo) {
    if (!pctinfo)
        return E_POINTER;
    *pctinfo = 0;
    return S_OK;
}

STDMETHODIMP CPosPassThru::GetTypeInfo(UINT /*itinfo*/, LCID /*lcid*/, ITypeInfo **pptinfo) {
    if (!pptinfo)
        return E_POINTER;
    *pptinfo = nullptr;
    return E_NOTIMPL;
}

STDMETHODIMP CPosPassThru::GetIDsOfNames(REFIID /*riid*/, LPOLESTR * /*rgszNames*/, UINT /*cNames*/,
                                         LCID /*lcid*/, DISPID * /*rgdispid*/) {
    return E_NOTIMPL;
}

STDMETHODIMP CPosPassThru::Invoke(DISPID /*dispidMember*/, REFIID /*riid*/, LCID /*lcid*/,
                                  WORD /*wFlags*/, DISPPARAMS * /*pdispparams*/,
                                  VARIANT * /*pvarResult*/, EXCEPINFO * /*pexcepinfo*/,
                                  UINT * /*puArgErr*/) {
    return E_NOTIMPL;
}

// ---- IMediaPosition

STDMETHODIMP CPosPassThru::get_Duration(REFTIME *plength) {
    if (!plength)
        return E_POINTER;
    FORWARD_POSITION(get_Duration(plength));
}

STDMETHODIMP CPosPassThru::put_CurrentPosition(REFTIME llTime) {
    FORWARD_POSITION(put_CurrentPosition(llTime));
}

STDMETHODIMP CPosPassThru::get_CurrentPosition(REFTIME *pllTime) {
    if (!pllTime)
        return E_POINTER;
    LONGLONG llStart = 0;
    if (GetMediaTime(&llStart, nullptr) == S_OK) {
        *pllTime = static_cast<REFTIME>(llStart) / kUnitsPerSecond;
        return S_OK;
    }
    FORWARD_POSITION(get_CurrentPosition(pllTime));
}

STDMETHODIMP CPosPassThru::get_StopTime(REFTIME *pllTime) {
    if (!pllTime)
        return E_POINTER;
    FORWARD_POSITION(get_StopTime(pllTime));
}

STDMETHODIMP CPosPassThru::put_StopTime(REFTIME llTime) {
    FORWARD_POSITION(put_StopTime(llTime));
}

STDMETHODIMP CPosPassThru::get_PrerollTime(REFTIME *pllTime) {
    if (!pllTime)
        return E_POINTER;
    FORWARD_POSITION(get_PrerollTime(pllTime));
}

STDMETHODIMP CPosPassThru::put_PrerollTime(REFTIME llTime) {
    FORWARD_POSITION(put_PrerollTime(llTime));
}

STDMETHODIMP CPosPassThru::put_Rate(double dRate) {
    FORWARD_POSITION(put_Rate(dRate));
}

STDMETHODIMP CPosPassThru::get_Rate(double *pdRate) {
    if (!pdRate)
        return E_POINTER;
    FORWARD_POSITION(get_Rate(pdRate));
}

STDMETHODIMP CPosPassThru::CanSeekForward(LONG *pCanSeekForward) {
    if (!pCanSeekForward)
        return E_POINTER;
    FORWARD_POSITION(CanSeekForward(pCanSeekForward));
}

STDMETHODIMP CPosPassThru::CanSeekBackward(LONG *pCanSeekBackward) {
    if (!pCanSeekBackward)
        return E_POINTER;
    FORWARD_POSITION(CanSeekBackward(pCanSeekBackward));
}
