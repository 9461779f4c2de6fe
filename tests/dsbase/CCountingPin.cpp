// CCountingPin: accepts WAVEFORMATEX audio and counts delivered bytes.
#include "CCountingPin.h"

#include "CCountingRenderer.h"
#include "dsbase/MediaType.h"

#include <mmreg.h>
#include <uuids.h>

// Puts the test knobs and counters around CRenderedInputPin: connecting, receiving and end of
// stream all go through the base class, and samples are counted only once it has accepted them.
// Receive and EndOfStream also keep the renderer's position object informed.
CCountingPin::CCountingPin(CCountingRenderer *pFilter, CCritSec *pLock, HRESULT *phr, LPCWSTR pName)
    : CRenderedInputPin(L"Counting pin", pFilter, pLock, phr, pName), m_pRenderer(pFilter) {}

HRESULT CCountingPin::CheckMediaType(const AM_MEDIA_TYPE *pmt) {
    if (!IsEqualGUID(pmt->majortype, MEDIATYPE_Audio))
        return E_INVALIDARG;
    if (!IsEqualGUID(pmt->formattype, FORMAT_WaveFormatEx))
        return E_INVALIDARG;
    // Without its last field, cbSize, a WAVEFORMATEX is 16 bytes long, the size of a plain PCM
    // format block, so that is the least accepted.
    if (!pmt->pbFormat || pmt->cbFormat < sizeof(WAVEFORMATEX) - 2)
        return E_FAIL;
    return S_OK;
}

HRESULT CCountingPin::CompleteConnect(IPin *pReceivePin) {
    HRESULT hr = CRenderedInputPin::CompleteConnect(pReceivePin);
    // The test's result counts only after the base class has succeeded; its own failure comes
    // first.
    return FAILED(hr) ? hr : m_hrCompleteConnect;
}

HRESULT CCountingPin::GetMediaType(int iPosition, AM_MEDIA_TYPE *pmt) {
    if (iPosition < 0)
        return E_INVALIDARG;
    if (iPosition >= m_cProposedTypes)
        return VFW_S_NO_MORE_ITEMS;
    WAVEFORMATEX wfx = {};
    wfx.wFormatTag = WAVE_FORMAT_PCM;
    wfx.nChannels = 1;
    // The rate tells the proposals apart: position 0 gives 8000 Hz, position 2 gives 24000 Hz.
    wfx.nSamplesPerSec = 8000 * static_cast<DWORD>(iPosition + 1);
    wfx.wBitsPerSample = 16;
    wfx.nBlockAlign = 2;
    wfx.nAvgBytesPerSec = wfx.nSamplesPerSec * 2;
    AM_MEDIA_TYPE mt = {};
    mt.majortype = MEDIATYPE_Audio;
    mt.subtype = MEDIASUBTYPE_PCM;
    mt.formattype = FORMAT_WaveFormatEx;
    mt.cbFormat = sizeof(wfx);
    mt.pbFormat = reinterpret_cast<BYTE *>(&wfx);
    // The format block is a local variable, so the caller needs a copy of it and not just of the
    // pointer.
    return CopyMediaType(pmt, &mt);
}

STDMETHODIMP CCountingPin::Receive(IMediaSample *pSample) {
    HRESULT hr = CRenderedInputPin::Receive(pSample);
    if (hr != S_OK)
        return hr;
    // With m_lFalseFrom at 2, two samples are counted and later ones refused; a refusal leaves the
    // count alone, so it lasts until the knob changes. A negative value turns this off.
    if (m_lFalseFrom >= 0 && m_cSamples >= m_lFalseFrom)
        return S_FALSE;
    m_pRenderer->Position()->RegisterMediaTime(pSample);
    m_llBytes += m_SampleProps.lActual;
    InterlockedIncrement(&m_cSamples);
    return S_OK;
}

STDMETHODIMP CCountingPin::EndOfStream() {
    m_pRenderer->Position()->EOS();
    return CRenderedInputPin::EndOfStream();
}
