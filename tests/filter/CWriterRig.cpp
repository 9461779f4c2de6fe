// CWriterRig: graph set-up and tear-down around the writer and test source.
#include "CWriterRig.h"

#include "CAxModule.h"
#include "CTestSourceFilter.h"
#include "CWavFixture.h"

#include <uuids.h>

// Builds a filter graph holding a writer filter and a test source, joins the two with a chosen
// media type, delivers byte blocks to the writer's input pin and finally releases everything. The
// constructor stops early when the graph or the writer cannot be created, which leaves m_Ok false
// and the later pointers null. Connect has to come before the Send calls, since samples travel
// over that connection. Teardown does its work once, so the destructor may follow an explicit
// call.
CWriterRig::CWriterRig() {
    HRESULT hr = CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER,
                                  IID_IGraphBuilder, reinterpret_cast<void **>(&Graph));
    if (FAILED(hr))
        return;
    Graph->QueryInterface(IID_IMediaControl, reinterpret_cast<void **>(&Control));
    Graph->QueryInterface(IID_IMediaEvent, reinterpret_cast<void **>(&Events));
    hr = CAxModule::Instance().CreateFilter(nullptr, IID_IBaseFilter,
                                            reinterpret_cast<void **>(&Writer));
    if (FAILED(hr))
        return;
    Writer->QueryInterface(IID_IKaAudioWriter, reinterpret_cast<void **>(&Audio));
    Writer->QueryInterface(IID_IFileSinkFilter2, reinterpret_cast<void **>(&Sink));
    Writer->FindPin(L"Input", &Input);
    Source = CTestSourceFilter::Create();
    m_Ok = Control && Events && Audio && Sink && Input &&
           SUCCEEDED(Graph->AddFilter(Writer, L"Writer")) &&
           SUCCEEDED(Graph->AddFilter(Source, L"Source"));
}

CWriterRig::~CWriterRig() {
    ULONG w = 0, s = 0;
    Teardown(&w, &s);
}

// The result borrows pWfx: pbFormat points at the caller's structure, which must outlive the media
// type and must not be freed through it. cbFormat is not checked against the structure, and a null
// pWfx gives a sample size of 1.
AM_MEDIA_TYPE CWriterRig::AudioType(const WAVEFORMATEX *pWfx, ULONG cbFormat) {
    AM_MEDIA_TYPE mt = {};
    mt.majortype = MEDIATYPE_Audio;
    mt.subtype = MEDIASUBTYPE_PCM;
    mt.bFixedSizeSamples = TRUE;
    mt.lSampleSize = pWfx ? pWfx->nBlockAlign : 1;
    mt.formattype = FORMAT_WaveFormatEx;
    mt.cbFormat = cbFormat;
    mt.pbFormat = reinterpret_cast<BYTE *>(const_cast<WAVEFORMATEX *>(pWfx));
    return mt;
}

WAVEFORMATEX CWriterRig::Pcm44k() {
    return CWavFixture::Format(44100, 2, 16);
}

HRESULT CWriterRig::Connect(const AM_MEDIA_TYPE &mt) {
    Source->Pin().SetMediaType(mt);
    return Graph->ConnectDirect(&Source->Pin(), Input, &mt);
}

HRESULT CWriterRig::ConnectPcm44k() {
    WAVEFORMATEX wfx = Pcm44k();
    return Connect(AudioType(&wfx, sizeof(wfx)));
}

HRESULT CWriterRig::Send(const std::vector<BYTE> &data, REFERENCE_TIME start, REFERENCE_TIME stop) {
    return Source->Pin().Deliver(data.data(), static_cast<LONG>(data.size()), &start, &stop);
}

HRESULT CWriterRig::SendUntimed(const std::vector<BYTE> &data) {
    return Source->Pin().Deliver(data.data(), static_cast<LONG>(data.size()), nullptr, nullptr);
}

void CWriterRig::Teardown(ULONG *pWriterLeft, ULONG *pSourceLeft) {
    *pWriterLeft = *pSourceLeft = 0;
    // A second call reports zero for both counts, which were cleared just above.
    if (m_Torn)
        return;
    m_Torn = true;
    if (Control)
        Control->Stop();
    IUnknown **parts[] = {
        reinterpret_cast<IUnknown **>(&Input), reinterpret_cast<IUnknown **>(&Sink),
        reinterpret_cast<IUnknown **>(&Audio), reinterpret_cast<IUnknown **>(&Events),
        reinterpret_cast<IUnknown **>(&Control)};
    for (IUnknown **pp : parts) {
        if (*pp)
            (*pp)->Release();
        *pp = nullptr;
    }
    // The graph holds its own references to both filters, so it goes before their last Release can
    // return zero.
    if (Graph)
        m_GraphLeft = Graph->Release();
    Graph = nullptr;
    if (Writer)
        *pWriterLeft = Writer->Release();
    Writer = nullptr;
    if (Source)
        *pSourceLeft = Source->Release();
    Source = nullptr;
}

// The remainder is 0 to 254, so adding 1 gives 1 to 255. Block 1 starts with 1 + 53 = 54, then 61;
// the i / 251 term keeps the sequence from simply repeating after 255 bytes.
std::vector<BYTE> Pattern(size_t cb, int k) {
    std::vector<BYTE> v(cb);
    for (size_t i = 0; i < cb; ++i)
        v[i] = static_cast<BYTE>(1 + (k * 53 + i * 7 + i / 251) % 255); // never zero
    return v;
}
