// CSplitSchedule: when a split recording moves on to its next file.
#pragma once

#include <windows.h>

#include <strmif.h>

// Boundaries lie at whole multiples of the interval in recorded time (not
// wall-clock time), so the files of a series keep their length however late
// the recorder looks: a check that comes after a boundary starts the next
// file at once, and the boundary after it is still counted from the start.
// When several boundaries have passed between two checks (a stalled
// machine), one switch covers them all rather than a burst of empty files.
class CSplitSchedule {
public:
    // interval <= 0: never due.
    explicit CSplitSchedule(REFERENCE_TIME interval = 0) : m_Interval(interval) {}

    // True when `recorded` (time recorded since the start) has reached the
    // next boundary. Taking the answer moves the schedule on past `recorded`.
    bool TakeDue(REFERENCE_TIME recorded);

    // The boundary the next switch waits for.
    REFERENCE_TIME NextBoundary() const { return m_Interval * m_nNext; }
    // Files the series has begun so far, the first one included.
    unsigned FilesBegun() const { return m_nFiles; }

private:
    REFERENCE_TIME m_Interval;
    LONGLONG m_nNext = 1;
    unsigned m_nFiles = 1;
};
