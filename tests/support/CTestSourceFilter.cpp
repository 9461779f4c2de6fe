// CTestSourceFilter: the filter object of the test source.
#include "CTestSourceFilter.h"

#include "CTestEnumPins.h"

#include <vfwmsgs.h>

#include <cstring>

namespace {
// {3B0E7C2A-6C1D-4B8E-9D57-2A61F0C4E913}: a class id of this test filter only.
const CLSID kTestSourceClsid = {
    0x3B0E7C2A, 0x6C1D, 0x4B8E, {0x9D, 0x57, 0x2A, 0x61, 0xF0, 0xC4, 0xE9, 0x13}};
} // namespace

CTestSourceFilter *CTestSourceFilter::Create() {
    return new CTestSourceFilter();
}

// The pin is a member built with this filter's address, so it lives exactly as long as the filter
// and shares its reference count.
CTestSourceFilter::CTestSourceFilter() : m_Pin(this) {}

// The clock is the one counted reference the filter holds; JoinFilterGraph takes none on the
// graph, so none is given back here.
CTestSourceFilter::~CTestSourceFilter() {
    if (m_pClock)
        m_pClock->Release();
}

STDMETHODIMP CTestSourceFilter::QueryInterface(REFIID riid, void **ppv) {
    if (!ppv)
        return E_POINTER;
    *ppv = nullptr;
    // The four interfaces form one inheritance chain, so a single IBaseFilter pointer answers for
    // each of them.
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IPersist) ||
        IsEqualIID(riid, IID_IMediaFilter) || IsEqualIID(riid, IID_IBaseFilter)) {
        *ppv = static_cast<IBaseFilter *>(this);
        AddRef();
        return S_OK;
    }
    return E_NOINTERFACE;
}

STDMETHODIMP_(ULONG) CTestSourceFilter::AddRef() {
    return static_cast<ULONG>(InterlockedIncrement(&m_cRef));
}

STDMETHODIMP_(ULONG) CTestSourceFilter::Release() {
    // The new count is kept in n because m_cRef is gone once the object has deleted itself.
    LONG n = InterlockedDecrement(&m_cRef);
    if (n == 0)
        delete this;
    return static_cast<ULONG>(n);
}

STDMETHODIMP CTestSourceFilter::GetClassID(CLSID *pClsid) {
    if (!pClsid)
        return E_POINTER;
    *pClsid = kTestSourceClsid;
    return S_OK;
}

STDMETHODIMP CTestSourceFilter::Stop() {
    m_State = State_Stopped;
    return S_OK;
}

STDMETHODIMP CTestSourceFilter::Pause() {
    m_State = State_Paused;
    return S_OK;
}

STDMETHODIMP CTestSourceFilter::Run(REFERENCE_TIME) {
    m_State = State_Running;
    return S_OK;
}

// State changes are finished when Stop, Pause or Run returns, so there is nothing to wait for and
// the timeout is ignored.
STDMETHODIMP CTestSourceFilter::GetState(DWORD, FILTER_STATE *pState) {
    if (!pState)
        return E_POINTER;
    *pState = m_State;
    return S_OK;
}

STDMETHODIMP CTestSourceFilter::SetSyncSource(IReferenceClock *pClock) {
    // The new clock is referenced before the old one is released, so setting the same clock again
    // cannot drop its last reference. NULL leaves the filter without a clock.
    if (pClock)
        pClock->AddRef();
    if (m_pClock)
        m_pClock->Release();
    m_pClock = pClock;
    return S_OK;
}

STDMETHODIMP CTestSourceFilter::GetSyncSource(IReferenceClock **ppClock) {
    if (!ppClock)
        return E_POINTER;
    *ppClock = m_pClock;
    // The caller owns the returned reference; with no clock set it gets NULL and still S_OK.
    if (m_pClock)
        m_pClock->AddRef();
    return S_OK;
}

STDMETHODIMP CTestSourceFilter::EnumPins(IEnumPins **ppEnum) {
    if (!ppEnum)
        return E_POINTER;
    *ppEnum = new CTestEnumPins(&m_Pin, 0);
    return S_OK;
}

STDMETHODIMP CTestSourceFilter::FindPin(LPCWSTR Id, IPin **ppPin) {
    if (!Id || !ppPin)
        return E_POINTER;
    *ppPin = nullptr;
    // The comparison is case-sensitive, so "output" is not found and *ppPin stays NULL.
    if (lstrcmpW(Id, L"Output") != 0)
        return VFW_E_NOT_FOUND;
    *ppPin = &m_Pin;
    m_Pin.AddRef();
    return S_OK;
}

STDMETHODIMP CTestSourceFilter::QueryFilterInfo(FILTER_INFO *pInfo) {
    if (!pInfo)
        return E_POINTER;
    lstrcpynW(pInfo->achName, m_Name, MAX_FILTER_NAME);
    pInfo->pGraph = m_pGraph;
    if (m_pGraph)
        m_pGraph->AddRef();
    return S_OK;
}

STDMETHODIMP CTestSourceFilter::JoinFilterGraph(IFilterGraph *pGraph, LPCWSTR pName) {
    m_pGraph = pGraph;
    // A NULL name is stored as an empty string, and a long one is cut to fit the array with its
    // terminator.
    lstrcpynW(m_Name, pName ? pName : L"", MAX_FILTER_NAME);
    return S_OK;
}

STDMETHODIMP CTestSourceFilter::QueryVendorInfo(LPWSTR *pVendorInfo) {
    if (pVendorInfo)
        *pVendorInfo = nullptr;
    return E_NOTIMPL;
}
