// CFlacRiceCoder: the partitioned Rice coding of a prediction residual, with
// the search for the partition order and the parameters.
#pragma once

#include "common/flac/CFlacBitWriter.h"
#include "common/flac/CFlacRicePlan.h"

#include <cstdint>

// Residuals arrive folded (0, -1, 1, -2 ... as 0, 1, 2, 3 ...), one per
// sample after the predictor's warm-up: n - predOrder of them for a block of
// n samples. The sums of each partition are taken once at the highest order
// searched and merged pairwise for the lower ones, so the search reads the
// residual once; the chosen plan's exact length costs one more pass.
class CFlacRiceCoder {
public:
    // Scratch the caller owns: 2^(kMaxPartitionOrder + 1) of each.
    struct Scratch {
        uint64_t sums[2 * CFlacRicePlan::kMaxPartitions];
        uint32_t ors[2 * CFlacRicePlan::kMaxPartitions];
    };

    // The highest partition order a block allows: n divisible by 2^order and
    // the first partition longer than the warm-up.
    static unsigned MaxOrderFor(unsigned n, unsigned predOrder, unsigned wanted);

    static void Plan(const uint32_t *pFolded, unsigned n, unsigned predOrder, unsigned minOrder,
                     unsigned maxOrder, Scratch *pScratch, CFlacRicePlan *pPlan);
    static void Write(CFlacBitWriter *pWriter, const uint32_t *pFolded, unsigned n,
                      unsigned predOrder, const CFlacRicePlan &plan);
};
