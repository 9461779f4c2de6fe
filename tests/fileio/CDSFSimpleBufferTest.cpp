// Tests of the aligned scratch buffer: growth, reuse, alignment and failed growth.
#include <windows.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "common/fileio/CDSFSimpleBuffer.h"

namespace {

BYTE PatternByte(UINT32 i) {
    return static_cast<BYTE>(i * 7 + 3);
}

void FillPattern(CDSFSimpleBuffer &buffer) {
    for (UINT32 i = 0; i < buffer.Capacity(); i++) {
        buffer.Data()[i] = PatternByte(i);
    }
}

// Index of the first byte in [0, count) that lost the pattern, or -1.
long FirstBrokenByte(const CDSFSimpleBuffer &buffer, UINT32 count) {
    for (UINT32 i = 0; i < count; i++) {
        if (buffer.Data()[i] != PatternByte(i)) {
            return static_cast<long>(i);
        }
    }
    return -1;
}

struct ReserveSequence {
    const char *name;
    std::vector<UINT32> sizes;      // Reserve calls, in order
    std::vector<UINT32> capacities; // capacity expected after each one
};

const ReserveSequence kSequences[] = {
    {"zero on a new buffer holds no block", {0}, {0}},
    {"smaller request keeps the block", {100, 50}, {100, 100}},
    {"zero request keeps the block", {100, 0}, {100, 100}},
    {"growth keeps the old bytes", {100, 200}, {100, 200}},
    {"exact growth, no headroom",
     {1, 31, 32, 33, 4095, 4096, 4096, 10},
     {1, 31, 32, 33, 4095, 4096, 4096, 4096}},
    {"zero first, then a block", {0, 0, 64}, {0, 0, 64}},
};

} // namespace

// Each step checks what the buffer promises after every Reserve: the
// capacity asked for (never less, never shrinking), the used count reset, a
// 32-byte aligned start, an untouched block when no growth was needed, and
// the old bytes carried over when it grew.
TEST(CDSFSimpleBuffer, ReserveSequences) {
    for (const ReserveSequence &seq : kSequences) {
        SCOPED_TRACE(seq.name);
        CDSFSimpleBuffer buffer;
        EXPECT_EQ(buffer.Data(), nullptr);
        EXPECT_EQ(buffer.Capacity(), 0u);
        EXPECT_EQ(buffer.Used(), 0u);
        for (size_t step = 0; step < seq.sizes.size(); step++) {
            SCOPED_TRACE(testing::Message()
                         << "step " << step << ": Reserve(" << seq.sizes[step] << ")");
            BYTE *const pBefore = buffer.Data();
            const UINT32 cbBefore = buffer.Capacity();
            buffer.SetUsed(cbBefore / 2 + 1);

            ASSERT_EQ(buffer.Reserve(seq.sizes[step]), S_OK);

            EXPECT_EQ(buffer.Capacity(), seq.capacities[step]);
            EXPECT_EQ(buffer.Used(), 0u);
            if (buffer.Capacity() == 0) {
                EXPECT_EQ(buffer.Data(), nullptr);
            } else {
                ASSERT_NE(buffer.Data(), nullptr);
                EXPECT_EQ(reinterpret_cast<uintptr_t>(buffer.Data()) % 32, 0u);
            }
            if (cbBefore >= seq.sizes[step] && cbBefore > 0) {
                EXPECT_EQ(buffer.Data(), pBefore) << "a large enough block must not move";
            }
            EXPECT_EQ(FirstBrokenByte(buffer, cbBefore), -1) << "old bytes lost";
            FillPattern(buffer);
        }
    }
}

// Growth that cannot be satisfied answers E_OUTOFMEMORY and leaves the buffer
// describing the block it still holds, which stays usable. In a 32-bit
// process these sizes cannot exist; the ones within a few dozen bytes of 4 GiB
// also overflow the aligned allocator's own size arithmetic, so they must be
// refused before reaching it rather than come back as a tiny block. A 64-bit
// process may well get such a block, and then it must be a real one.
TEST(CDSFSimpleBuffer, FailedGrowthKeepsTheBlock) {
    const UINT32 kHugeSizes[] = {0xFFFFFFFFu, 0xFFFFFFF0u, 0xFFFFFFDCu, 0xFFFFFFC0u, 0xF0000000u};
    const bool b32 = sizeof(void *) == 4;
    for (const UINT32 huge : kHugeSizes) {
        SCOPED_TRACE(testing::Message() << "Reserve(0x" << std::hex << huge << ")");

        CDSFSimpleBuffer empty;
        const HRESULT hrEmpty = empty.Reserve(huge);
        if (b32 || hrEmpty != S_OK) {
            EXPECT_EQ(hrEmpty, E_OUTOFMEMORY);
            EXPECT_EQ(empty.Data(), nullptr);
            EXPECT_EQ(empty.Capacity(), 0u);
        } else {
            EXPECT_EQ(empty.Capacity(), huge);
            EXPECT_NE(empty.Data(), nullptr);
        }

        CDSFSimpleBuffer held;
        ASSERT_EQ(held.Reserve(100), S_OK);
        FillPattern(held);
        BYTE *const pOld = held.Data();
        held.SetUsed(60);
        const HRESULT hr = held.Reserve(huge);
        EXPECT_EQ(held.Used(), 0u);
        if (b32 || hr != S_OK) {
            EXPECT_EQ(hr, E_OUTOFMEMORY);
            EXPECT_EQ(held.Data(), pOld);
            EXPECT_EQ(held.Capacity(), 100u);
        } else {
            EXPECT_EQ(held.Capacity(), huge);
            held.Data()[huge - 1] = 0x5A; // the far end of the block is really there
        }
        EXPECT_EQ(FirstBrokenByte(held, 100), -1);

        // The heap is intact and the buffer grows normally afterwards.
        ASSERT_EQ(held.Reserve(held.Capacity() < 200 ? 200 : 10), S_OK);
        EXPECT_EQ(FirstBrokenByte(held, 100), -1);
    }
}
