// CRendererPosPassThru: the pass-through of a renderer, which also knows the
// time of the latest sample it received and reports that as the current
// position.
#pragma once

#include "dsbase/CPosPassThru.h"

class CRendererPosPassThru : public CPosPassThru {
public:
    CRendererPosPassThru(const WCHAR *pName, IUnknown *pUnk, HRESULT *phr, IPin *pPin);

    // Records the sample's start and stop times (S_OK), or VFW_E_SAMPLE_TIME_NOT_SET.
    HRESULT RegisterMediaTime(IMediaSample *pMediaSample);
    HRESULT RegisterMediaTime(LONGLONG StartTime, LONGLONG EndTime);
    // The stream ended: the current position becomes the stop position.
    HRESULT EOS();
    // Forgets the recorded time, so the upstream answer is used again.
    HRESULT ResetMediaTime();

protected:
    HRESULT GetMediaTime(LONGLONG *pStartTime, LONGLONG *pEndTime) override;

private:
    CCritSec m_PositionLock; // guards the recorded times; innermost lock
    LONGLONG m_StartMedia;
    LONGLONG m_EndMedia;
    bool m_bReset;
};
