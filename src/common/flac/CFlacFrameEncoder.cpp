// CFlacFrameEncoder: subframe analysis and frame layout.
#include "common/flac/CFlacFrameEncoder.h"

#include "common/flac/CFlacCrc.h"

#include <cmath>
#include <new>

namespace {

// Turns one block of samples into a complete frame. Encode copies the channels into candidates,
// adds mid and side for stereo, and lets Analyse pick the cheapest coding of each signal by
// comparing exact bit counts; WriteSubframe then writes the chosen ones between the header and the
// closing CRC. A candidate's choice and its better residual buffer carry the result from analysis
// to writing. Open must have succeeded first, and the scratch buffers are shared, so an object
// handles one block at a time.
const double kTukeyP = 0.5;
const int64_t kResidualMax = 0x7FFFFFFF; // a residual fits 32 signed bits, -2^31 excluded

// Interleaves the signs so that small magnitudes give small numbers: 0, -1, 1, -2 become 0, 1, 2,
// 3. The largest result is 0xFFFFFFFE. False means the residual is out of range and the caller
// must drop that predictor.
inline bool Fold(int64_t r, uint32_t *pOut) {
    if (r > kResidualMax || r < -kResidualMax)
        return false;
    *pOut = static_cast<uint32_t>((static_cast<uint64_t>(r) << 1) ^ static_cast<uint64_t>(r >> 63));
    return true;
}

// Coefficient precision: by block size for 16-bit audio, finer for more bits
// (their residuals are large anyway, the coefficients cost little beside them).
unsigned DefaultPrecision(unsigned block, unsigned bps) {
    // 8-bit audio gets 6 bits and 12-bit audio 8; the floor of 5 applies at 4 and 5 bits, where
    // the formula gives 4.
    if (bps < 16)
        return 2 + bps / 2 > 5 ? 2 + bps / 2 : 5;
    if (bps > 16)
        return 15;
    if (block <= 192)
        return 7;
    if (block <= 384)
        return 8;
    if (block <= 576)
        return 9;
    if (block <= 1152)
        return 10;
    if (block <= 2304)
        return 11;
    if (block <= 4608)
        return 12;
    return 13;
}

// Codes 6 and 7 make Encode append n - 1 in one or two bytes. A block of 100 takes code 6 and one
// of 1000 takes code 7; 256 would still fit one byte as 255 but has its own code.
unsigned BlockSizeCode(unsigned n) {
    switch (n) {
    case 192:
        return 1;
    case 576:
        return 2;
    case 1152:
        return 3;
    case 2304:
        return 4;
    case 4608:
        return 5;
    case 256:
        return 8;
    case 512:
        return 9;
    case 1024:
        return 10;
    case 2048:
        return 11;
    case 4096:
        return 12;
    case 8192:
        return 13;
    case 16384:
        return 14;
    case 32768:
        return 15;
    default:
        return n <= 256 ? 6 : 7;
    }
}

unsigned RateCode(uint32_t rate) {
    switch (rate) {
    case 88200:
        return 1;
    case 176400:
        return 2;
    case 192000:
        return 3;
    case 8000:
        return 4;
    case 16000:
        return 5;
    case 22050:
        return 6;
    case 24000:
        return 7;
    case 32000:
        return 8;
    case 44100:
        return 9;
    case 48000:
        return 10;
    case 96000:
        return 11;
    default:
        break;
    }
    // Codes 12 to 14 append the rate in kHz (one byte), Hz or tens of Hz (two bytes each), tried
    // in that order. 37800 is no whole kHz and goes as Hz; 352800 is too large for the first two
    // and goes as 35280 tens.
    if (rate % 1000 == 0 && rate / 1000 <= 255)
        return 12;
    if (rate <= 65535)
        return 13;
    if (rate % 10 == 0 && rate / 10 <= 65535)
        return 14;
    return 0; // from STREAMINFO
}

// 0 leaves the sample size to STREAMINFO, as for 10-bit audio.
unsigned SizeCode(unsigned bps) {
    switch (bps) {
    case 8:
        return 1;
    case 12:
        return 2;
    case 16:
        return 4;
    case 20:
        return 5;
    case 24:
        return 6;
    case 32:
        return 7;
    default:
        return 0;
    }
}

// The UTF-8-like coding of the first sample's number (up to 36 bits).
unsigned PutCodedNumber(uint8_t *p, uint64_t v) {
    if (v < 0x80) {
        p[0] = static_cast<uint8_t>(v);
        return 1;
    }
    unsigned bytes = 2;
    // A sequence of k bytes carries 5k + 1 bits, so two bytes reach 2047 and seven bytes reach 36
    // bits.
    while (bytes < 7 && v >= (1ull << (5 * bytes + 1)))
        bytes++;
    // The lead byte has as many leading ones as there are bytes; the following bytes carry six
    // bits each. 4096 needs three bytes and becomes E1 80 80.
    const unsigned lead = bytes == 7 ? 0xFE : (0xFF00u >> bytes) & 0xFF;
    p[0] = static_cast<uint8_t>(lead | (v >> (6 * (bytes - 1))));
    for (unsigned i = 1; i < bytes; i++)
        p[i] = static_cast<uint8_t>(0x80 | ((v >> (6 * (bytes - 1 - i))) & 0x3F));
    return bytes;
}

} // namespace

