// CWriterGraph: the graph manager and the writer filter a recording starts with.
#pragma once

#include <windows.h>
#include <dshow.h>

#include <string>

#include "NorvAudioWriter.h"

class CWriterGraph {
public:
    // Creates the filter graph manager with its control and event interfaces,
    // and the writer filter with IKaAudioWriter and, where it has it,
    // IMediaSeeking (left null otherwise). The writer is not yet in the graph.
    // False with *pWhy set when a part is missing; what was made so far stays
    // in the out pointers for the caller to release.
    static bool Build(IGraphBuilder **ppGraph, IMediaControl **ppControl, IMediaEvent **ppEvent,
                      IBaseFilter **ppWriter, IKaAudioWriter **ppKaWriter,
                      IMediaSeeking **ppSeeking, std::wstring *pWhy);
};
