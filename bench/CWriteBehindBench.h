// CWriteBehindBench: the write-behind queue feeding a file against a bare
// WriteFile loop of 64 KiB blocks.
#pragma once

#include <windows.h>

#include <string>

#include "common/fileio/CWriteBehindQueue.h"

// Each round writes the same number of bytes three ways, in an order that
// rotates from round to round: a bare WriteFile loop of 64 KiB blocks from
// offset 0 (the baseline), and the queue fed 64-byte and 4 KiB pushes into
// a file behind a 46-byte header (the WAV layout), its writer thread
// coalescing them into 64 KiB-aligned blocks; the header is rewritten at
// the end through a barrier, the queue stopped and the file closed. The
// queue's bound is 10 s of 44.1 kHz 16-bit stereo, the Block policy. Every
// side starts from no file. One queue serves every round, as the writer's
// output session keeps its queue (and the ring's memory) from file to file.
class CWriteBehindBench {
public:
    struct Result {
        double bareMBps = 0; // medians over the rounds
        double small64MBps = 0;
        double push4kMBps = 0;
        double ratio64 = 0; // medians of the per-round queue/bare ratios
        double ratio4k = 0;
        ULONG highWater64 = 0; // most bytes queued, worst round
        ULONG highWater4k = 0;
    };

    CWriteBehindBench();
    ~CWriteBehindBench();

    bool Measure(DWORD cbRound, int cRounds, Result *pResult, std::wstring *pWhy);

private:
    bool BareRound(DWORD cbTotal, double *pSeconds, std::wstring *pWhy);
    bool QueueRound(DWORD cbPush, DWORD cbTotal, double *pSeconds, ULONG *pHighWater,
                    std::wstring *pWhy);
    double Now() const;

    LARGE_INTEGER m_Frequency = {};
    std::wstring m_BarePath;
    std::wstring m_QueuePath;
    BYTE *m_pData = nullptr; // 64 KiB of sample bytes
    CWriteBehindQueue m_Queue;
};