// Allocates everything first and fills the windows afterwards, when nothing can fail any more. The
// coefficient precision is settled here from the largest block and is also used for shorter ones.
bool CFlacFrameEncoder::Open(unsigned channels, unsigned bps, uint32_t sampleRate,
                             const CFlacLevel &level, unsigned maxBlock) {
    m_channels = channels;
    m_bps = bps;
    m_sampleRate = sampleRate;
    m_level = level;
    m_maxBlock = maxBlock;
    m_precision = DefaultPrecision(maxBlock, bps);
    // Header at most 16 bytes, a verbatim subframe of 33-bit samples each,
    // the CRC, and the bit writer's last word.
    m_cbMaxFrame = 16 + 2 + 8 + channels * (6 + (static_cast<size_t>(maxBlock) * 33 + 7) / 8);
    try {
        m_cands.clear();
        // With two channels, entry 2 is mid and entry 3 is side; Encode relies on these positions.
        m_cands.resize(channels + (channels == 2 ? 2 : 0));
        for (Candidate &c : m_cands) {
            c.x.assign(maxBlock, 0);
            c.folded[0].assign(maxBlock, 0);
            c.folded[1].assign(maxBlock, 0);
        }
        m_windowSpecs.clear();
        m_windows.clear();
        if (level.maxLpcOrder > 0) {
            m_windowSpecs.push_back({1, 0, false});
            // Each part gives two windows, one that keeps the part and one that cuts it out. A
            // subdivide of 3 makes 1 + 4 + 6 = 11 windows, and every one costs a full LPC analysis
            // per signal.
            for (unsigned parts = 2; parts <= level.subdivide; parts++)
                for (unsigned part = 0; part < parts; part++) {
                    m_windowSpecs.push_back({parts, part, false});
                    m_windowSpecs.push_back({parts, part, true});
                }
            m_windows.resize(m_windowSpecs.size());
            for (size_t w = 0; w < m_windowSpecs.size(); w++) {
                m_windows[w].assign(maxBlock, 0.0f);
            }
        }
        m_shortWindow.assign(maxBlock, 0.0f);
        m_scratch.assign(maxBlock, 0.0f);
    } catch (const std::bad_alloc &) {
        return false;
    }
    for (size_t w = 0; w < m_windowSpecs.size(); w++) {
        const WindowSpec &s = m_windowSpecs[w];
        if (s.parts == 1) {
            CFlacLpc::TukeyWindow(m_windows[w].data(), maxBlock, kTukeyP);
        } else {
            const unsigned len = maxBlock / s.parts;
            CFlacLpc::PartialTukey(m_windows[w].data(), maxBlock, s.part * len, len, kTukeyP,
                                   s.bPunchout);
        }
    }
    return true;
}

