// CBasePin: IPin and IQualityControl of a pin, connection handling and
// media-type negotiation. Input-side behaviour lives in CBaseInputPin.
#pragma once

#include "dsbase/CBaseFilter.h"
#include "dsbase/CCritSec.h"
#include "dsbase/CUnknown.h"

#include <strmif.h>

class CBasePin : public CUnknown, public IPin, public IQualityControl {
public:
    // pLock is the filter lock; pName the pin id and name (copied).
    CBasePin(const WCHAR *pObjectName, CBaseFilter *pFilter, CCritSec *pLock, HRESULT *phr,
             LPCWSTR pName, PIN_DIRECTION dir);
    ~CBasePin() override;

    DECLARE_IUNKNOWN
    HRESULT STDMETHODCALLTYPE NonDelegatingQueryInterface(REFIID riid, void **ppv) override;
    // A pin's reference count is the filter's: AddRef/Release go to the filter.
    ULONG STDMETHODCALLTYPE NonDelegatingAddRef() override;
    ULONG STDMETHODCALLTYPE NonDelegatingRelease() override;

    // IPin
    STDMETHODIMP Connect(IPin *pReceivePin, const AM_MEDIA_TYPE *pmt) override;
    STDMETHODIMP ReceiveConnection(IPin *pConnector, const AM_MEDIA_TYPE *pmt) override;
    STDMETHODIMP Disconnect() override;
    STDMETHODIMP ConnectedTo(IPin **pPin) override;
    STDMETHODIMP ConnectionMediaType(AM_MEDIA_TYPE *pmt) override;
    STDMETHODIMP QueryPinInfo(PIN_INFO *pInfo) override;
    STDMETHODIMP QueryDirection(PIN_DIRECTION *pPinDir) override;
    STDMETHODIMP QueryId(LPWSTR *Id) override;
    STDMETHODIMP QueryAccept(const AM_MEDIA_TYPE *pmt) override;
    STDMETHODIMP EnumMediaTypes(IEnumMediaTypes **ppEnum) override;
    STDMETHODIMP QueryInternalConnections(IPin **apPin, ULONG *nPin) override;
    STDMETHODIMP EndOfStream() override;
    STDMETHODIMP BeginFlush() override = 0;
    STDMETHODIMP EndFlush() override = 0;
    STDMETHODIMP NewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double dRate) override;

    // IQualityControl
    STDMETHODIMP Notify(IBaseFilter *pSender, Quality q) override;
    STDMETHODIMP SetSink(IQualityControl *piqc) override;

    // Overridables.
    virtual HRESULT CheckMediaType(const AM_MEDIA_TYPE *pmt) = 0;
    virtual HRESULT SetMediaType(const AM_MEDIA_TYPE *pmt);
    virtual HRESULT CheckConnect(IPin *pPin);
    virtual HRESULT BreakConnect();
    virtual HRESULT CompleteConnect(IPin *pReceivePin);
    // Types this pin proposes; the default proposes none (VFW_S_NO_MORE_ITEMS).
    virtual HRESULT GetMediaType(int iPosition, AM_MEDIA_TYPE *pmt);
    virtual LONG GetMediaTypeVersion() { return m_TypeVersion; }
    void IncrementTypeVersion() { InterlockedIncrement(&m_TypeVersion); }
    virtual HRESULT Active() { return S_OK; }
    virtual HRESULT Inactive() {
        m_bRunTimeSet = FALSE;
        return S_OK;
    }
    virtual HRESULT Run(REFERENCE_TIME tStart);

    bool IsConnected() const { return m_Connected != nullptr; }
    IPin *GetConnected() const { return m_Connected; }
    bool IsStopped() const { return m_pFilter->IsStopped(); }
    const AM_MEDIA_TYPE &CurrentMediaType() const { return m_mt; }
    CBaseFilter *Filter() const { return m_pFilter; }
    const WCHAR *Name() const { return m_pName; }

protected:
    // Tries one media type against the receiving pin (output side of Connect).
    HRESULT AttemptConnection(IPin *pReceivePin, const AM_MEDIA_TYPE *pmt);
    // Tries each type of pEnum that matches the partial type pmt (any type when NULL).
    HRESULT TryMediaTypes(IPin *pReceivePin, const AM_MEDIA_TYPE *pmt, IEnumMediaTypes *pEnum);

    WCHAR *m_pName;    // owned
    IPin *m_Connected; // add-referenced
    PIN_DIRECTION m_dir;
    CCritSec *m_pLock; // the filter lock
    bool m_bRunTimeSet;
    REFERENCE_TIME m_tStart;
    REFERENCE_TIME m_tStop;
    double m_dRate;
    AM_MEDIA_TYPE m_mt; // connection media type (owns its format block)
    CBaseFilter *m_pFilter;
    IQualityControl *m_pQSink; // weak
    volatile LONG m_TypeVersion;
};
