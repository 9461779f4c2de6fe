// CBaseFilter: IBaseFilter, IMediaFilter, IPersist and IAMovieSetup of a filter
// with a fixed set of pins: state, reference clock, graph membership, pins.
#pragma once

#include "dsbase/CCritSec.h"
#include "dsbase/CUnknown.h"

#include <strmif.h>
#include <vfwmsgs.h>

class CBasePin;

// Setup records for registration (what IFilterMapper2 receives).
typedef REGPINTYPES AMOVIESETUP_MEDIATYPE;
typedef REGFILTERPINS AMOVIESETUP_PIN;
struct AMOVIESETUP_FILTER {
    const CLSID *clsID;
    const WCHAR *strName;
    DWORD dwMerit;
    UINT nPins;
    const AMOVIESETUP_PIN *lpPin;
};

class CBaseFilter : public CUnknown, public IBaseFilter, public IAMovieSetup {
public:
    // pLock is the filter lock: held for state changes, graph membership and
    // pin enumeration; the pins share it.
    CBaseFilter(const WCHAR *pName, IUnknown *pUnk, CCritSec *pLock, REFCLSID clsid);
    ~CBaseFilter() override;

    DECLARE_IUNKNOWN
    // IBaseFilter, IMediaFilter, IPersist, IAMovieSetup.
    HRESULT STDMETHODCALLTYPE NonDelegatingQueryInterface(REFIID riid, void **ppv) override;

    // IPersist
    STDMETHODIMP GetClassID(CLSID *pClsID) override;

    // IMediaFilter. Stop/Pause call Inactive/Active on every connected pin.
    STDMETHODIMP Stop() override;
    STDMETHODIMP Pause() override;
    STDMETHODIMP Run(REFERENCE_TIME tStart) override;
    STDMETHODIMP GetState(DWORD dwMilliSecsTimeout, FILTER_STATE *pState) override;
    STDMETHODIMP SetSyncSource(IReferenceClock *pClock) override;
    STDMETHODIMP GetSyncSource(IReferenceClock **pClock) override;

    // IBaseFilter
    STDMETHODIMP EnumPins(IEnumPins **ppEnum) override;
    STDMETHODIMP FindPin(LPCWSTR Id, IPin **ppPin) override;
    STDMETHODIMP QueryFilterInfo(FILTER_INFO *pInfo) override;
    // Keeps a weak graph pointer and the graph's IMediaEventSink (not add-referenced,
    // as the graph owns the filter).
    STDMETHODIMP JoinFilterGraph(IFilterGraph *pGraph, LPCWSTR pName) override;
    STDMETHODIMP QueryVendorInfo(LPWSTR *pVendorInfo) override;

    // IAMovieSetup: registers through IFilterMapper2 from GetSetupData(); S_FALSE
    // when the filter gives no setup data.
    STDMETHODIMP Register() override;
    STDMETHODIMP Unregister() override;

    // Overridables.
    virtual int GetPinCount() = 0;
    virtual CBasePin *GetPin(int n) = 0;
    virtual const AMOVIESETUP_FILTER *GetSetupData() { return nullptr; }
    virtual HRESULT StreamTime(REFERENCE_TIME &rtStream);
    virtual LONG GetPinVersion() { return m_PinVersion; }
    void IncrementPinVersion() { InterlockedIncrement(&m_PinVersion); }

    // Sends an event to the graph's IMediaEventSink; E_NOTIMPL outside a graph.
    HRESULT NotifyEvent(long EventCode, LONG_PTR EventParam1, LONG_PTR EventParam2);

    IFilterGraph *GetFilterGraph() const { return m_pGraph; }
    bool IsActive();
    bool IsStopped();

private:
    HRESULT UpdateRegistration(bool bRegister);

protected:
    FILTER_STATE m_State;
    IReferenceClock *m_pClock; // add-referenced
    REFERENCE_TIME m_tStart;
    CLSID m_clsid;
    CCritSec *m_pLock;
    WCHAR *m_pName;           // name given by JoinFilterGraph; owned
    IFilterGraph *m_pGraph;   // weak
    IMediaEventSink *m_pSink; // weak
    volatile LONG m_PinVersion;
};
