// CFakeGraph: a stand-in filter graph that records the events sent to it.
#pragma once

#include <strmif.h>

#include <vector>

// Answers IFilterGraph (every method E_NOTIMPL) and IMediaEventSink, whose
// Notify calls it records, so that a filter can join it without a real graph.
class CFakeGraph final : public IFilterGraph, public IMediaEventSink {
public:
    struct Event {
        long lCode;
        LONG_PTR lParam1;
        LONG_PTR lParam2;
    };

    STDMETHODIMP QueryInterface(REFIID riid, void **ppv) override;
    STDMETHODIMP_(ULONG) AddRef() override;
    STDMETHODIMP_(ULONG) Release() override;

    STDMETHODIMP AddFilter(IBaseFilter *, LPCWSTR) override { return E_NOTIMPL; }
    STDMETHODIMP RemoveFilter(IBaseFilter *) override { return E_NOTIMPL; }
    STDMETHODIMP EnumFilters(IEnumFilters **) override { return E_NOTIMPL; }
    STDMETHODIMP FindFilterByName(LPCWSTR, IBaseFilter **) override { return E_NOTIMPL; }
    STDMETHODIMP ConnectDirect(IPin *, IPin *, const AM_MEDIA_TYPE *) override { return E_NOTIMPL; }
    STDMETHODIMP Reconnect(IPin *) override { return E_NOTIMPL; }
    STDMETHODIMP Disconnect(IPin *) override { return E_NOTIMPL; }
    STDMETHODIMP SetDefaultSyncSource() override { return E_NOTIMPL; }

    STDMETHODIMP Notify(long EventCode, LONG_PTR EventParam1, LONG_PTR EventParam2) override;

    std::vector<Event> m_Events;

private:
    volatile LONG m_cRef = 1;
};
