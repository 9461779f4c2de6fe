// CFlacLevel: what each compression level 0-8 searches.
#pragma once

// The levels follow the pattern of the common encoder's documented presets:
//
// level  block  LPC order  partition orders  stereo       LPC windows
//   0    1152      -          0..3           independent   -
//   1    1152      -          0..3           estimated     -
//   2    1152      -          0..3           searched      -
//   3    4096      6          0..4           independent   tukey(0.5)
//   4    4096      8          0..4           estimated     tukey(0.5)
//   5    4096      8          0..5           searched      tukey(0.5)
//   6    4096      8          0..6           searched      tukey(0.5), 2 partial, 2 punchout
//   7    4096     12          0..6           searched      tukey(0.5), 2 partial, 2 punchout
//   8    4096     12          0..6           searched      as 7, plus 3 partial, 3 punchout
//
// Every level tries constant, verbatim and the fixed predictors 0-4 on each
// subframe. "estimated" picks the stereo mode from the fixed-predictor
// residual of the four channel pairs before coding; "searched" codes left,
// right, mid and side and keeps the smallest pair. The LPC order is the one
// whose Levinson-Durbin error promises the fewest bits; levels 7 and 8 also
// code the orders next to it and keep the smallest, and level 8 searches the
// coefficient precision around the default one.
struct CFlacLevel {
    enum Stereo { Independent, Estimated, Searched };

    unsigned blockSize;
    unsigned maxLpcOrder; // 0: fixed predictors only
    unsigned minPartitionOrder;
    unsigned maxPartitionOrder;
    Stereo stereo;
    unsigned subdivide; // windows: 0 none (no LPC), 1 tukey, n adds partial/punchout up to n parts
    unsigned orderSpread;  // LPC orders coded on each side of the estimated one
    bool bPrecisionSearch; // try the precisions around the default one

    static const int kDefault = 5;
    // Levels outside 0-8 are clamped into it.
    static const CFlacLevel &Get(int level);
};
