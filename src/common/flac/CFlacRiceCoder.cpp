// CFlacRiceCoder: partition search and residual writing.
#include "common/flac/CFlacRiceCoder.h"

namespace {

// Chooses and writes the Rice coding of a folded residual. Plan limits the partition order,
// gathers a sum and the ORed bits per partition, compares the estimated cost of each order through
// Choose, and then counts the exact bits of the winner. Write emits that plan. Both walk the
// residual by the same partition ends, so Write needs the pFolded, n and predOrder that the plan
// was made from.
const unsigned kMaxRice1 = 14; // 15 is the 4-bit escape
const unsigned kMaxRice2 = 30; // 31 is the 5-bit escape

unsigned BitLength(uint32_t v) {
    unsigned n = 0;
    while (v != 0) {
        n++;
        v >>= 1;
    }
    return n;
}

// Estimated bits of m folded values summing to s with parameter k: each value
// loses on average half of what the shift drops.
uint64_t RiceCost(uint64_t s, uint64_t m, unsigned k) {
    // Ten values summing to 100 with k = 3: 100 >> 3 is 12, the loss is (10 - 1) / 2 = 4, and the
    // estimate is 10 * 4 + 8 = 48 bits.
    uint64_t q = s >> k;
    if (k > 0) {
        const uint64_t loss = (m - (m >> k)) / 2;
        q = q > loss ? q - loss : 0;
    }
    return m * (k + 1) + q;
}

// The best coding of one partition: parameter, or escape with raw bits.
void Choose(uint64_t s, uint64_t m, uint32_t orBits, uint8_t *pParam, uint8_t *pRaw, bool *pEscaped,
            uint64_t *pCost) {
    unsigned bestK = 0;
    uint64_t best = RiceCost(s, m, 0);
    for (unsigned k = 1; k <= kMaxRice2; k++) {
        const uint64_t c = RiceCost(s, m, k);
        // The search ends at the first k that costs more than the best so far; on a tie the larger
        // k is taken.
        if (c > best)
            break;
        best = c;
        bestK = k;
    }
    best += bestK > kMaxRice1 ? 5 : 4;
    // The OR is as wide as the widest folded value, and that width also holds the signed value:
    // folded 5 is -3, which fits in 3 bits. A partition of zeros needs no raw bits at all.
    const unsigned raw = BitLength(orBits);
    const uint64_t escCost = 4 + 5 + m * raw;
    // The raw width is written in a 5-bit field, so 32 cannot be expressed.
    if (raw <= 31 && escCost < best) {
        *pEscaped = true;
        *pRaw = static_cast<uint8_t>(raw);
        *pParam = 0;
        *pCost = escCost;
    } else {
        *pEscaped = false;
        *pParam = static_cast<uint8_t>(bestK);
        *pRaw = 0;
        *pCost = best;
    }
}

} // namespace

unsigned CFlacRiceCoder::MaxOrderFor(unsigned n, unsigned predOrder, unsigned wanted) {
    unsigned order =
        wanted > CFlacRicePlan::kMaxPartitionOrder ? CFlacRicePlan::kMaxPartitionOrder : wanted;
    // For n = 1152 and predOrder 12, order 8 does not divide the block and order 7 leaves 9
    // samples per partition, so order 6 with 18 is the highest. Order 0 is accepted without a
    // test.
    while (order > 0 && ((n & ((1u << order) - 1)) != 0 || (n >> order) <= predOrder))
        order--;
    return order;
}