// For a short block the window is computed afresh into m_shortWindow, so the returned pointer
// holds only until the next such call. The part length is rounded down here just as in Open.
const float *CFlacFrameEncoder::WindowFor(unsigned w, unsigned n) {
    if (n == m_maxBlock)
        return m_windows[w].data();
    const WindowSpec &s = m_windowSpecs[w];
    if (s.parts == 1) {
        CFlacLpc::TukeyWindow(m_shortWindow.data(), n, kTukeyP);
    } else {
        const unsigned len = n / s.parts;
        CFlacLpc::PartialTukey(m_shortWindow.data(), n, s.part * len, len, kTukeyP, s.bPunchout);
    }
    return m_shortWindow.data();
}

// The residual is the order-th difference of the signal. The first order samples have no full
// history and are stored as they are, so pOut[0] belongs to x[order] and n - order values are
// written. For 1, 4, 9, 16 at order 2 they are the folded forms of 2 and 2.
bool CFlacFrameEncoder::FixedResidual(const int64_t *x, unsigned n, unsigned order,
                                      uint32_t *pOut) const {
    for (unsigned i = order; i < n; i++) {
        int64_t r;
        switch (order) {
        case 0:
            r = x[i];
            break;
        case 1:
            r = x[i] - x[i - 1];
            break;
        case 2:
            r = x[i] - 2 * x[i - 1] + x[i - 2];
            break;
        case 3:
            r = x[i] - 3 * x[i - 1] + 3 * x[i - 2] - x[i - 3];
            break;
        default:
            r = x[i] - 4 * x[i - 1] + 6 * x[i - 2] - 4 * x[i - 3] + x[i - 4];
            break;
        }
        if (!Fold(r, &pOut[i - order]))
            return false;
    }
    return true;
}

// q[0] weighs the sample just before x[i], q[1] the one before that. The prediction is the sum
// shifted down, rounding toward minus infinity, and a decoder has to repeat exactly that: with
// q[0] = 3, shift 1 and a previous sample of 5 it is 15 >> 1 = 7.
bool CFlacFrameEncoder::LpcResidual(const int64_t *x, unsigned n, const Choice &c,
                                    uint32_t *pOut) const {
    const unsigned order = c.order;
    const int32_t *q = c.coeffs;
    const int shift = c.shift;
    if (c.bps <= 32) {
        // Samples that fit 32 bits: each product is one 32 x 32 -> 64 multiply,
        // which a 32-bit processor does in one instruction.
        for (unsigned i = order; i < n; i++) {
            int64_t sum = 0;
            const int64_t *h = x + i - 1;
            for (unsigned j = 0; j < order; j++)
                sum += static_cast<int64_t>(q[j]) * static_cast<int32_t>(h[-static_cast<int>(j)]);
            if (!Fold(x[i] - (sum >> shift), &pOut[i - order]))
                return false;
        }
        return true;
    }
    // Reached by the side signal of 32-bit stereo, which needs 33 bits unless wasted bits bring it
    // down.
    for (unsigned i = order; i < n; i++) {
        int64_t sum = 0;
        const int64_t *h = x + i - 1;
        for (unsigned j = 0; j < order; j++)
            sum += static_cast<int64_t>(q[j]) * h[-static_cast<int>(j)];
        if (!Fold(x[i] - (sum >> shift), &pOut[i - order]))
            return false;
    }
    return true;
}

uint64_t CFlacFrameEncoder::Fixed2Cost(const int64_t *x, unsigned n) const {
    uint64_t sum = 0;
    for (unsigned i = 2; i < n; i++) {
        const int64_t r = x[i] - 2 * x[i - 1] + x[i - 2];
        sum += static_cast<uint64_t>(r < 0 ? -r : r);
    }
    return sum;
}

