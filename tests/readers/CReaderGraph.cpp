// CReaderGraph: the graph, the run and the finish of one recording.
#include "CReaderGraph.h"

#include "CAxModule.h"
#include "CEventDrain.h"
#include "CFilterPins.h"
#include "NorvAudioWriter.h"

#include <control.h>
#include <evcode.h>
#include <strmif.h>
#include <uuids.h>

namespace {

const CLSID kMpeg1Splitter = {
    0x336475D0, 0x942A, 0x11CE, {0xA8, 0x70, 0x00, 0xAA, 0x00, 0x2F, 0xEA, 0xB5}};
const CLSID kWaveParser = {
    0xD51BD5A1, 0x7548, 0x11CF, {0xA5, 0x20, 0x00, 0x80, 0xC7, 0x7E, 0xF5, 0x8A}};

// Releases what it holds when the recording ends, however it ends.
template <class T> class CHeld {
public:
    CHeld() = default;
    // A holder that was never filled is normal here, because a step that fails returns before the
    // later holders receive anything.
    ~CHeld() {
        if (p)
            p->Release();
    }
    // Gives the address of the inner pointer, so a holder can be passed where COM writes an
    // interface out. It doesn't release a pointer already held, so each holder is filled only
    // once.
    T **operator&() { return &p; }
    T *operator->() const { return p; }
    // Lets a holder be tested with ! and passed as a plain pointer; no reference is added by doing
    // so.
    operator T *() const { return p; }
    T *p = nullptr;

private:
    // A copy would release the same single reference a second time.
    CHeld(const CHeld &) = delete;
    CHeld &operator=(const CHeld &) = delete;
};

// The size check comes first because the subtraction after it would wrap for a text shorter than
// the ending. Case is ignored, so "a.MP3" matches ".mp3".
bool EndsWith(const std::wstring &text, const wchar_t *pszEnd) {
    const std::wstring end(pszEnd);
    return text.size() >= end.size() &&
           _wcsicmp(text.c_str() + text.size() - end.size(), end.c_str()) == 0;
}

std::string Hex(HRESULT hr) {
    char text[16];
    wsprintfA(text, "0x%08lX", static_cast<unsigned long>(hr));
    return text;
}

} // namespace

// Builds source, parser and writer by hand, runs them to the end and finalizes the file. The first
// step that fails ends the work with its name and code in the result; bRan is set only once all
// steps are done.
CReaderGraph::Result CReaderGraph::Record(const std::wstring &source, const std::wstring &output,
                                          const Recording &recording) {
    Result result;
    auto fail = [&result](const char *step, HRESULT hr) {
        result.why = std::string(step) + " answered " + Hex(hr);
        return result;
    };
    // Declared first and so released last, after the pins, filters and control interfaces obtained
    // below.
    CHeld<IGraphBuilder> graph;
    HRESULT hr = CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER,
                                  IID_IGraphBuilder, reinterpret_cast<void **>(&graph));
    if (FAILED(hr))
        return fail("creating the graph", hr);
    CHeld<IBaseFilter> writer;
    hr = CAxModule::Instance().CreateFilter(nullptr, IID_IBaseFilter,
                                            reinterpret_cast<void **>(&writer));
    if (FAILED(hr))
        return fail("creating the writer", hr);
    CHeld<IKaAudioWriter> control;
    CHeld<IKaAudioWriterMetadata> meta;
    CHeld<IFileSinkFilter> sink;
    writer->QueryInterface(IID_IKaAudioWriter, reinterpret_cast<void **>(&control));
    writer->QueryInterface(IID_IKaAudioWriterMetadata, reinterpret_cast<void **>(&meta));
    writer->QueryInterface(IID_IFileSinkFilter, reinterpret_cast<void **>(&sink));
    // The three queries aren't checked one by one; a missing interface shows here as a null
    // pointer.
    if (!control || !meta || !sink)
        return fail("the writer's interfaces", E_NOINTERFACE);
    if (FAILED(hr = control->SetOutputFormat(recording.format)))
        return fail("SetOutputFormat", hr);
    if (FAILED(hr = meta->SetMetadataFlags(recording.dwMetadataFlags)))
        return fail("SetMetadataFlags", hr);
    for (const auto &comment : recording.comments)
        if (FAILED(hr = meta->SetCommentW(comment.first.c_str(), comment.second.c_str())))
            return fail("SetCommentW", hr);
    // Removes the file of an earlier run, so that what is found afterwards comes from this
    // recording. The result is ignored because there is often nothing to delete.
    DeleteFileW(output.c_str());
    if (FAILED(hr = sink->SetFileName(output.c_str(), nullptr)))
        return fail("SetFileName", hr);

    CHeld<IBaseFilter> parser, fileSource;
    const CLSID &parserId = EndsWith(source, L".mp3") ? kMpeg1Splitter : kWaveParser;
    if (FAILED(hr = CoCreateInstance(parserId, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                                     reinterpret_cast<void **>(&parser))))
        return fail("creating the parser", hr);
    if (FAILED(hr = graph->AddFilter(writer, L"Writer")) ||
        FAILED(hr = graph->AddFilter(parser, L"Parser")) ||
        FAILED(hr = graph->AddSourceFilter(source.c_str(), L"Source", &fileSource)))
        return fail("adding the filters", hr);
    // Pins go straight into the inner pointer, and the holder then releases the reference.
    CHeld<IPin> sourceOut, parserIn, parserOut, writerIn;
    sourceOut.p = CFilterPins::First(fileSource, PINDIR_OUTPUT);
    parserIn.p = CFilterPins::First(parser, PINDIR_INPUT);
    writerIn.p = CFilterPins::First(writer, PINDIR_INPUT);
    if (!sourceOut || !parserIn || !writerIn)
        return fail("finding the pins", E_FAIL);
    if (FAILED(hr = graph->ConnectDirect(sourceOut, parserIn, nullptr)))
        return fail("connecting the parser", hr);
    // Looked up only after the input is connected, since a parser may create its output pin once
    // it has seen the stream.
    parserOut.p = CFilterPins::First(parser, PINDIR_OUTPUT);
    if (!parserOut)
        return fail("finding the parser's output", E_FAIL);
    if (FAILED(hr = graph->ConnectDirect(parserOut, writerIn, nullptr)))
        return fail("connecting the writer", hr);

    CHeld<IMediaControl> media;
    CHeld<IMediaEvent> events;
    graph->QueryInterface(IID_IMediaControl, reinterpret_cast<void **>(&media));
    graph->QueryInterface(IID_IMediaEvent, reinterpret_cast<void **>(&events));
    if (!media || !events)
        return fail("the graph's interfaces", E_NOINTERFACE);
    if (FAILED(hr = media->Run()))
        return fail("Run", hr);
    hr = CEventDrain::WaitFor(events, EC_COMPLETE, 30000);
    // Stops and drains before the wait's result is looked at, so a timeout after 30 seconds
    // doesn't leave the graph running.
    media->Stop();
    CEventDrain::Drain(events);
    if (hr != S_OK)
        return fail("waiting for the end of the stream", hr);
    control->GetBytesWritten(&result.llDataBytes);
    // A failure here goes into its own field, and the recording still counts as run.
    result.hrFinalize = control->Finalize();
    result.bRan = true;
    return result;
}
