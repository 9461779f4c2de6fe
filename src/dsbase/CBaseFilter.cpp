// CBaseFilter: state, clock, graph membership, pin lookup and IAMovieSetup.
#include "dsbase/CBaseFilter.h"

#include "dsbase/CBasePin.h"
#include "dsbase/CEnumPins.h"
#include "dsbase/FilterRegistration.h"

#include <evcode.h>
#include <uuids.h>

#include <new>
#include <string.h>

// Provides the common part of a DirectShow filter: its state, reference clock, graph membership,
// pin lookup and registration. A state change walks the pins that GetPinCount and GetPin supply
// and passes the step to the connected ones: Active when leaving the stopped state, Run when
// starting, Inactive when stopping. State, clock and graph changes are made under m_pLock, which
// is passed in and not freed here. The clock is held with a counted reference, the graph and its
// event sink without one.
CBaseFilter::CBaseFilter(const WCHAR *pName, IUnknown *pUnk, CCritSec *pLock, REFCLSID clsid)
    : CUnknown(pName, pUnk), m_State(State_Stopped), m_pClock(nullptr), m_tStart(0), m_clsid(clsid),
      m_pLock(pLock), m_pName(nullptr), m_pGraph(nullptr), m_pSink(nullptr), m_PinVersion(1) {}

CBaseFilter::~CBaseFilter() {
    // The name and the clock reference are all that is given back here, because m_pGraph and
    // m_pSink hold no counted reference.
    delete[] m_pName;
    if (m_pClock)
        m_pClock->Release();
}

HRESULT STDMETHODCALLTYPE CBaseFilter::NonDelegatingQueryInterface(REFIID riid, void **ppv) {
    if (!ppv)
        return E_POINTER;
    // IBaseFilter derives from IMediaFilter and that from IPersist, so one pointer serves all
    // three.
    if (IsEqualIID(riid, IID_IBaseFilter) || IsEqualIID(riid, IID_IMediaFilter) ||
        IsEqualIID(riid, IID_IPersist))
        return GetInterface(static_cast<IBaseFilter *>(this), ppv);
    if (IsEqualIID(riid, IID_IAMovieSetup))
        return GetInterface(static_cast<IAMovieSetup *>(this), ppv);
    return CUnknown::NonDelegatingQueryInterface(riid, ppv);
}

// ---- IPersist

STDMETHODIMP CBaseFilter::GetClassID(CLSID *pClsID) {
    if (!pClsID)
        return E_POINTER;
    *pClsID = m_clsid;
    return S_OK;
}

// ---- IMediaFilter

STDMETHODIMP CBaseFilter::Stop() {
    CAutoLock lock(m_pLock);
    HRESULT hrFirst = S_OK;
    if (m_State != State_Stopped) {
        const int cPins = GetPinCount();
        for (int i = 0; i < cPins; ++i) {
            CBasePin *pPin = GetPin(i);
            if (pPin && pPin->IsConnected()) {
                HRESULT hr = pPin->Inactive();
                // A failing pin does not end the loop: the remaining pins are still made inactive,
                // the state becomes stopped, and the first error is the one returned.
                if (FAILED(hr) && SUCCEEDED(hrFirst))
                    hrFirst = hr;
            }
        }
    }
    m_State = State_Stopped;
    return hrFirst;
}

STDMETHODIMP CBaseFilter::Pause() {
    CAutoLock lock(m_pLock);
    // Pins are activated only on the way out of the stopped state; pausing a running filter just
    // changes m_State.
    if (m_State == State_Stopped) {
        const int cPins = GetPinCount();
        for (int i = 0; i < cPins; ++i) {
            CBasePin *pPin = GetPin(i);
            if (pPin && pPin->IsConnected()) {
                HRESULT hr = pPin->Active();
                if (FAILED(hr))
                    return hr;
            }
        }
    }
    m_State = State_Paused;
    return S_OK;
}

