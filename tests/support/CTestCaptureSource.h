// CTestCaptureSource: a live source that behaves like a device's capture
// filter, for tests of what a stalled downstream costs at the source.
#pragma once

#include <windows.h>

#include "CTestCapturePin.h"
#include "dsbase/CBaseFilter.h"
#include "dsbase/CCritSec.h"

// One output pin with a fixed pool of a few 100 ms buffers, filled in real
// time with a 440 Hz sine; when downstream holds every buffer, what the
// "device" captured is dropped (see CTestCapturePin). Built on the base layer
// like the recorder's own capture source; a live source, so a paused graph
// cannot cue (VFW_S_CANT_CUE). Created with a reference count of 1 held by
// the caller.
class CTestCaptureSource : public CBaseFilter {
public:
    // 16-bit PCM at rate and channels, cBuffers in the pool.
    static CTestCaptureSource *Create(DWORD rate, WORD channels, long cBuffers);

    CTestCapturePin &Pin() { return m_Pin; }

    // CBaseFilter
    int GetPinCount() override { return 1; }
    CBasePin *GetPin(int n) override { return n == 0 ? &m_Pin : nullptr; }
    STDMETHODIMP GetState(DWORD dwMilliSecsTimeout, FILTER_STATE *pState) override;

private:
    CTestCaptureSource(DWORD rate, WORD channels, long cBuffers);
    ~CTestCaptureSource() override;

    // The filter lock: the base class's and the pin's, held for state
    // changes and connection; the pin's threads never take it.
    CCritSec m_csFilter;
    CTestCapturePin m_Pin;
};
