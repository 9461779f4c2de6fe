// CManualClock: a millisecond clock that a test moves by hand.
#pragma once

#include "dsfilters/norvaudiowriter/formats/CBaseMilliClock.h"

class CManualClock : public CBaseMilliClock {
public:
    ULONGLONG NowMs() override;
    void Set(ULONGLONG ms) { m_Ms = ms; }
    // How often the format read the clock.
    unsigned Reads() const { return m_cReads; }

private:
    ULONGLONG m_Ms = 1000000;
    unsigned m_cReads = 0;
};
