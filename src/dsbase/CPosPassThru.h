// CPosPassThru: IMediaSeeking and IMediaPosition of a filter without output
// pins, forwarded to the pin connected upstream of its input pin.
#pragma once

#include "dsbase/CCritSec.h"
#include "dsbase/CUnknown.h"

#include <control.h>
#include <strmif.h>
#include <vfwmsgs.h>

class CPosPassThru : public CUnknown, public IMediaSeeking, public IMediaPosition {
public:
    // pPin is the filter's input pin (weak); *phr is set to E_POINTER when NULL.
    CPosPassThru(const WCHAR *pName, IUnknown *pUnk, HRESULT *phr, IPin *pPin);

    DECLARE_IUNKNOWN
    HRESULT STDMETHODCALLTYPE NonDelegatingQueryInterface(REFIID riid, void **ppv) override;

    // IMediaSeeking, each forwarded to the upstream pin's IMediaSeeking
    // (VFW_E_NOT_CONNECTED when the pin is not connected, E_NOTIMPL when the
    // peer does not offer it).
    STDMETHODIMP GetCapabilities(DWORD *pCapabilities) override;
    STDMETHODIMP CheckCapabilities(DWORD *pCapabilities) override;
    STDMETHODIMP IsFormatSupported(const GUID *pFormat) override;
    STDMETHODIMP QueryPreferredFormat(GUID *pFormat) override;
    STDMETHODIMP GetTimeFormat(GUID *pFormat) override;
    STDMETHODIMP IsUsingTimeFormat(const GUID *pFormat) override;
    STDMETHODIMP SetTimeFormat(const GUID *pFormat) override;
    STDMETHODIMP GetDuration(LONGLONG *pDuration) override;
    STDMETHODIMP GetStopPosition(LONGLONG *pStop) override;
    STDMETHODIMP GetCurrentPosition(LONGLONG *pCurrent) override;
    STDMETHODIMP ConvertTimeFormat(LONGLONG *pTarget, const GUID *pTargetFormat, LONGLONG Source,
                                   const GUID *pSourceFormat) override;
    STDMETHODIMP SetPositions(LONGLONG *pCurrent, DWORD dwCurrentFlags, LONGLONG *pStop,
                              DWORD dwStopFlags) override;
    STDMETHODIMP GetPositions(LONGLONG *pCurrent, LONGLONG *pStop) override;
    STDMETHODIMP GetAvailable(LONGLONG *pEarliest, LONGLONG *pLatest) override;
    STDMETHODIMP SetRate(double dRate) override;
    STDMETHODIMP GetRate(double *pdRate) override;
    STDMETHODIMP GetPreroll(LONGLONG *pllPreroll) override;

    // IDispatch: no type information (a count of 0; the rest E_NOTIMPL), as for
    // an early-bound object.
    STDMETHODIMP GetTypeInfoCount(UINT *pctinfo) override;
    STDMETHODIMP GetTypeInfo(UINT itinfo, LCID lcid, ITypeInfo **pptinfo) override;
    STDMETHODIMP GetIDsOfNames(REFIID riid, LPOLESTR *rgszNames, UINT cNames, LCID lcid,
                               DISPID *rgdispid) override;
    STDMETHODIMP Invoke(DISPID dispidMember, REFIID riid, LCID lcid, WORD wFlags,
                        DISPPARAMS *pdispparams, VARIANT *pvarResult, EXCEPINFO *pexcepinfo,
                        UINT *puArgErr) override;

    // IMediaPosition, forwarded to the upstream pin's IMediaPosition.
    STDMETHODIMP get_Duration(REFTIME *plength) override;
    STDMETHODIMP put_CurrentPosition(REFTIME llTime) override;
    STDMETHODIMP get_CurrentPosition(REFTIME *pllTime) override;
    STDMETHODIMP get_StopTime(REFTIME *pllTime) override;
    STDMETHODIMP put_StopTime(REFTIME llTime) override;
    STDMETHODIMP get_PrerollTime(REFTIME *pllTime) override;
    STDMETHODIMP put_PrerollTime(REFTIME llTime) override;
    STDMETHODIMP put_Rate(double dRate) override;
    STDMETHODIMP get_Rate(double *pdRate) override;
    STDMETHODIMP CanSeekForward(LONG *pCanSeekForward) override;
    STDMETHODIMP CanSeekBackward(LONG *pCanSeekBackward) override;

protected:
    // The current media time, when a derived class knows it (S_OK), else S_FALSE
    // and the upstream answer is used.
    virtual HRESULT GetMediaTime(LONGLONG *pStartTime, LONGLONG *pEndTime);
    // Add-referenced interfaces of the connected upstream pin.
    HRESULT GetPeerSeeking(IMediaSeeking **ppMS);
    HRESULT GetPeerPosition(IMediaPosition **ppMP);

private:
    IPin *m_pPin; // weak
};