// Tries one set of coefficients and adopts it only if the whole subframe gets smaller. Analyse
// must already have set wasted, bps and bits in the choice. A failed quantisation, a residual out
// of range or a tie leaves the candidate as it was.
void CFlacFrameEncoder::TryLpc(Candidate *pCand, unsigned n, const double *pCoeffs, unsigned order,
                               unsigned precision) {
    Choice trial;
    trial.kind = Lpc;
    trial.order = order;
    trial.wasted = pCand->choice.wasted;
    trial.bps = pCand->choice.bps;
    trial.precision = precision;
    if (!CFlacLpc::Quantise(pCoeffs, order, precision, trial.coeffs, &trial.shift))
        return;
    // The trial goes into the buffer the current choice does not use, so that choice's residual
    // survives if the trial loses.
    uint32_t *pOut = pCand->folded[1 - pCand->best].data();
    if (!LpcResidual(pCand->x.data(), n, trial, pOut))
        return;
    CFlacRiceCoder::Plan(pOut, n, order, m_level.minPartitionOrder, m_level.maxPartitionOrder,
                         &m_riceScratch, &trial.plan);
    // The 8 covers the leading zero, six type bits and the wasted-bits flag; 4 and 5 are the
    // precision and shift fields. Order 8 with 16-bit samples and 12-bit coefficients costs 8 +
    // 128 + 9 + 96 = 241 bits before the residual.
    trial.bits = 8 + trial.wasted + static_cast<uint64_t>(order) * trial.bps + 4 + 5 +
                 static_cast<uint64_t>(order) * precision + trial.plan.bits;
    if (trial.bits < pCand->choice.bits) {
        pCand->choice = trial;
        pCand->best = 1 - pCand->best;
    }
}

