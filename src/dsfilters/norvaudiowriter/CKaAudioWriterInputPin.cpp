// CKaAudioWriterInputPin: the media-type test, and the connection, samples
// and stream events handed to the output session.
#include "dsfilters/norvaudiowriter/CKaAudioWriterInputPin.h"

#include "dsbase/MediaType.h"
#include "dsfilters/norvaudiowriter/CKaAudioWriter.h"
#include "dsfilters/norvaudiowriter/CKaOutputSession.h"

#include <evcode.h>
#include <mmreg.h>
#include <uuids.h>
#include <vfwmsgs.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstddef>
#include <cstring>

namespace {

// The WAVEFORMAT fields the pin reads (wFormatTag .. nBlockAlign). A format
// block shorter than this cannot describe the stream.
constexpr ULONG kMinFormatBlock = sizeof(WAVEFORMAT);
static_assert(sizeof(WAVEFORMAT) == 14, "WAVEFORMAT is wFormatTag .. nBlockAlign");

// Integer PCM and IEEE float, the two uncompressed subformats of an
// extensible block: {0000000x-0000-0010-8000-00AA00389B71} with x 1 or 3.
bool IsUncompressedSubFormat(const GUID &g) {
    static const BYTE kTail[8] = {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
    return (g.Data1 == WAVE_FORMAT_PCM || g.Data1 == WAVE_FORMAT_IEEE_FLOAT) && g.Data2 == 0x0000 &&
           g.Data3 == 0x0010 && std::memcmp(g.Data4, kTail, sizeof(kTail)) == 0;
}

} // namespace

CKaAudioWriterInputPin::CKaAudioWriterInputPin(CKaAudioWriter *pFilter, CCritSec *pFilterLock,
                                               CKaOutputSession *pSession, HRESULT &&hrIgnored)
    : CRenderedInputPin(nullptr, pFilter, pFilterLock, &hrIgnored, L"Input"), m_pSession(pSession) {
}

CKaAudioWriterInputPin::~CKaAudioWriterInputPin() = default;

// --- CBasePin ------------------------------------------------------------

HRESULT CKaAudioWriterInputPin::CheckMediaType(const AM_MEDIA_TYPE *pmt) {
    if (!pmt)
        return E_POINTER;
    if (pmt->majortype != MEDIATYPE_Audio)
        return E_INVALIDARG;
    if (pmt->formattype != FORMAT_WaveFormatEx)
        return E_INVALIDARG;
    if (!pmt->pbFormat)
        return E_FAIL;
    // The sample path and the WAV header read the format's leading fields;
    // a shorter block would have them read past its end.
    if (pmt->cbFormat < kMinFormatBlock)
        return E_INVALIDARG;
    WAVEFORMAT format;
    std::memcpy(&format, pmt->pbFormat, sizeof(format));
    // A WAVEFORMATEX whose cbSize claims more extension bytes than the block
    // holds would go into the "fmt " chunk as a lie that readers refuse.
    WORD cbSize = 0;
    if (pmt->cbFormat >= sizeof(WAVEFORMATEX)) {
        std::memcpy(&cbSize, pmt->pbFormat + offsetof(WAVEFORMATEX, cbSize), sizeof(cbSize));
        if (sizeof(WAVEFORMATEX) + cbSize > pmt->cbFormat)
            return E_INVALIDARG;
    }
    bool bPcm = format.wFormatTag == WAVE_FORMAT_PCM || format.wFormatTag == WAVE_FORMAT_IEEE_FLOAT;
    if (format.wFormatTag == WAVE_FORMAT_EXTENSIBLE) {
        // The extension carries the real format; without room for it the
        // block describes nothing a reader can play.
        if (pmt->cbFormat < sizeof(WAVEFORMATEXTENSIBLE) ||
            cbSize < sizeof(WAVEFORMATEXTENSIBLE) - sizeof(WAVEFORMATEX))
            return E_INVALIDARG;
        GUID subFormat;
        std::memcpy(&subFormat, pmt->pbFormat + offsetof(WAVEFORMATEXTENSIBLE, SubFormat),
                    sizeof(subFormat));
        bPcm = IsUncompressedSubFormat(subFormat);
    }
    if (bPcm) {
        // Uncompressed audio that could never be written correctly is
        // refused here, once, rather than at every sample: a block too short
        // for wBitsPerSample (readers refuse such a "fmt " chunk), no rate or
        // frame size for the alignment, or fields that disagree, which would
        // make the silence in front of a late start, and every reader's idea
        // of the duration, wrong.
        if (pmt->cbFormat < sizeof(PCMWAVEFORMAT))
            return E_INVALIDARG;
        PCMWAVEFORMAT pcm;
        std::memcpy(&pcm, pmt->pbFormat, sizeof(pcm));
        const ULONGLONG frame = static_cast<ULONGLONG>(pcm.wf.nChannels) * pcm.wBitsPerSample / 8;
        if (pcm.wf.nBlockAlign == 0 || pcm.wf.nAvgBytesPerSec == 0 || pcm.wf.nBlockAlign != frame ||
            pcm.wf.nAvgBytesPerSec !=
                static_cast<ULONGLONG>(pcm.wf.nSamplesPerSec) * pcm.wf.nBlockAlign)
            return E_INVALIDARG;
    }
    // One header never describes two formats: while a file with a header is
    // open, only the format it was begun with may be connected again.
    return m_pSession->CheckConnection(pmt->pbFormat, pmt->cbFormat);
}

HRESULT CKaAudioWriterInputPin::CompleteConnect(IPin * /*pReceivePin*/) {
    // The session keeps its own copy of the format; the current output format
    // may refuse it (the WMA encoder tries a profile for it).
    return m_pSession->ConnectionMade(m_mt.pbFormat, m_mt.cbFormat);
}

HRESULT CKaAudioWriterInputPin::BreakConnect() {
    const HRESULT hr = CRenderedInputPin::BreakConnect();
    m_pSession->ConnectionBroken();
    return hr;
}

// --- IPin ----------------------------------------------------------------

STDMETHODIMP CKaAudioWriterInputPin::EndOfStream() {
    CAutoLock lock(m_pSession->StreamLock());
    m_pSession->EndOfStream();
    // The base class reports the end once, as EC_COMPLETE with the filter, so
    // the graph can tell this writer's end from another renderer's; an end
    // that arrives while paused is reported at Run.
    const HRESULT hr = CRenderedInputPin::EndOfStream();
    // A stopped filter has no stream to complete: the next run starts a new
    // one. The end is taken, as a stopped renderer takes any late delivery.
    return hr == VFW_E_WRONG_STATE ? S_OK : hr;
}

STDMETHODIMP CKaAudioWriterInputPin::EndFlush() {
    CAutoLock lock(m_pSession->StreamLock());
    HRESULT hr = CRenderedInputPin::EndFlush();
    m_pSession->FlushEnded();
    return hr;
}

STDMETHODIMP CKaAudioWriterInputPin::QueryInternalConnections(IPin ** /*apPin*/, ULONG * /*nPin*/) {
    return E_NOTIMPL;
}

// --- IMemInputPin --------------------------------------------------------

HRESULT CKaAudioWriterInputPin::CheckSampleType(IMediaSample *pSample) {
    AM_MEDIA_TYPE *pmt = nullptr;
    if (pSample->GetMediaType(&pmt) != S_OK || !pmt)
        return S_OK;
    // The connection's format is the one the output describes; a sample that
    // announces another one cannot be written under the same header.
    const bool bSame =
        pmt->majortype == m_mt.majortype && pmt->subtype == m_mt.subtype &&
        pmt->formattype == m_mt.formattype && pmt->cbFormat == m_mt.cbFormat &&
        (pmt->cbFormat == 0 || (pmt->pbFormat && m_mt.pbFormat &&
                                std::memcmp(pmt->pbFormat, m_mt.pbFormat, pmt->cbFormat) == 0));
    DeleteMediaType(pmt);
    return bSame ? S_OK : VFW_E_INVALIDMEDIATYPE;
}

STDMETHODIMP CKaAudioWriterInputPin::Receive(IMediaSample *pSample) {
    if (!pSample)
        return E_POINTER;
    // The session's stream lock spans the checks and the write, so a flush
    // or a Stop never falls between them.
    CAutoLock lock(m_pSession->StreamLock());
    {
        // The flushing state and the connection change only under the filter
        // lock, which comes after the stream lock.
        CAutoLock filter(m_pLock);
        // Upstream has discarded what it still delivers during a flush (a
        // seek): writing it would put old audio at the new position.
        if (m_bFlushing)
            return S_FALSE;
        const HRESULT hr = CheckSampleType(pSample);
        if (hr != S_OK)
            return hr;
    }

    BYTE *pBuffer = nullptr;
    const long cbActual = pSample->GetActualDataLength();
    pSample->GetPointer(&pBuffer);
    if (!pBuffer || cbActual < 1)
        return S_OK;
    CKaOutputSession::Sample sample = {pBuffer, static_cast<ULONG>(cbActual), false, 0, 0};
    sample.bTimed = SUCCEEDED(pSample->GetTime(&sample.tStart, &sample.tStop));
    return m_pSession->Receive(sample);
}

STDMETHODIMP CKaAudioWriterInputPin::ReceiveCanBlock() {
    return S_OK;
}
