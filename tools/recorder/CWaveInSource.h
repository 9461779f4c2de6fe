// CWaveInSource: the recorder's own live audio source filter, for systems
// whose audio capture filter offers no output pin.
#pragma once

#include <windows.h>

#include "CWaveInSourcePin.h"
#include "dsbase/CBaseFilter.h"
#include "dsbase/CCritSec.h"

// A source filter with one output pin that records from a waveIn device in
// one PCM format. It is a live source: capture begins when the graph runs,
// and a paused graph cannot cue data (GetState says VFW_S_CANT_CUE). The
// program creates it directly; it is no registered class.
class CWaveInSource : public CBaseFilter {
public:
    // *ppSource is add-referenced.
    static HRESULT Create(UINT waveInId, const WAVEFORMATEX &format, CWaveInSource **ppSource);

    CWaveInSourcePin &Pin() { return m_Pin; }

    // CBaseFilter
    int GetPinCount() override { return 1; }
    CBasePin *GetPin(int n) override { return n == 0 ? &m_Pin : nullptr; }
    STDMETHODIMP GetState(DWORD dwMilliSecsTimeout, FILTER_STATE *pState) override;

private:
    CWaveInSource(UINT waveInId, const WAVEFORMATEX &format);
    ~CWaveInSource() override;

    // The filter lock: the base class's and the pin's, held for state
    // changes and connection. The streaming thread never takes it.
    CCritSec m_csFilter;
    CWaveInSourcePin m_Pin;
};