// Goes from the cheapest coding to the costliest search, with each later step having to beat the
// bits found so far. It may shift x in place, so x must be freshly filled before every call.
void CFlacFrameEncoder::Analyse(Candidate *pCand, unsigned n, unsigned bps) {
    int64_t *x = pCand->x.data();
    Choice &c = pCand->choice;
    c = Choice();
    c.bps = bps;
    bool same = true;
    uint64_t orBits = 0;
    for (unsigned i = 0; i < n; i++) {
        same = same && x[i] == x[0];
        orBits |= static_cast<uint64_t>(x[i]);
    }
    // This also catches a block of one sample. Past this point n is at least 2 and some sample is
    // nonzero, which is what ends the search for wasted bits below.
    if (same) {
        c.kind = Constant;
        c.bits = 8 + bps;
        return;
    }
    unsigned wasted = 0;
    // Counts the low zero bits common to all samples. For 8, -4 and 12 it is 2; they become 2, -1
    // and 3, and 16-bit samples are then coded in 14 bits.
    while (((orBits >> wasted) & 1) == 0)
        wasted++;
    if (wasted > 0) {
        for (unsigned i = 0; i < n; i++)
            x[i] >>= wasted;
        c.wasted = wasted;
        c.bps = bps - wasted;
    }
    // Verbatim can code any block, so it is the fallback when no predictor works or saves bits.
    c.kind = Verbatim;
    c.bits = 8 + c.wasted + static_cast<uint64_t>(n) * c.bps;

    // The fixed predictor whose residual has the smallest magnitude.
    const unsigned maxFixed = n > 4 ? 4 : n - 1;
    uint64_t sums[5] = {0, 0, 0, 0, 0};
    // Starting at 4 for every order compares them over the same samples. With n of 4 or less the
    // sums stay 0 and order 0 is kept.
    for (unsigned i = 4; i < n; i++) {
        const int64_t e0 = x[i], e1 = e0 - x[i - 1], e2 = e1 - (x[i - 1] - x[i - 2]),
                      e3 = e2 - (x[i - 1] - 2 * x[i - 2] + x[i - 3]),
                      e4 = e3 - (x[i - 1] - 3 * x[i - 2] + 3 * x[i - 3] - x[i - 4]);
        sums[0] += static_cast<uint64_t>(e0 < 0 ? -e0 : e0);
        sums[1] += static_cast<uint64_t>(e1 < 0 ? -e1 : e1);
        sums[2] += static_cast<uint64_t>(e2 < 0 ? -e2 : e2);
        sums[3] += static_cast<uint64_t>(e3 < 0 ? -e3 : e3);
        sums[4] += static_cast<uint64_t>(e4 < 0 ? -e4 : e4);
    }
    unsigned fixedOrder = 0;
    // A tie keeps the lower order, which stores fewer unpredicted samples.
    for (unsigned o = 1; o <= maxFixed; o++)
        if (sums[o] < sums[fixedOrder])
            fixedOrder = o;
    {
        // best may still be set from the previous block; that does no harm, as the verbatim choice
        // held here uses neither buffer.
        uint32_t *pOut = pCand->folded[1 - pCand->best].data();
        if (FixedResidual(x, n, fixedOrder, pOut)) {
            Choice trial;
            trial.kind = Fixed;
            trial.order = fixedOrder;
            trial.wasted = c.wasted;
            trial.bps = c.bps;
            CFlacRiceCoder::Plan(pOut, n, fixedOrder, m_level.minPartitionOrder,
                                 m_level.maxPartitionOrder, &m_riceScratch, &trial.plan);
            trial.bits = 8 + c.wasted + static_cast<uint64_t>(fixedOrder) * c.bps + trial.plan.bits;
            if (trial.bits < c.bits) {
                c = trial;
                pCand->best = 1 - pCand->best;
            }
        }
    }

    unsigned maxOrder = m_level.maxLpcOrder;
    // An order must leave at least one sample to predict.
    if (maxOrder >= n)
        maxOrder = n - 1;
    if (maxOrder == 0 || n < 16)
        return;
    const unsigned precision = m_precision;
    unsigned bestWindowOrder = 0, bestGot = 0;
    double bestCoeffs[CFlacLpc::kMaxOrder][CFlacLpc::kMaxOrder];
    // Starting from the bits already reached, a window is recorded only when its LPC trial really
    // wins.
    uint64_t bestBits = c.bits;
    for (unsigned w = 0; w < m_windowSpecs.size(); w++) {
        double autoc[CFlacLpc::kMaxOrder + 1];
        CFlacLpc::Autocorrelation(x, WindowFor(w, n), n, maxOrder, m_scratch.data(), autoc);
        double coeffs[CFlacLpc::kMaxOrder][CFlacLpc::kMaxOrder];
        double err[CFlacLpc::kMaxOrder];
        const unsigned got = CFlacLpc::LevinsonDurbin(autoc, maxOrder, coeffs, err);
        if (got == 0)
            continue;
        // The order whose error promises the fewest bits, coefficients counted.
        unsigned order = 1;
        double best = 1e300;
        for (unsigned o = 1; o <= got; o++) {
            // Bits per residual of a Laplacian source of that error, at least 0.
            const double e = err[o - 1] > 1e-30 ? err[o - 1] : 1e-30;
            // The floor on the error keeps the logarithm finite. A mean error e / n of 32 gives
            // 0.5 * log2(16) = 2 bits a sample.
            const double perSample = std::fmax(0.0, 0.5 * std::log2(0.5 * e / n));
            // Every added order costs one coefficient and one stored sample but saves one
            // residual. Costs equal for all orders are left out, as this only ranks them; TryLpc
            // does the exact count.
            const double bits = perSample * (n - o) + o * (precision + c.bps);
            if (bits < best) {
                best = bits;
                order = o;
            }
        }
        TryLpc(pCand, n, coeffs[order - 1], order, precision);
        if (c.bits < bestBits) {
            bestBits = c.bits;
            bestWindowOrder = order;
            // Row o holds the o + 1 coefficients of order o + 1, so only the lower triangle is
            // copied. All rows are kept because the neighbouring orders are tried below.
            for (unsigned o = 0; o < got; o++)
                for (unsigned j = 0; j <= o; j++)
                    bestCoeffs[o][j] = coeffs[o][j];
            bestGot = got; // orders beyond it are not in bestCoeffs
        }
    }
    if (bestWindowOrder == 0)
        return;
    const unsigned got = bestGot;
    const unsigned spread = m_level.orderSpread;
    // The estimate can miss by a little, so the orders around the winner are counted exactly: from
    // 8 with a spread of 2 the sequence is 7, 9, 6, 10, within 1 and got.
    for (unsigned d = 1; d <= spread; d++) {
        if (bestWindowOrder > d)
            TryLpc(pCand, n, bestCoeffs[bestWindowOrder - d - 1], bestWindowOrder - d, precision);
        if (bestWindowOrder + d <= got)
            TryLpc(pCand, n, bestCoeffs[bestWindowOrder + d - 1], bestWindowOrder + d, precision);
    }
    if (m_level.bPrecisionSearch && c.kind == Lpc) {
        const unsigned order = c.order;
        // Order and precision are copied because TryLpc may replace the choice during the loop. A
        // base of 12 tries 11, 13, 14 and 15; a base of 15 tries only 14.
        const unsigned base = c.precision;
        for (unsigned p = base - 1; p <= base + 3 && p <= 15; p++)
            if (p != base)
                TryLpc(pCand, n, bestCoeffs[order - 1], order, p);
    }
}

