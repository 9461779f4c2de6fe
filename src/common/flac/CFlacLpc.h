// CFlacLpc: linear prediction analysis for the LPC subframes: windows,
// autocorrelation, Levinson-Durbin and coefficient quantisation.
#pragma once

#include <cstdint>

// Stateless routines; every buffer belongs to the caller (the frame encoder
// sizes them when the stream opens).
class CFlacLpc {
public:
    static const unsigned kMaxOrder = 32;

    // Tukey window with taper fraction p over n points, placed on
    // [start, start + len) of an n-point buffer that is zero elsewhere; with
    // bPunchout the same part is cut out of a full window instead.
    static void TukeyWindow(float *pWindow, unsigned n, double p);
    static void PartialTukey(float *pWindow, unsigned n, unsigned start, unsigned len, double p,
                             bool bPunchout);

    // autoc[0..maxLag] of x[i] * w[i]; pScratch holds n floats.
    static void Autocorrelation(const int64_t *pX, const float *pWindow, unsigned n,
                                unsigned maxLag, float *pScratch, double *pAutoc);

    // Levinson-Durbin: pCoeffs[o - 1][0..o - 1] are the predictor coefficients
    // of order o (x[i] ~ sum c[j] x[i - j - 1]) and pError[o - 1] its error.
    // Answers the highest order computed (lower when the signal is degenerate).
    static unsigned LevinsonDurbin(const double *pAutoc, unsigned maxOrder,
                                   double pCoeffs[][kMaxOrder], double *pError);

    // Quantises order coefficients to precision bits (sign included) with a
    // shift 0..15. False when they cannot be quantised (all zero, too large).
    static bool Quantise(const double *pCoeffs, unsigned order, unsigned precision, int32_t *pQuant,
                         int *pShift);
};