void CFlacRiceCoder::Plan(const uint32_t *pFolded, unsigned n, unsigned predOrder,
                          unsigned minOrder, unsigned maxOrder, Scratch *pScratch,
                          CFlacRicePlan *pPlan) {
    maxOrder = MaxOrderFor(n, predOrder, maxOrder);
    // Lowering minOrder makes sure the search below tries at least one order and fills the plan.
    if (minOrder > maxOrder)
        minOrder = maxOrder;
    // Level maxOrder's sums in the upper half of the scratch, each lower
    // order's in front of it.
    uint64_t *sums = pScratch->sums;
    uint32_t *ors = pScratch->ors;
    const unsigned parts = 1u << maxOrder;
    const unsigned len = n >> maxOrder;
    {
        uint64_t *s = sums + parts;
        uint32_t *o = ors + parts;
        unsigned at = 0;
        for (unsigned p = 0; p < parts; p++) {
            // pFolded starts after the warm-up, so the ends are block positions less predOrder: n
            // = 4096 in four partitions with predOrder 8 gives 1016, 2040, 3064 and 4088. The
            // first partition is thus the short one.
            const unsigned end = (p + 1) * len - predOrder;
            uint64_t sum = 0;
            uint32_t orb = 0;
            for (; at < end; at++) {
                sum += pFolded[at];
                orb |= pFolded[at];
            }
            s[p] = sum;
            o[p] = orb;
        }
    }
    // Partition p of an order sits at index 2^order + p and its two halves at twice that index and
    // the next, so no level overwrites another. The OR merges the same way as the sum.
    for (unsigned order = maxOrder; order > 0; order--) {
        const unsigned cnt = 1u << order;
        uint64_t *hi = sums + cnt, *lo = sums + cnt / 2;
        uint32_t *ohi = ors + cnt, *olo = ors + cnt / 2;
        for (unsigned p = 0; p < cnt / 2; p++) {
            lo[p] = hi[2 * p] + hi[2 * p + 1];
            olo[p] = ohi[2 * p] | ohi[2 * p + 1];
        }
    }

    uint64_t bestBits = ~0ull;
    CFlacRicePlan trial;
    for (unsigned order = minOrder; order <= maxOrder; order++) {
        const unsigned cnt = 1u << order;
        const uint64_t *s = sums + cnt;
        const uint32_t *o = ors + cnt;
        // The method takes 2 bits and the partition order 4.
        uint64_t total = 6;
        bool rice2 = false;
        for (unsigned p = 0; p < cnt; p++) {
            const uint64_t m = (n >> order) - (p == 0 ? predOrder : 0);
            uint64_t cost;
            Choose(s[p], m, o[p], &trial.param[p], &trial.rawBits[p], &trial.escaped[p], &cost);
            total += cost;
            if (!trial.escaped[p] && trial.param[p] > kMaxRice1)
                rice2 = true;
        }
        if (rice2)
            total += cnt; // every parameter field one bit longer
        // The strict comparison keeps the lower order on a tie.
        if (total < bestBits) {
            bestBits = total;
            pPlan->order = order;
            pPlan->bRice2 = rice2;
            for (unsigned p = 0; p < cnt; p++) {
                pPlan->param[p] = trial.param[p];
                pPlan->rawBits[p] = trial.rawBits[p];
                pPlan->escaped[p] = trial.escaped[p];
            }
        }
    }

    // The exact length of the plan chosen.
    const unsigned cnt = 1u << pPlan->order;
    const unsigned plen = n >> pPlan->order;
    const unsigned pbits = pPlan->bRice2 ? 5 : 4;
    uint64_t bits = 6;
    unsigned at = 0;
    for (unsigned p = 0; p < cnt; p++) {
        const unsigned end = (p + 1) * plen - predOrder;
        const unsigned m = end - at;
        if (pPlan->escaped[p]) {
            bits += pbits + 5 + static_cast<uint64_t>(m) * pPlan->rawBits[p];
            at = end;
            continue;
        }
        const unsigned k = pPlan->param[p];
        uint64_t q = 0;
        // Each value costs its quotient in unary, a stop bit and k low bits: 13 with k = 2 takes 3
        // + 1 + 2 = 6 bits.
        for (; at < end; at++)
            q += pFolded[at] >> k;
        bits += pbits + q + static_cast<uint64_t>(m) * (k + 1);
    }
    pPlan->bits = bits;
}

void CFlacRiceCoder::Write(CFlacBitWriter *pWriter, const uint32_t *pFolded, unsigned n,
                           unsigned predOrder, const CFlacRicePlan &plan) {
    // The field width holds for the whole residual, so one parameter above 14 widens the field of
    // every partition, escaped ones included.
    const unsigned pbits = plan.bRice2 ? 5 : 4;
    const uint32_t escape = plan.bRice2 ? 31 : 15;
    pWriter->Put(plan.bRice2 ? 1 : 0, 2);
    pWriter->Put(plan.order, 4);
    const unsigned cnt = 1u << plan.order;
    const unsigned plen = n >> plan.order;
    unsigned at = 0;
    for (unsigned p = 0; p < cnt; p++) {
        const unsigned end = (p + 1) * plen - predOrder;
        if (plan.escaped[p]) {
            pWriter->Put(escape, pbits);
            const unsigned raw = plan.rawBits[p];
            pWriter->Put(raw, 5);
            for (; at < end; at++) {
                const uint32_t u = pFolded[at];
                // Escaped partitions store plain signed numbers, so the folding is undone: 5 gives
                // 2 ^ -1 = -3, and 6 gives 3 ^ 0 = 3.
                const int64_t r = static_cast<int64_t>(u >> 1) ^ -static_cast<int64_t>(u & 1);
                pWriter->PutSigned(r, raw);
            }
            continue;
        }
        const unsigned k = plan.param[p];
        pWriter->Put(k, pbits);
        for (; at < end; at++)
            pWriter->PutRice(pFolded[at], k);
    }
}
