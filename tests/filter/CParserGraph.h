// CParserGraph: the writer behind the runtime's own file source and WAVE
// parser, fed a WAV file the graph reads and delivers itself.
#pragma once

#include <windows.h>

#include <control.h>
#include <mmreg.h>
#include <strmif.h>

#include "CEventDrain.h"
#include "NorvAudioWriter.h"

#include <string>
#include <vector>

// Writes frames of 44.1 kHz stereo tone (a second unless told) as the source
// file, in the canonical 44-byte layout, then builds
// the graph with the writer in it; Connect names the output and places the
// parser by hand (an intelligent connection would try other filters). Owns
// one reference on each object it hands out; Teardown releases them and
// reports the last Release of the graph and of the writer.
class CParserGraph {
public:
    explicit CParserGraph(const wchar_t *pszTag, DWORD frames = 44100);
    ~CParserGraph();

    bool Ok() const { return m_Ok; }
    // File source -> WAVE parser -> writer, the writer naming out.
    HRESULT Connect(const std::wstring &out);
    // Runs until the queue shows EC_COMPLETE (or timeoutMs passes, which
    // *pbCompleted tells), stops, and answers every event of the run, the
    // ones queued up to the end of Stop included.
    std::vector<CEventDrain::Event> RunToTheEnd(DWORD timeoutMs, bool *pbCompleted);
    // Seeks the graph back to the start.
    HRESULT Rewind();
    void Teardown(ULONG *pGraphLeft, ULONG *pWriterLeft);

    WAVEFORMATEX Wfx = {};
    std::vector<BYTE> Pcm; // the source file's samples
    IGraphBuilder *Graph = nullptr;
    IMediaControl *Control = nullptr;
    IMediaEvent *Events = nullptr;
    IBaseFilter *Writer = nullptr;
    IKaAudioWriter *Audio = nullptr;

private:
    std::wstring m_Source;
    bool m_Ok = false;
    bool m_Torn = false;
};