STDMETHODIMP CBaseFilter::Run(REFERENCE_TIME tStart) {
    CAutoLock lock(m_pLock);
    // Starting from stopped goes through Pause, so the pins are active before they run. Pause
    // takes m_pLock again, which works because a critical section can be re-entered by the thread
    // that owns it.
    if (m_State == State_Stopped) {
        HRESULT hr = Pause();
        if (FAILED(hr))
            return hr;
    }
    // Stored before the pins start, and also when the filter is already running: a second Run
    // moves the base of StreamTime without calling the pins.
    m_tStart = tStart;
    if (m_State != State_Running) {
        const int cPins = GetPinCount();
        for (int i = 0; i < cPins; ++i) {
            CBasePin *pPin = GetPin(i);
            if (pPin && pPin->IsConnected()) {
                HRESULT hr = pPin->Run(tStart);
                if (FAILED(hr))
                    return hr;
            }
        }
    }
    m_State = State_Running;
    return S_OK;
}

STDMETHODIMP CBaseFilter::GetState(DWORD /*dwMilliSecsTimeout*/, FILTER_STATE *pState) {
    // The timeout plays no part: the call reports the current state at once.
    if (!pState)
        return E_POINTER;
    *pState = m_State;
    return S_OK;
}

STDMETHODIMP CBaseFilter::SetSyncSource(IReferenceClock *pClock) {
    CAutoLock lock(m_pLock);
    // The new clock is referenced before the old one is released, so setting the same clock again
    // cannot destroy it in between. Null removes the clock.
    if (pClock)
        pClock->AddRef();
    if (m_pClock)
        m_pClock->Release();
    m_pClock = pClock;
    return S_OK;
}

STDMETHODIMP CBaseFilter::GetSyncSource(IReferenceClock **pClock) {
    if (!pClock)
        return E_POINTER;
    CAutoLock lock(m_pLock);
    *pClock = m_pClock;
    // The caller gets its own reference and must release it. Without a clock the result is null,
    // still with S_OK.
    if (m_pClock)
        m_pClock->AddRef();
    return S_OK;
}

// ---- IBaseFilter

STDMETHODIMP CBaseFilter::EnumPins(IEnumPins **ppEnum) {
    if (!ppEnum)
        return E_POINTER;
    *ppEnum = new (std::nothrow) CEnumPins(this, nullptr);
    // The nothrow form turns a failed allocation into null, which becomes an error code instead of
    // an exception leaving a COM method.
    return *ppEnum ? S_OK : E_OUTOFMEMORY;
}

STDMETHODIMP CBaseFilter::FindPin(LPCWSTR Id, IPin **ppPin) {
    if (!ppPin)
        return E_POINTER;
    *ppPin = nullptr;
    if (!Id)
        return E_POINTER;
    CAutoLock lock(m_pLock);
    const int cPins = GetPinCount();
    for (int i = 0; i < cPins; ++i) {
        CBasePin *pPin = GetPin(i);
        // A pin's name serves as its Id and is compared with case. The first match is returned,
        // with a reference for the caller to release.
        if (pPin && lstrcmpW(pPin->Name(), Id) == 0) {
            *ppPin = static_cast<IPin *>(pPin);
            (*ppPin)->AddRef();
            return S_OK;
        }
    }
    return VFW_E_NOT_FOUND;
}

STDMETHODIMP CBaseFilter::QueryFilterInfo(FILTER_INFO *pInfo) {
    if (!pInfo)
        return E_POINTER;
    CAutoLock lock(m_pLock);
    // lstrcpynW cuts a longer name so that it fits MAX_FILTER_NAME characters with its terminator.
    if (m_pName)
        lstrcpynW(pInfo->achName, m_pName, MAX_FILTER_NAME);
    else
        pInfo->achName[0] = L'\0';
    pInfo->pGraph = m_pGraph;
    // The caller must release pGraph after use when it is not null.
    if (m_pGraph)
        m_pGraph->AddRef();
    return S_OK;
}

