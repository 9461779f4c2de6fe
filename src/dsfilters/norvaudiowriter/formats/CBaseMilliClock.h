// A millisecond clock that formats read to pace their header refreshes.
#pragma once

#include <windows.h>

// Wall-clock milliseconds from an arbitrary start, never going back. The
// system's clock is the default; tests put in a clock they move by hand.
class CBaseMilliClock {
public:
    virtual ULONGLONG NowMs() = 0;

    // GetTickCount64: cheap enough to read on every sample.
    static CBaseMilliClock &System();

protected:
    ~CBaseMilliClock() = default;
};
