// CFlacRicePlan: how one subframe's residual is partitioned and coded.
#pragma once

#include <cstdint>

// The partition order, each partition's Rice parameter (or escape with a
// raw bit count) and the exact length of the coded residual in bits.
struct CFlacRicePlan {
    static const unsigned kMaxPartitionOrder = 8;
    static const unsigned kMaxPartitions = 1u << kMaxPartitionOrder;

    unsigned order = 0;
    bool bRice2 = false;           // 5-bit parameters (some parameter above 14)
    uint8_t param[kMaxPartitions]; // Rice parameter, meaningful when !escaped
    uint8_t rawBits[kMaxPartitions];
    bool escaped[kMaxPartitions];
    uint64_t bits = 0; // method, order and every partition
};
