// CSplitSchedule: boundary arithmetic.
#include "CSplitSchedule.h"

bool CSplitSchedule::TakeDue(REFERENCE_TIME recorded) {
    if (m_Interval <= 0 || recorded < NextBoundary())
        return false;
    // Interval 10, recorded 35: 35 / 10 + 1 = 4, next boundary 40.
    m_nNext = recorded / m_Interval + 1;
    ++m_nFiles;
    return true;
}
