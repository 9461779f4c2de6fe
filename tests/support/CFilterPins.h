// CFilterPins: finding a filter's pins by direction, for tests that wire
// graphs by hand.
#pragma once

#include <windows.h>
#include <strmif.h>

class CFilterPins {
public:
    // The first pin of the filter in that direction, with a reference; NULL
    // when there is none or the filter is NULL.
    static IPin *First(IBaseFilter *pFilter, PIN_DIRECTION want);
};
