// CFlacLpc: the analysis arithmetic.
#include "common/flac/CFlacLpc.h"

#include <cmath>

namespace {
// Turns a block of samples into integer predictor coefficients in stages: a window, the
// autocorrelation of the windowed samples, the Levinson-Durbin recursion, and quantisation to
// integers with a common shift. Each stage fills buffers that the next one takes as input. The
// last two can give less than asked for, fewer orders or no coefficients at all, so their return
// values decide what may be used.
const double kPi = 3.14159265358979323846;
}

void CFlacLpc::TukeyWindow(float *pWindow, unsigned n, double p) {
    PartialTukey(pWindow, n, 0, n, p, false);
}

void CFlacLpc::PartialTukey(float *pWindow, unsigned n, unsigned start, unsigned len, double p,
                            bool bPunchout) {
    for (unsigned i = 0; i < n; i++)
        pWindow[i] = bPunchout ? 1.0f : 0.0f;
    if (len == 0)
        return;
    // Each edge takes p / 2 of the part: p = 0.5 with len = 4096 gives 1024 rising points, 2048
    // flat ones and 1024 falling ones.
    const unsigned taper = static_cast<unsigned>(p / 2 * len);
    for (unsigned i = 0; i < len; i++) {
        double w = 1.0;
        // A taper of 1 would do nothing but zero the two end points, so such short parts stay
        // rectangular.
        if (taper > 1 && i < taper)
            w = 0.5 * (1 - std::cos(kPi * i / taper));
        else if (taper > 1 && i >= len - taper)
            w = 0.5 * (1 - std::cos(kPi * (len - 1 - i) / taper));
        pWindow[start + i] = static_cast<float>(bPunchout ? 1.0 - w : w);
    }
}

void CFlacLpc::Autocorrelation(const int64_t *pX, const float *pWindow, unsigned n, unsigned maxLag,
                               float *pScratch, double *pAutoc) {
    for (unsigned i = 0; i < n; i++)
        pScratch[i] = static_cast<float>(pX[i]) * pWindow[i];
    for (unsigned lag = 0; lag <= maxLag; lag++) {
        double sum = 0;
        // A lag of n or more has no overlapping pairs, and its result is 0.
        if (lag < n) {
            const float *a = pScratch, *b = pScratch + lag;
            const unsigned m = n - lag;
            // Four partial sums keep the loop free of one long dependency.
            double s0 = 0, s1 = 0, s2 = 0, s3 = 0;
            unsigned i = 0;
            for (; i + 4 <= m; i += 4) {
                s0 += static_cast<double>(a[i]) * b[i];
                s1 += static_cast<double>(a[i + 1]) * b[i + 1];
                s2 += static_cast<double>(a[i + 2]) * b[i + 2];
                s3 += static_cast<double>(a[i + 3]) * b[i + 3];
            }
            for (; i < m; i++)
                s0 += static_cast<double>(a[i]) * b[i];
            sum = s0 + s1 + s2 + s3;
        }
        pAutoc[lag] = sum;
    }
}

unsigned CFlacLpc::LevinsonDurbin(const double *pAutoc, unsigned maxOrder,
                                  double pCoeffs[][kMaxOrder], double *pError) {
    // c[j] predicts from x[i - j - 1].
    double c[kMaxOrder] = {0}, prev[kMaxOrder];
    double err = pAutoc[0];
    // The negated test also catches NaN. A silent block has zero energy and gives no orders.
    if (!(err > 0))
        return 0;
    for (unsigned i = 0; i < maxOrder; i++) {
        double acc = pAutoc[i + 1];
        for (unsigned j = 0; j < i; j++)
            acc -= c[j] * pAutoc[i - j];
        // k is what the current predictor leaves unexplained at lag i + 1, relative to its error.
        const double k = acc / err;
        // The update below reads the old coefficients from both ends while c is overwritten, so it
        // needs a copy.
        for (unsigned j = 0; j < i; j++)
            prev[j] = c[j];
        for (unsigned j = 0; j < i; j++)
            c[j] = prev[j] - k * prev[i - 1 - j];
        c[i] = k;
        err *= 1.0 - k * k;
        for (unsigned j = 0; j <= i; j++)
            pCoeffs[i][j] = c[j];
        pError[i] = err;
        // The next step would divide by err, so the recursion ends once it is no longer positive;
        // order i + 1 still counts.
        if (!(err > 0))
            return i + 1;
    }
    return maxOrder;
}

bool CFlacLpc::Quantise(const double *pCoeffs, unsigned order, unsigned precision, int32_t *pQuant,
                        int *pShift) {
    double cmax = 0;
    for (unsigned i = 0; i < order; i++)
        cmax = std::fmax(cmax, std::fabs(pCoeffs[i]));
    if (!(cmax > 0) || !std::isfinite(cmax))
        return false;
    int log2cmax;
    // frexp gives the exponent that bounds cmax: 1.5 is 0.75 * 2^1, so precision 12 yields shift
    // 10, and 1.5 * 1024 = 1536 fits below 2047.
    std::frexp(cmax, &log2cmax);
    // One bit of the precision is the sign.
    int shift = static_cast<int>(precision) - 1 - log2cmax;
    if (shift > 15)
        shift = 15;
    if (shift < 0)
        return false;
    const int32_t qmax = (1 << (precision - 1)) - 1, qmin = -(1 << (precision - 1));
    // Error feedback keeps the rounding of one coefficient from adding up.
    double error = 0;
    for (unsigned i = 0; i < order; i++) {
        error += pCoeffs[i] * (1 << shift);
        long q = std::lround(error);
        // Rounding and the carried error can push a value just past the range. What the clamp cuts
        // off stays in error and goes to the next coefficient.
        if (q > qmax)
            q = qmax;
        else if (q < qmin)
            q = qmin;
        error -= static_cast<double>(q);
        pQuant[i] = static_cast<int32_t>(q);
    }
    *pShift = shift;
    return true;
}
