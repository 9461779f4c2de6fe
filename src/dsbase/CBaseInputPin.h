// CBaseInputPin: an input pin that takes samples through IMemInputPin, with
// allocator negotiation against the runtime's memory allocator and flushing.
#pragma once

#include "dsbase/CBasePin.h"

class CBaseInputPin : public CBasePin, public IMemInputPin {
public:
    CBaseInputPin(const WCHAR *pObjectName, CBaseFilter *pFilter, CCritSec *pLock, HRESULT *phr,
                  LPCWSTR pName);
    ~CBaseInputPin() override;

    DECLARE_IUNKNOWN
    // Adds IMemInputPin.
    HRESULT STDMETHODCALLTYPE NonDelegatingQueryInterface(REFIID riid, void **ppv) override;

    // IMemInputPin. GetAllocator creates CLSID_MemoryAllocator on first use.
    STDMETHODIMP GetAllocator(IMemAllocator **ppAllocator) override;
    STDMETHODIMP NotifyAllocator(IMemAllocator *pAllocator, BOOL bReadOnly) override;
    STDMETHODIMP GetAllocatorRequirements(ALLOCATOR_PROPERTIES *pProps) override;
    // Base Receive: CheckStreaming, then reads the sample's properties into m_SampleProps.
    STDMETHODIMP Receive(IMediaSample *pSample) override;
    // Calls Receive for each sample, stopping at the first answer other than S_OK.
    STDMETHODIMP ReceiveMultiple(IMediaSample **pSamples, long nSamples,
                                 long *nSamplesProcessed) override;
    STDMETHODIMP ReceiveCanBlock() override;

    // IPin flushing: BeginFlush sets m_bFlushing, EndFlush clears it (filter lock).
    STDMETHODIMP BeginFlush() override;
    STDMETHODIMP EndFlush() override;

    // Commits the allocator on Active, decommits it on Inactive.
    HRESULT Active() override;
    HRESULT Inactive() override;
    HRESULT BreakConnect() override;

    // S_OK while streaming is allowed; VFW_E_WRONG_STATE when stopped,
    // S_FALSE while flushing, VFW_E_RUNTIME_ERROR after a runtime error.
    virtual HRESULT CheckStreaming();
    bool IsFlushing() const { return m_bFlushing; }

protected:
    IMemAllocator *m_pAllocator; // add-referenced
    bool m_bReadOnly;
    bool m_bFlushing;
    bool m_bRunTimeError;
    AM_SAMPLE2_PROPERTIES m_SampleProps;
};
