// CManualClock: the time the test set, and a count of reads.
#include "CManualClock.h"

ULONGLONG CManualClock::NowMs() {
    ++m_cReads;
    return m_Ms;
}