// Writes the fields whose sizes Analyse and TryLpc added up; a change to the layout here must be
// made in those sums too.
void CFlacFrameEncoder::WriteSubframe(CFlacBitWriter *pWriter, const Candidate &cand,
                                      unsigned n) const {
    const Choice &c = cand.choice;
    const int64_t *x = cand.x.data();
    pWriter->Put(0, 1);
    switch (c.kind) {
    case Constant:
        pWriter->Put(0, 6);
        break;
    case Verbatim:
        pWriter->Put(1, 6);
        break;
    case Fixed:
        // Fixed order 2 gives type 10, and LPC order 8 gives type 39.
        pWriter->Put(8 | c.order, 6);
        break;
    case Lpc:
        pWriter->Put(32 | (c.order - 1), 6);
        break;
    }
    if (c.wasted > 0) {
        pWriter->Put(1, 1);
        // The count is stored less one, since the flag already says it is not zero.
        pWriter->PutUnary(c.wasted - 1);
    } else {
        pWriter->Put(0, 1);
    }
    switch (c.kind) {
    case Constant:
        pWriter->PutSigned(x[0], c.bps);
        return;
    case Verbatim:
        for (unsigned i = 0; i < n; i++)
            pWriter->PutSigned(x[i], c.bps);
        return;
    case Fixed:
    case Lpc:
        for (unsigned i = 0; i < c.order; i++)
            pWriter->PutSigned(x[i], c.bps);
        if (c.kind == Lpc) {
            pWriter->Put(c.precision - 1, 4);
            pWriter->Put(static_cast<uint32_t>(c.shift), 5);
            for (unsigned i = 0; i < c.order; i++)
                pWriter->PutSigned(c.coeffs[i], c.precision);
        }
        // The folded buffer, order and plan must come from the same trial, which is why best
        // changes together with the choice.
        CFlacRiceCoder::Write(pWriter, cand.folded[cand.best].data(), n, c.order, c.plan);
        return;
    }
}

