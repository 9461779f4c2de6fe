// norvbench: the writer's raw sample path against a bare WriteFile loop,
// per block size, with the filter's heap allocations per sample.
// Usage: norvbench [MiB per round (default 32)] [rounds (default 7)]
#include <objbase.h>
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "CSamplePathBench.h"

// Runs the benchmark from the command line and prints one table row per block size. It checks the
// arguments, starts COM, calls Setup once and then Measure for each size on the same bench object,
// stopping at the first failure. The exit code is 0 on success, 1 when COM, Setup or Measure fails
// and 2 for bad arguments.
int main(int argc, char **argv) {
    DWORD mibPerRound = argc > 1 ? static_cast<DWORD>(std::atoi(argv[1])) : 32;
    int cRounds = argc > 2 ? std::atoi(argv[2]) : 7;
    // Text that is not a number becomes 0 and a negative size wraps to a huge DWORD, so both are
    // refused here. The upper limit of 1024 MiB is 2^30 bytes, which still fits the DWORD passed
    // to Measure.
    if (mibPerRound < 1 || mibPerRound > 1024 || cRounds < 1 || cRounds > 99) {
        std::fprintf(stderr, "usage: norvbench [MiB per round 1..1024] [rounds 1..99]\n");
        return 2;
    }
    if (FAILED(CoInitializeEx(nullptr, COINIT_MULTITHREADED)))
        return 1;
    int status = 0;
    {
        // The inner block destroys bench, and with it the COM pointers it holds, before
        // CoUninitialize runs.
        CSamplePathBench bench;
        std::wstring why;
        if (!bench.Setup(&why)) {
            std::fprintf(stderr, "norvbench: %ls\n", why.c_str());
            status = 1;
        } else {
            std::printf("writer (WRITERFORMAT_RAW) vs bare WriteFile, %lu MiB per round, "
                        "%d paired rounds, medians\n",
                        static_cast<unsigned long>(mibPerRound), cRounds);
            std::printf("%-8s %11s %10s %11s %11s %17s %14s %16s\n", "block", "filter MB/s",
                        "bare MB/s", "filter/bare", "steady f/b", "finish/close ms",
                        "allocs/sample*", "first/finish");
            const DWORD blocks[] = {4096, 16384, 65536, 262144, 1048576};
            for (DWORD cbBlock : blocks) {
                // New for each size, because Measure only ever raises the allocation maxima.
                CSamplePathBench::Result r;
                if (!bench.Measure(cbBlock, mibPerRound * 1024 * 1024, cRounds, &r, &why)) {
                    std::fprintf(stderr, "norvbench: %ls\n", why.c_str());
                    status = 1;
                    break;
                }
                char block[16];
                if (cbBlock >= 1048576)
                    std::snprintf(block, sizeof(block), "%lu MiB",
                                  static_cast<unsigned long>(cbBlock / 1048576));
                else
                    std::snprintf(block, sizeof(block), "%lu KiB",
                                  static_cast<unsigned long>(cbBlock / 1024));
                std::printf("%-8s %11.0f %10.0f %11.3f %11.3f %8.2f / %6.2f %14.3f %9ld / %ld\n",
                            block, r.filterMBps, r.bareMBps, r.ratio, r.steadyRatio,
                            r.filterFinishMs, r.bareCloseMs, r.allocsPerSample, r.allocsFirstSample,
                            r.allocsFinish);
                // Shows each row as soon as it is measured, even when the output is redirected.
                std::fflush(stdout);
            }
            std::printf("filter/bare: throughput ratio of whole rounds (open, samples, finish); "
                        "steady f/b: samples 2..N only\n"
                        "* heap allocations made by NorvAudioWriter.ax's own code per sample after "
                        "the first (worst round); MB/s = MiB/s\n");
        }
    }
    CoUninitialize();
    return status;
}
