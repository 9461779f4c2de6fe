// CParserGraph: set-up, the connection through the parser, runs, tear-down.
#include "CParserGraph.h"

#include "CAxModule.h"
#include "CFilterPins.h"
#include "CTempFile.h"
#include "CWavFixture.h"

#include <evcode.h>
#include <uuids.h>

namespace {

// {D51BD5A1-7548-11CF-A520-0080C77EF58A}: the runtime's WAVE parser.
const CLSID kWaveParser = {
    0xD51BD5A1, 0x7548, 0x11CF, {0xA5, 0x20, 0x00, 0x80, 0xC7, 0x7E, 0xF5, 0x8A}};

} // namespace

// Any failed step returns early with m_Ok still false, and the pointers obtained so far stay set
// for Teardown to release. Check Ok() before calling Connect, which uses Graph and Writer without
// testing them. COM must already be initialised on the calling thread.
CParserGraph::CParserGraph(const wchar_t *pszTag, DWORD frames) {
    m_Source = CTempFile::Path(pszTag, L"_source.wav");
    Wfx = CWavFixture::Format(44100, 2, 16);
    Pcm = CWavFixture::Tone(Wfx, frames);
    if (!CWavFixture::Write(m_Source, Wfx, Pcm))
        return;
    if (FAILED(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                                reinterpret_cast<void **>(&Graph))))
        return;
    Graph->QueryInterface(IID_IMediaControl, reinterpret_cast<void **>(&Control));
    Graph->QueryInterface(IID_IMediaEvent, reinterpret_cast<void **>(&Events));
    if (FAILED(CAxModule::Instance().CreateFilter(nullptr, IID_IBaseFilter,
                                                  reinterpret_cast<void **>(&Writer))))
        return;
    Writer->QueryInterface(IID_IKaAudioWriter, reinterpret_cast<void **>(&Audio));
    // The QueryInterface results above are not checked one by one; a failed one leaves its pointer
    // null, which is caught here.
    m_Ok = Control && Events && Audio && SUCCEEDED(Graph->AddFilter(Writer, L"Writer"));
}

// The counts are discarded here; a test that wants them calls Teardown itself, and this call then
// does nothing.
CParserGraph::~CParserGraph() {
    ULONG graph = 0, writer = 0;
    Teardown(&graph, &writer);
}

HRESULT CParserGraph::Connect(const std::wstring &out) {
    IFileSinkFilter *pSink = nullptr;
    HRESULT hr = Writer->QueryInterface(IID_IFileSinkFilter, reinterpret_cast<void **>(&pSink));
    if (FAILED(hr))
        return hr;
    hr = pSink->SetFileName(out.c_str(), nullptr);
    pSink->Release();
    if (FAILED(hr))
        return hr;
    IBaseFilter *pSource = nullptr, *pParser = nullptr;
    // This also adds the source to the graph, so after a later failure it stays there until the
    // graph goes.
    hr = Graph->AddSourceFilter(m_Source.c_str(), L"Source", &pSource);
    if (FAILED(hr))
        return hr;
    hr = CoCreateInstance(kWaveParser, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                          reinterpret_cast<void **>(&pParser));
    if (SUCCEEDED(hr))
        hr = Graph->AddFilter(pParser, L"Parser");
    // The parser's output pin exists once its input is connected.
    IPin *pins[4] = {CFilterPins::First(pSource, PINDIR_OUTPUT),
                     CFilterPins::First(pParser, PINDIR_INPUT)};
    if (SUCCEEDED(hr))
        hr = pins[0] && pins[1] ? Graph->ConnectDirect(pins[0], pins[1], nullptr) : E_FAIL;
    if (SUCCEEDED(hr)) {
        pins[2] = CFilterPins::First(pParser, PINDIR_OUTPUT);
        pins[3] = CFilterPins::First(Writer, PINDIR_INPUT);
        // The null media type leaves the format for the two pins to agree on. A pin that was not
        // found gives E_FAIL.
        hr = pins[2] && pins[3] ? Graph->ConnectDirect(pins[2], pins[3], nullptr) : E_FAIL;
    }
    // Runs on success and failure alike; entries never filled are null from the array's
    // initialiser.
    for (IPin *p : pins)
        if (p)
            p->Release();
    if (pParser)
        pParser->Release();
    pSource->Release();
    return hr;
}

std::vector<CEventDrain::Event> CParserGraph::RunToTheEnd(DWORD timeoutMs, bool *pbCompleted) {
    std::vector<CEventDrain::Event> events;
    *pbCompleted = false;
    if (FAILED(Control->Run()))
        return events;
    events = CEventDrain::CollectUntil(Events, EC_COMPLETE, timeoutMs, pbCompleted);
    // The graph does not stop itself at EC_COMPLETE, and a timeout has to end the run too.
    Control->Stop();
    for (const CEventDrain::Event &e : CEventDrain::DrainEvents(Events))
        events.push_back(e);
    return events;
}

HRESULT CParserGraph::Rewind() {
    IMediaSeeking *pSeek = nullptr;
    HRESULT hr = Graph->QueryInterface(IID_IMediaSeeking, reinterpret_cast<void **>(&pSeek));
    if (FAILED(hr))
        return hr;
    LONGLONG zero = 0;
    // Only the start moves to 0; the stop position is left as it was.
    hr = pSeek->SetPositions(&zero, AM_SEEKING_AbsolutePositioning, nullptr,
                             AM_SEEKING_NoPositioning);
    pSeek->Release();
    return hr;
}

void CParserGraph::Teardown(ULONG *pGraphLeft, ULONG *pWriterLeft) {
    *pGraphLeft = *pWriterLeft = 0;
    // A repeated call reports 0 and 0, whatever the first one found.
    if (m_Torn)
        return;
    m_Torn = true;
    if (Control)
        Control->Stop();
    // These interfaces hold references on the graph and the writer, so they go first; a live Audio
    // would keep the writer's count at 1 or more.
    IUnknown **parts[] = {reinterpret_cast<IUnknown **>(&Audio),
                          reinterpret_cast<IUnknown **>(&Events),
                          reinterpret_cast<IUnknown **>(&Control)};
    for (IUnknown **pp : parts) {
        if (*pp)
            (*pp)->Release();
        *pp = nullptr;
    }
    // The graph holds its own reference on the writer, so it is released first for the writer's
    // count to show only leaks.
    if (Graph)
        *pGraphLeft = Graph->Release();
    Graph = nullptr;
    if (Writer)
        *pWriterLeft = Writer->Release();
    Writer = nullptr;
    // Deleted last, because the graph's file source may have it open until then.
    CTempFile::Remove(m_Source);
}
