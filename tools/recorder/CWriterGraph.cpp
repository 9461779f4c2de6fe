// CWriterGraph: creation of the graph manager and the writer, in words when it fails.
#include "CWriterGraph.h"

#include "CErrorText.h"
#include "CWriterFactory.h"

// Assembles the COM objects a recording begins with, in a fixed order: the graph manager, its
// control and event interfaces, the writer from CWriterFactory, then the writer's own interfaces.
// A failing step returns at once with *pWhy filled and releases nothing, so the caller's out
// pointers have to be null beforehand to show which references it now owns.
bool CWriterGraph::Build(IGraphBuilder **ppGraph, IMediaControl **ppControl, IMediaEvent **ppEvent,
                         IBaseFilter **ppWriter, IKaAudioWriter **ppKaWriter,
                         IMediaSeeking **ppSeeking, std::wstring *pWhy) {
    HRESULT hr = CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER,
                                  IID_IGraphBuilder, reinterpret_cast<void **>(ppGraph));
    if (FAILED(hr)) {
        *pWhy = L"cannot create the filter graph manager: " + CErrorText::Describe(hr);
        return false;
    }
    (*ppGraph)->QueryInterface(IID_IMediaControl, reinterpret_cast<void **>(ppControl));
    (*ppGraph)->QueryInterface(IID_IMediaEvent, reinterpret_cast<void **>(ppEvent));
    // The two queries above are judged by their pointers: QueryInterface nulls its out pointer
    // when it fails.
    if (*ppControl == nullptr || *ppEvent == nullptr) {
        *pWhy = L"the filter graph manager lacks its control interfaces";
        return false;
    }

    std::wstring why;
    hr = CWriterFactory::Create(ppWriter, &why);
    if (FAILED(hr)) {
        *pWhy = L"cannot create the writer filter: " + why;
        return false;
    }
    hr = (*ppWriter)->QueryInterface(IID_IKaAudioWriter, reinterpret_cast<void **>(ppKaWriter));
    if (FAILED(hr)) {
        *pWhy = L"the writer filter lacks IKaAudioWriter: " + CErrorText::Describe(hr);
        return false;
    }
    (*ppWriter)->QueryInterface(IID_IMediaSeeking, reinterpret_cast<void **>(ppSeeking));
    return true;
}