size_t CFlacFrameEncoder::Encode(const int32_t *const *pChannels, unsigned n, uint64_t firstSample,
                                 uint8_t *pOut) {
    // Channel assignment: 0..7 independent, 8 left/side, 9 right/side, 10 mid/side.
    unsigned assignment = m_channels - 1;
    Candidate *order[8];
    for (unsigned ch = 0; ch < m_channels; ch++) {
        int64_t *x = m_cands[ch].x.data();
        const int32_t *s = pChannels[ch];
        // The samples are copied anew for every frame, widened so that sums and differences of
        // 32-bit values fit.
        for (unsigned i = 0; i < n; i++)
            x[i] = s[i];
        order[ch] = &m_cands[ch];
    }
    if (m_channels == 2 && m_level.stereo != CFlacLevel::Independent) {
        int64_t *mid = m_cands[2].x.data(), *side = m_cands[3].x.data();
        const int64_t *l = m_cands[0].x.data(), *r = m_cands[1].x.data();
        for (unsigned i = 0; i < n; i++) {
            // Mid loses the lowest bit of the sum, but side has the same parity and restores it: 5
            // and 2 give mid 3 and side 3, from which 2 * 3 + 1 = 7 yields (7 + 3) / 2 and (7 - 3)
            // / 2.
            mid[i] = (l[i] + r[i]) >> 1;
            side[i] = l[i] - r[i];
        }
        // Costs of left, right, mid, side; a pair's cost is the sum of its two.
        uint64_t cost[4];
        if (m_level.stereo == CFlacLevel::Estimated) {
            for (int k = 0; k < 4; k++)
                cost[k] = Fixed2Cost(m_cands[k].x.data(), n);
        }
        const bool bSearched = m_level.stereo == CFlacLevel::Searched;
        // Searching analyses all four signals and compares real sizes; estimating picks the pair
        // first and analyses only its two. Side gets one more bit, as the difference can need it.
        if (bSearched) {
            Analyse(&m_cands[0], n, m_bps);
            Analyse(&m_cands[1], n, m_bps);
            Analyse(&m_cands[2], n, m_bps);
            Analyse(&m_cands[3], n, m_bps + 1);
            for (int k = 0; k < 4; k++)
                cost[k] = m_cands[k].choice.bits;
        }
        // The order is left/right, left/side, side/right, mid/side and must match kPairs. A tie
        // keeps the earlier pair.
        const uint64_t pairs[4] = {cost[0] + cost[1], cost[0] + cost[3], cost[3] + cost[1],
                                   cost[2] + cost[3]};
        unsigned bestPair = 0;
        for (unsigned k = 1; k < 4; k++)
            if (pairs[k] < pairs[bestPair])
                bestPair = k;
        static const unsigned kPairs[4][2] = {{0, 1}, {0, 3}, {3, 1}, {2, 3}};
        order[0] = &m_cands[kPairs[bestPair][0]];
        order[1] = &m_cands[kPairs[bestPair][1]];
        // Pairs 1 to 3 map to assignments 8 to 10, and pair 0 is plain two-channel coding, 1.
        assignment = bestPair == 0 ? 1 : 7 + bestPair;
        if (!bSearched) {
            Analyse(order[0], n, order[0] == &m_cands[3] ? m_bps + 1 : m_bps);
            Analyse(order[1], n, order[1] == &m_cands[3] ? m_bps + 1 : m_bps);
        }
    } else {
        for (unsigned ch = 0; ch < m_channels; ch++)
            Analyse(&m_cands[ch], n, m_bps);
    }

    // Header.
    uint8_t *p = pOut;
    *p++ = 0xFF;
    *p++ = 0xF9; // sync code, variable-blocksize numbering
    const unsigned bsCode = BlockSizeCode(n);
    const unsigned rateCode = RateCode(m_sampleRate);
    *p++ = static_cast<uint8_t>((bsCode << 4) | rateCode);
    *p++ = static_cast<uint8_t>((assignment << 4) | (SizeCode(m_bps) << 1));
    p += PutCodedNumber(p, firstSample);
    // The optional size bytes come before the optional rate bytes, and both follow the coded
    // sample number.
    if (bsCode == 6) {
        *p++ = static_cast<uint8_t>(n - 1);
    } else if (bsCode == 7) {
        *p++ = static_cast<uint8_t>((n - 1) >> 8);
        *p++ = static_cast<uint8_t>(n - 1);
    }
    if (rateCode == 12) {
        *p++ = static_cast<uint8_t>(m_sampleRate / 1000);
    } else if (rateCode == 13) {
        *p++ = static_cast<uint8_t>(m_sampleRate >> 8);
        *p++ = static_cast<uint8_t>(m_sampleRate);
    } else if (rateCode == 14) {
        *p++ = static_cast<uint8_t>((m_sampleRate / 10) >> 8);
        *p++ = static_cast<uint8_t>(m_sampleRate / 10);
    }
    *p = CFlacCrc::Crc8(pOut, static_cast<size_t>(p - pOut));
    p++;

    CFlacBitWriter writer;
    // The header is whole bytes, so the bit writer can start right behind its CRC.
    writer.Attach(p);
    for (unsigned ch = 0; ch < m_channels; ch++)
        WriteSubframe(&writer, *order[ch], n);
    // The padding to a byte boundary must come before the length is taken, since the CRC-16 covers
    // it along with the header and its CRC-8.
    writer.AlignAndFlush();
    p += writer.Bytes();
    const uint16_t crc = CFlacCrc::Crc16(pOut, static_cast<size_t>(p - pOut));
    *p++ = static_cast<uint8_t>(crc >> 8);
    *p++ = static_cast<uint8_t>(crc);
    return static_cast<size_t>(p - pOut);
}
