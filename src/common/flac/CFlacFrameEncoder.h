// CFlacFrameEncoder: one block of samples into one FLAC frame: the stereo
// decorrelation, the choice of subframe per channel, the header and CRCs.
#pragma once

#include "common/flac/CFlacLevel.h"
#include "common/flac/CFlacLpc.h"
#include "common/flac/CFlacRiceCoder.h"

#include <cstddef>
#include <cstdint>
#include <vector>

// Every buffer is sized by Open for the largest block, so Encode allocates
// nothing. Frames use the variable-blocksize header (the first sample's
// number instead of a frame number), which lets a stream hold a short frame
// wherever the recording stopped and went on again.
class CFlacFrameEncoder {
public:
    // bps: bits per sample, 4..32. False when out of memory.
    bool Open(unsigned channels, unsigned bps, uint32_t sampleRate, const CFlacLevel &level,
              unsigned maxBlock);
    // The largest frame a block can make.
    size_t MaxFrameBytes() const { return m_cbMaxFrame; }

    // pChannels[c][0..n-1], 1 <= n <= maxBlock; the frame goes to pOut
    // (MaxFrameBytes long). Answers its length.
    size_t Encode(const int32_t *const *pChannels, unsigned n, uint64_t firstSample, uint8_t *pOut);

private:
    enum Kind { Constant, Verbatim, Fixed, Lpc };

    struct Choice {
        Kind kind = Verbatim;
        unsigned order = 0;
        unsigned wasted = 0;
        unsigned bps = 0; // after the wasted bits
        unsigned precision = 0;
        int shift = 0;
        int32_t coeffs[CFlacLpc::kMaxOrder] = {0};
        CFlacRicePlan plan;
        uint64_t bits = 0;
    };

    // One signal a subframe may be coded from (a channel, the mid or side),
    // with its own residual buffers: the best so far and the one on trial.
    struct Candidate {
        std::vector<int64_t> x;
        std::vector<uint32_t> folded[2];
        unsigned best = 0; // which folded buffer the choice uses
        Choice choice;
    };

    void Analyse(Candidate *pCand, unsigned n, unsigned bps);
    bool FixedResidual(const int64_t *x, unsigned n, unsigned order, uint32_t *pOut) const;
    bool LpcResidual(const int64_t *x, unsigned n, const Choice &c, uint32_t *pOut) const;
    void TryLpc(Candidate *pCand, unsigned n, const double *pCoeffs, unsigned order,
                unsigned precision);
    void WriteSubframe(CFlacBitWriter *pWriter, const Candidate &cand, unsigned n) const;
    const float *WindowFor(unsigned w, unsigned n);
    uint64_t Fixed2Cost(const int64_t *x, unsigned n) const;

    unsigned m_channels = 0;
    unsigned m_bps = 0;
    uint32_t m_sampleRate = 0;
    CFlacLevel m_level{};
    unsigned m_maxBlock = 0;
    unsigned m_precision = 12;
    size_t m_cbMaxFrame = 0;

    // channels candidates, then mid and side of a stereo pair.
    std::vector<Candidate> m_cands;
    // The windows for a full block; a shorter block's are made in m_shortWindow.
    struct WindowSpec {
        unsigned parts, part;
        bool bPunchout;
    };
    std::vector<WindowSpec> m_windowSpecs;
    std::vector<std::vector<float>> m_windows;
    std::vector<float> m_shortWindow;
    std::vector<float> m_scratch;
    CFlacRiceCoder::Scratch m_riceScratch;
};
