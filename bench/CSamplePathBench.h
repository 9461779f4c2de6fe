// CSamplePathBench: the writer's sample path against a bare WriteFile loop.
#pragma once

#include <windows.h>
#include <control.h>
#include <strmif.h>

#include <string>

#include "NorvAudioWriter.h"

class CTestSourceFilter;

// The writer sits in a running filter graph, connected to the test source
// with 16-bit stereo PCM. Each round is written three times: by the writer
// in WRITERFORMAT_RAW (every byte it receives goes to its file unchanged),
// by the writer in WRITERFORMAT_WAV (a header in front, kept current while
// the samples flow), by a bare WriteFile loop, and by the same loop behind
// a 46-byte header that it rewrites before closing. The last one prices the
// WAV layout itself: with the data at offset 46 every write covers parts of
// pages, which costs the page cache more than aligned writes. One runtime sample (from
// the runtime's own memory allocator) is filled once and delivered again and
// again straight to the writer's IMemInputPin: fetching a fresh sample per
// block would cost more than the write being measured. The bare side writes
// the same buffer with the same CreateFile flags as the writer's file sink.
// Every side starts from no file, as a new recording does, so all of them
// pay for growing it and none for cutting an old one.
class CSamplePathBench {
public:
    struct Result {
        double filterMBps = 0; // medians over the rounds (raw mode)
        double wavMBps = 0;
        double bareMBps = 0;
        double ratio = 0; // median of the per-round filter/bare ratios
        double bareWavMBps = 0;
        double wavRatio = 0;        // median of the per-round wav/raw ratios
        double wavBareRatio = 0;    // median of the per-round wav/bare-wav ratios
        double steadyRatio = 0;     // the same for samples 2..N only (no open, no finish)
        double filterFinishMs = 0;  // median Finalize time (trailer, end of file, close)
        double bareCloseMs = 0;     // median CloseHandle time
        double allocsPerSample = 0; // after the first sample, worst round
        LONG allocsFirstSample = 0; // opening the output included
        LONG allocsFinish = 0;      // Finalize
    };

    CSamplePathBench();
    ~CSamplePathBench();

    // Builds the graph and the sample; on failure pWhy says what failed.
    bool Setup(std::wstring *pWhy);
    bool Measure(DWORD cbBlock, DWORD cbRound, int cRounds, Result *pResult, std::wstring *pWhy);
    // The writer's outputs from the next round on write behind a queue of
    // this many milliseconds (block policy, no flushes); 0 the direct path.
    void SetWriteBehind(DWORD boundMs) { m_WriteBehindMs = boundMs; }

private:
    // Times of one round: the whole of it, samples 2..N, and the finish.
    struct Times {
        double whole = 0;
        double steady = 0;
        double finish = 0;
    };
    bool FilterRound(REFGUID format, DWORD cSamples, Times *pTimes, LONG *pFirst, LONG *pSteady,
                     LONG *pFinish, std::wstring *pWhy);
    // cbLead: bytes of a header written first and rewritten at the end.
    bool BareRound(DWORD cbBlock, DWORD cSamples, DWORD cbLead, Times *pTimes, std::wstring *pWhy);
    double Now() const;

    LARGE_INTEGER m_Frequency = {};
    std::wstring m_FilterPath;
    std::wstring m_BarePath;
    IGraphBuilder *m_pGraph = nullptr;
    IMediaControl *m_pControl = nullptr;
    IBaseFilter *m_pWriter = nullptr;
    IKaAudioWriter *m_pAudio = nullptr;
    IMemInputPin *m_pInput = nullptr;
    CTestSourceFilter *m_pSource = nullptr;
    IMemAllocator *m_pAllocator = nullptr;
    IMediaSample *m_pSample = nullptr;
    BYTE *m_pData = nullptr;
    DWORD m_WriteBehindMs = 0;
};
