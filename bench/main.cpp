// norvbench: the writer's sample path in raw and in WAV mode against a bare
// WriteFile loop, per block size, with the filter's heap allocations per
// sample; then the write-behind queue fed small pushes against a bare loop of
// 64 KiB blocks.
// Usage: norvbench [MiB per round (default 32)] [rounds (default 7)]
#include <windows.h>
#include <objbase.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "CSamplePathBench.h"
#include "CWriteBehindBench.h"

// Runs the sample path benchmark for two passes and then, if that succeeded, the write-behind
// queue benchmark. Both use the same volume per round and number of rounds. The exit code is 0
// when everything was measured, 1 when COM, a setup or a measurement failed, and 2 for arguments
// out of range.
int main(int argc, char **argv) {
    DWORD mibPerRound = argc > 1 ? static_cast<DWORD>(std::atoi(argv[1])) : 32;
    int cRounds = argc > 2 ? std::atoi(argv[2]) : 7;
    // Text that is no number becomes 0 and is refused, and a negative size turns into a huge DWORD
    // and is refused too. The upper limit keeps the byte count computed below within a DWORD: 1024
    // MiB are 1,073,741,824 bytes.
    if (mibPerRound < 1 || mibPerRound > 1024 || cRounds < 1 || cRounds > 99) {
        std::fprintf(stderr, "usage: norvbench [MiB per round 1..1024] [rounds 1..99]\n");
        return 2;
    }
    // A failed initialization must not be balanced by CoUninitialize, hence the direct return.
    if (FAILED(CoInitializeEx(nullptr, COINIT_MULTITHREADED)))
        return 1;
    int status = 0;
    {
        // The enclosing block destroys this object before the second benchmark starts and before
        // CoUninitialize runs.
        CSamplePathBench bench;
        std::wstring why;
        if (!bench.Setup(&why)) {
            std::fprintf(stderr, "norvbench: %ls\n", why.c_str());
            status = 1;
        } else {
            std::printf("writer (WRITERFORMAT_RAW, WRITERFORMAT_WAV) vs bare WriteFile, %lu MiB "
                        "per round, %d paired rounds, medians\n",
                        static_cast<unsigned long>(mibPerRound), cRounds);
            std::printf("%-8s %9s %9s %10s %9s %9s %8s %9s %11s %17s %14s %16s\n", "block",
                        "raw MB/s", "wav MB/s", "bare MB/s", "bare+46", "raw/bare", "wav/raw",
                        "wav/b+46", "steady r/b", "finish/close ms", "allocs/sample*",
                        "first/finish");
            // The direct path first, then the same with write-behind (a 10 s
            // queue), which also takes the small samples a capture device gives.
            const DWORD blocks[] = {4096, 16384, 65536, 262144, 1048576};
            const DWORD behindBlocks[] = {64, 4096, 16384, 65536, 262144, 1048576};
            // The order of the passes matters: write-behind is switched on at the start of the
            // second pass and is not switched off again, so the direct path has to be measured
            // first.
            for (int pass = 0; pass < 2 && status == 0; ++pass) {
                if (pass == 1) {
                    bench.SetWriteBehind(10000);
                    std::printf("the same with write-behind (10 s queue, block policy):\n");
                }
                const DWORD *pBlocks = pass == 0 ? blocks : behindBlocks;
                // These counts must match the lengths of the two arrays above; the second has one
                // entry more, the 64-byte block.
                const size_t cBlocks = pass == 0 ? 5 : 6;
                for (size_t iBlock = 0; iBlock < cBlocks; ++iBlock) {
                    const DWORD cbBlock = pBlocks[iBlock];
                    CSamplePathBench::Result r;
                    if (!bench.Measure(cbBlock, mibPerRound * 1024 * 1024, cRounds, &r, &why)) {
                        std::fprintf(stderr, "norvbench: %ls\n", why.c_str());
                        // The break leaves only the loop over the block sizes; the status ends the
                        // loop over the passes and also skips the second benchmark.
                        status = 1;
                        break;
                    }
                    char block[16];
                    // Picks the unit for the row's label: 64 gives "64 B", 262144 gives "256 KiB"
                    // and 1048576 gives "1 MiB". The integer divisions are exact for the sizes
                    // listed above.
                    if (cbBlock >= 1048576)
                        std::snprintf(block, sizeof(block), "%lu MiB",
                                      static_cast<unsigned long>(cbBlock / 1048576));
                    else if (cbBlock < 1024)
                        std::snprintf(block, sizeof(block), "%lu B",
                                      static_cast<unsigned long>(cbBlock));
                    else
                        std::snprintf(block, sizeof(block), "%lu KiB",
                                      static_cast<unsigned long>(cbBlock / 1024));
                    // Two columns hold a pair of values each: the writer's finish time against the
                    // bare loop's close time, and the allocations of the first sample against
                    // those of the finish. The arguments must keep the order of the headings
                    // printed before the loops.
                    std::printf(
                        "%-8s %9.0f %9.0f %10.0f %9.0f %9.3f %8.3f %9.3f %11.3f %8.2f / %6.2f "
                        "%14.3f %9ld / %ld\n",
                        block, r.filterMBps, r.wavMBps, r.bareMBps, r.bareWavMBps, r.ratio,
                        r.wavRatio, r.wavBareRatio, r.steadyRatio, r.filterFinishMs, r.bareCloseMs,
                        r.allocsPerSample, r.allocsFirstSample, r.allocsFinish);
                    // Shows each row as soon as it is measured, even when the output goes to a
                    // pipe or a file.
                    std::fflush(stdout);
                }
            }
            std::printf("ratios of whole rounds (open, samples, finish): raw/bare the raw "
                        "writer against the bare loop, wav/b+46 the WAV writer against the bare "
                        "loop behind a 46-byte header; steady r/b: raw, samples 2..N only\n"
                        "* heap allocations made by NorvAudioWriter.ax's own code per sample after "
                        "the first (worst round); MB/s = MiB/s\n");
        }
    }
    // Runs only after a complete first part, so a failure there is not followed by further tables.
    if (status == 0) {
        CWriteBehindBench bench;
        CWriteBehindBench::Result r;
        std::wstring why;
        // One call measures both push sizes and the bare loop, so the two rows below repeat the
        // same bare figure.
        if (!bench.Measure(mibPerRound * 1024 * 1024, cRounds, &r, &why)) {
            std::fprintf(stderr, "norvbench: %ls\n", why.c_str());
            status = 1;
        } else {
            std::printf(
                "\nwrite-behind queue into a file behind a 46-byte header vs bare WriteFile "
                "of 64 KiB blocks, %lu MiB per round, %d paired rounds, medians\n",
                static_cast<unsigned long>(mibPerRound), cRounds);
            std::printf("%-8s %10s %9s %9s %11s\n", "push", "bare MB/s", "wb MB/s", "wb/bare",
                        "high water");
            std::printf("%-8s %10.0f %9.0f %9.3f %11lu\n", "64 B", r.bareMBps, r.small64MBps,
                        r.ratio64, static_cast<unsigned long>(r.highWater64));
            std::printf("%-8s %10.0f %9.0f %9.3f %11lu\n", "4 KiB", r.bareMBps, r.push4kMBps,
                        r.ratio4k, static_cast<unsigned long>(r.highWater4k));
            std::printf("wb/bare: median of the per-round ratios of whole rounds (open, pushes, "
                        "header rewrite, drain, close); high water: most bytes queued (bound "
                        "1764000), worst round\n");
        }
    }
    // Reached on success and on failure alike, after both benchmark objects have gone out of
    // scope.
    CoUninitialize();
    return status;
}
