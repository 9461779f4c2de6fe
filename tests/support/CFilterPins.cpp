// CFilterPins: a walk of the filter's pin enumerator.
#include "CFilterPins.h"

// Walks the filter's pins and passes the enumerator's reference on the first match to the caller;
// pins that do not match are released on the way.
IPin *CFilterPins::First(IBaseFilter *pFilter, PIN_DIRECTION want) {
    IEnumPins *pEnum = nullptr;
    if (!pFilter || FAILED(pFilter->EnumPins(&pEnum)))
        return nullptr;
    IPin *pPin = nullptr, *pFound = nullptr;
    while (!pFound && pEnum->Next(1, &pPin, nullptr) == S_OK) {
        PIN_DIRECTION dir;
        if (SUCCEEDED(pPin->QueryDirection(&dir)) && dir == want)
            pFound = pPin;
        else
            pPin->Release();
    }
    pEnum->Release();
    return pFound;
}
