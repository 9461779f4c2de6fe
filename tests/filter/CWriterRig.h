// CWriterRig: a writer filter and the test source in one filter graph,
// connected with the media type a test chooses.
#pragma once

#include <windows.h>

#include <control.h>
#include <mmreg.h>
#include <strmif.h>

#include "NorvAudioWriter.h"

#include <vector>

class CTestSourceFilter;

// Owns one reference on each object it hands out. Teardown releases them in
// the order a host would (interfaces, the graph, then the filters) and
// reports the last Release of the writer and of the source, which must both
// be zero.
class CWriterRig {
public:
    CWriterRig();
    ~CWriterRig();

    // True when the graph, the writer and the source exist and sit in the graph.
    bool Ok() const { return m_Ok; }

    // An audio media type around a WAVEFORMATEX (cbFormat from the argument).
    static AM_MEDIA_TYPE AudioType(const WAVEFORMATEX *pWfx, ULONG cbFormat);
    // 44100 Hz, 2 channels, 16 bits; 18-byte format.
    static WAVEFORMATEX Pcm44k();

    HRESULT Connect(const AM_MEDIA_TYPE &mt);
    HRESULT ConnectPcm44k();
    // One sample with start and stop times.
    HRESULT Send(const std::vector<BYTE> &data, REFERENCE_TIME start, REFERENCE_TIME stop);
    // One sample without time stamps.
    HRESULT SendUntimed(const std::vector<BYTE> &data);

    // The writer's and the source's last Release (0 each when nothing leaked).
    void Teardown(ULONG *pWriterLeft, ULONG *pSourceLeft);
    // The graph's last Release, known after Teardown.
    ULONG GraphLeft() const { return m_GraphLeft; }

    IGraphBuilder *Graph = nullptr;
    IMediaControl *Control = nullptr;
    IMediaEvent *Events = nullptr;
    IBaseFilter *Writer = nullptr;
    IKaAudioWriter *Audio = nullptr;
    IFileSinkFilter2 *Sink = nullptr;
    IPin *Input = nullptr;
    CTestSourceFilter *Source = nullptr;

private:
    bool m_Ok = false;
    bool m_Torn = false;
    ULONG m_GraphLeft = 0;
};

// A recognisable byte pattern: byte i of block k.
std::vector<BYTE> Pattern(size_t cb, int k);
