// CFakeGraph: records IMediaEventSink::Notify calls.
#include "CFakeGraph.h"

// Gives a filter a reference-counted graph to join and keeps its events in the order they arrive,
// for a test to read from m_Events.
STDMETHODIMP CFakeGraph::QueryInterface(REFIID riid, void **ppv) {
    if (!ppv)
        return E_POINTER;
    // Both bases derive from IUnknown, so the identity query must give the same one each time; it
    // is the IFilterGraph side.
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IFilterGraph))
        *ppv = static_cast<IFilterGraph *>(this);
    else if (IsEqualIID(riid, IID_IMediaEventSink))
        *ppv = static_cast<IMediaEventSink *>(this);
    else {
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
}

STDMETHODIMP_(ULONG) CFakeGraph::AddRef() {
    return static_cast<ULONG>(InterlockedIncrement(&m_cRef));
}

STDMETHODIMP_(ULONG) CFakeGraph::Release() {
    LONG lRef = InterlockedDecrement(&m_cRef);
    if (lRef == 0)
        delete this;
    // The object may be gone by now, so the result comes from the local copy.
    return static_cast<ULONG>(lRef);
}

STDMETHODIMP CFakeGraph::Notify(long EventCode, LONG_PTR EventParam1, LONG_PTR EventParam2) {
    m_Events.push_back({EventCode, EventParam1, EventParam2});
    return S_OK;
}
