// CTestOutputPin: the output pin of the test source, delivering chosen
// bytes and times to a connected input pin.
#pragma once

#include <windows.h>

#include <strmif.h>

#include <vector>

class CTestSourceFilter;

// Connects with the media type the test chooses, takes its samples from the
// runtime's memory allocator (CLSID_MemoryAllocator) and hands each one to
// the downstream IMemInputPin::Receive, answering what Receive answered.
// Its reference count is its filter's.
class CTestOutputPin : public IPin {
public:
    explicit CTestOutputPin(CTestSourceFilter *pFilter);
    virtual ~CTestOutputPin();

    // The type Connect offers when the caller gives none; format copied.
    void SetMediaType(const AM_MEDIA_TYPE &mt);

    // Delivers one sample of cb bytes; pStart NULL delivers it without
    // time stamps.
    HRESULT Deliver(const BYTE *pData, LONG cb, const REFERENCE_TIME *pStart,
                    const REFERENCE_TIME *pStop);
    // As Deliver, with the sample announcing pType as its media type.
    HRESULT DeliverWithType(const BYTE *pData, LONG cb, REFERENCE_TIME start, REFERENCE_TIME stop,
                            const AM_MEDIA_TYPE *pType);
    HRESULT DeliverEndOfStream();
    IPin *Peer() const { return m_pConnected; }
    // Decommits the allocator; used by the filter when it stops.
    void Decommit();

    // IUnknown
    STDMETHODIMP QueryInterface(REFIID riid, void **ppv) override;
    STDMETHODIMP_(ULONG) AddRef() override;
    STDMETHODIMP_(ULONG) Release() override;

    // IPin
    STDMETHODIMP Connect(IPin *pReceivePin, const AM_MEDIA_TYPE *pmt) override;
    STDMETHODIMP ReceiveConnection(IPin *pConnector, const AM_MEDIA_TYPE *pmt) override;
    STDMETHODIMP Disconnect() override;
    STDMETHODIMP ConnectedTo(IPin **ppPin) override;
    STDMETHODIMP ConnectionMediaType(AM_MEDIA_TYPE *pmt) override;
    STDMETHODIMP QueryPinInfo(PIN_INFO *pInfo) override;
    STDMETHODIMP QueryDirection(PIN_DIRECTION *pDir) override;
    STDMETHODIMP QueryId(LPWSTR *pId) override;
    STDMETHODIMP QueryAccept(const AM_MEDIA_TYPE *pmt) override;
    STDMETHODIMP EnumMediaTypes(IEnumMediaTypes **ppEnum) override;
    STDMETHODIMP QueryInternalConnections(IPin **apPin, ULONG *nPin) override;
    STDMETHODIMP EndOfStream() override;
    STDMETHODIMP BeginFlush() override;
    STDMETHODIMP EndFlush() override;
    STDMETHODIMP NewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double dRate) override;

private:
    void ReleaseConnection();
    HRESULT DeliverSample(const BYTE *pData, LONG cb, const REFERENCE_TIME *pStart,
                          const REFERENCE_TIME *pStop, const AM_MEDIA_TYPE *pType);

    CTestSourceFilter *const m_pFilter;
    AM_MEDIA_TYPE m_mt; // offered type; pbFormat points into m_Format
    std::vector<BYTE> m_Format;
    IPin *m_pConnected = nullptr;
    IMemInputPin *m_pInput = nullptr;
    IMemAllocator *m_pAllocator = nullptr;
};
