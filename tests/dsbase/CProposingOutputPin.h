// CProposingOutputPin: an output pin on the base layer, for the output side of Connect.
#pragma once

#include "dsbase/CBasePin.h"

#include <vector>

// Proposes the media types it is given, in order, and accepts any type whose
// major type is not in its refusal list. It carries no samples: flushing
// answers E_UNEXPECTED.
class CProposingOutputPin : public CBasePin {
public:
    CProposingOutputPin(CBaseFilter *pFilter, CCritSec *pLock, HRESULT *phr);

    HRESULT CheckMediaType(const AM_MEDIA_TYPE *pmt) override;
    HRESULT GetMediaType(int iPosition, AM_MEDIA_TYPE *pmt) override;
    STDMETHODIMP BeginFlush() override { return E_UNEXPECTED; }
    STDMETHODIMP EndFlush() override { return E_UNEXPECTED; }

    std::vector<AM_MEDIA_TYPE> m_Proposed; // not owned: format blocks point at test data
    std::vector<GUID> m_RefusedMajorTypes;
};
