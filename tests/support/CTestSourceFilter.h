// CTestSourceFilter: a tiny upstream filter with one output pin, so tests
// can feed the writer chosen bytes and times inside a real filter graph.
#pragma once

#include <windows.h>

#include <strmif.h>

#include "CTestOutputPin.h"

// Created with a reference count of 1 held by the caller. It takes part in
// a CLSID_FilterGraph like any filter (the graph calls JoinFilterGraph,
// EnumPins and the state methods), but schedules nothing: the test calls
// Pin().Deliver from its own thread, which acts as the streaming thread.
// The graph pointer is not reference-counted, as filters do not hold their
// graph.
class CTestSourceFilter : public IBaseFilter {
public:
    static CTestSourceFilter *Create();

    CTestOutputPin &Pin() { return m_Pin; }

    // IUnknown
    STDMETHODIMP QueryInterface(REFIID riid, void **ppv) override;
    STDMETHODIMP_(ULONG) AddRef() override;
    STDMETHODIMP_(ULONG) Release() override;

    // IPersist
    STDMETHODIMP GetClassID(CLSID *pClsid) override;

    // IMediaFilter
    STDMETHODIMP Stop() override;
    STDMETHODIMP Pause() override;
    STDMETHODIMP Run(REFERENCE_TIME tStart) override;
    STDMETHODIMP GetState(DWORD msTimeout, FILTER_STATE *pState) override;
    STDMETHODIMP SetSyncSource(IReferenceClock *pClock) override;
    STDMETHODIMP GetSyncSource(IReferenceClock **ppClock) override;

    // IBaseFilter
    STDMETHODIMP EnumPins(IEnumPins **ppEnum) override;
    STDMETHODIMP FindPin(LPCWSTR Id, IPin **ppPin) override;
    STDMETHODIMP QueryFilterInfo(FILTER_INFO *pInfo) override;
    STDMETHODIMP JoinFilterGraph(IFilterGraph *pGraph, LPCWSTR pName) override;
    STDMETHODIMP QueryVendorInfo(LPWSTR *pVendorInfo) override;

private:
    CTestSourceFilter();
    virtual ~CTestSourceFilter();

    volatile LONG m_cRef = 1;
    FILTER_STATE m_State = State_Stopped;
    IReferenceClock *m_pClock = nullptr;
    IFilterGraph *m_pGraph = nullptr;
    WCHAR m_Name[MAX_FILTER_NAME] = {};
    CTestOutputPin m_Pin;
};