STDMETHODIMP CBaseFilter::JoinFilterGraph(IFilterGraph *pGraph, LPCWSTR pName) {
    CAutoLock lock(m_pLock);
    // A null pGraph means the filter is leaving its graph; graph, sink and name are then all
    // cleared.
    m_pGraph = pGraph;
    m_pSink = nullptr;
    if (pGraph) {
        // The graph owns the filter: a counted reference back to the graph
        // would be a cycle, so the sink is kept weak like the graph itself.
        IMediaEventSink *pSink = nullptr;
        if (SUCCEEDED(
                pGraph->QueryInterface(IID_IMediaEventSink, reinterpret_cast<void **>(&pSink))) &&
            pSink) {
            m_pSink = pSink;
            pSink->Release();
        }
    }
    delete[] m_pName;
    m_pName = nullptr;
    // The name is copied, so the caller's string need not outlive the call. The count includes the
    // terminator.
    if (pGraph && pName) {
        const size_t cch = wcslen(pName) + 1;
        m_pName = new (std::nothrow) WCHAR[cch];
        if (!m_pName)
            return E_OUTOFMEMORY;
        memcpy(m_pName, pName, cch * sizeof(WCHAR));
    }
    return S_OK;
}

STDMETHODIMP CBaseFilter::QueryVendorInfo(LPWSTR *pVendorInfo) {
    if (!pVendorInfo)
        return E_POINTER;
    *pVendorInfo = nullptr;
    return E_NOTIMPL;
}

// ---- IAMovieSetup

STDMETHODIMP CBaseFilter::Register() {
    return UpdateRegistration(true);
}

STDMETHODIMP CBaseFilter::Unregister() {
    return UpdateRegistration(false);
}

// Removes the filter's mapper entry and, when registering, adds it again from
// the setup data. S_FALSE when the filter gives no setup data.
HRESULT CBaseFilter::UpdateRegistration(bool bRegister) {
    const AMOVIESETUP_FILTER *pSetup = GetSetupData();
    if (!pSetup)
        return S_FALSE;
    IFilterMapper2 *pMapper = nullptr;
    // COM must already be initialised on the calling thread, or this call fails and its error is
    // returned.
    HRESULT hr = CoCreateInstance(CLSID_FilterMapper2, nullptr, CLSCTX_INPROC_SERVER,
                                  IID_IFilterMapper2, reinterpret_cast<void **>(&pMapper));
    if (FAILED(hr))
        return hr;
    // Removal comes first in both directions, so registering again replaces the entry. A failed
    // removal skips the adding and is returned.
    hr = DSBaseUnregisterFilter(pMapper, *pSetup->clsID);
    if (bRegister && SUCCEEDED(hr))
        hr = DSBaseRegisterFilter(pMapper, pSetup, nullptr);
    pMapper->Release();
    return hr;
}

// ---- Helpers

HRESULT CBaseFilter::StreamTime(REFERENCE_TIME &rtStream) {
    CAutoLock lock(m_pLock);
    if (!m_pClock)
        return VFW_E_NO_CLOCK;
    REFERENCE_TIME rtNow = 0;
    HRESULT hr = m_pClock->GetTime(&rtNow);
    if (FAILED(hr))
        return hr;
    // With the clock at 5000000 and a start time of 2000000 the stream time is 3000000, or 0.3
    // seconds in units of 100 ns. On the error paths rtStream is left as it was.
    rtStream = rtNow - m_tStart;
    return hr;
}

HRESULT CBaseFilter::NotifyEvent(long EventCode, LONG_PTR EventParam1, LONG_PTR EventParam2) {
    IMediaEventSink *pSink = m_pSink;
    // There is no sink outside a graph, or in a graph that does not offer IMediaEventSink.
    if (!pSink)
        return E_NOTIMPL;
    // The graph counts EC_COMPLETE per renderer, so it needs to know which
    // filter sent it.
    if (EventCode == EC_COMPLETE && EventParam2 == 0)
        EventParam2 = reinterpret_cast<LONG_PTR>(static_cast<IBaseFilter *>(this));
    return pSink->Notify(EventCode, EventParam1, EventParam2);
}

bool CBaseFilter::IsActive() {
    CAutoLock lock(m_pLock);
    // A paused filter counts as active.
    return m_State != State_Stopped;
}

bool CBaseFilter::IsStopped() {
    // Unlike IsActive this takes no lock, so it does not wait for a state change in progress.
    // While Stop is still working through the pins of an active filter it answers false.
    return m_State == State_Stopped;
}
