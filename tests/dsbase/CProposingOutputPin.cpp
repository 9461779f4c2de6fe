// CProposingOutputPin: a proposal list and a refusal list.
#include "CProposingOutputPin.h"

#include "dsbase/MediaType.h"

// Lets a test steer a connection through two lists, one of types to offer and one of major types
// to refuse.
CProposingOutputPin::CProposingOutputPin(CBaseFilter *pFilter, CCritSec *pLock, HRESULT *phr)
    : CBasePin(L"Proposing output pin", pFilter, pLock, phr, L"Output", PINDIR_OUTPUT) {}

HRESULT CProposingOutputPin::CheckMediaType(const AM_MEDIA_TYPE *pmt) {
    for (const GUID &major : m_RefusedMajorTypes)
        if (IsEqualGUID(major, pmt->majortype))
            return E_INVALIDARG;
    // An empty refusal list accepts every type.
    return S_OK;
}

HRESULT CProposingOutputPin::GetMediaType(int iPosition, AM_MEDIA_TYPE *pmt) {
    if (iPosition < 0)
        return E_INVALIDARG;
    // Negative positions are already turned away, so the cast to an unsigned size keeps the value.
    if (static_cast<size_t>(iPosition) >= m_Proposed.size())
        return VFW_S_NO_MORE_ITEMS;
    return CopyMediaType(pmt, &m_Proposed[static_cast<size_t>(iPosition)]);
}
