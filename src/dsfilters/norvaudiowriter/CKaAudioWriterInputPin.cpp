// CKaAudioWriterInputPin: media-type test, connection hand-over to the WMA
// sink, the sample path with its first-sample alignment, end of stream.
#include "dsfilters/norvaudiowriter/CKaAudioWriterInputPin.h"

#include "dsbase/MediaType.h"
#include "dsfilters/norvaudiowriter/CKaAudioWriter.h"

#include <evcode.h>
#include <mmreg.h>
#include <uuids.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// The WAVEFORMAT fields the pin reads (wFormatTag .. nBlockAlign). A format
// block shorter than this cannot describe the stream.
constexpr ULONG kMinFormatBlock = sizeof(WAVEFORMAT);
static_assert(sizeof(WAVEFORMAT) == 14, "WAVEFORMAT is wFormatTag .. nBlockAlign");

constexpr double kUnitsPerSecond = 10000000.0; // REFERENCE_TIME is 100 ns

} // namespace

CKaAudioWriterInputPin::CKaAudioWriterInputPin(CKaAudioWriter *pFilter, CCritSec *pFilterLock,
                                               CCritSec *pReceiveLock, HRESULT &&hrIgnored)
    : CRenderedInputPin(nullptr, pFilter, pFilterLock, &hrIgnored, L"Input"),
      m_pAudioWriter(pFilter), m_pReceiveLock(pReceiveLock), m_bFirstSample(true), m_Scratch() {}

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
    return S_OK;
}

HRESULT CKaAudioWriterInputPin::CompleteConnect(IPin * /*pReceivePin*/) {
    if (m_pAudioWriter->m_OutputMode != OutputMode_Wma)
        return S_OK;

    AM_MEDIA_TYPE mt;
    InitMediaType(&mt);
    HRESULT hr = ConnectionMediaType(&mt);
    if (FAILED(hr))
        return hr;
    if (!mt.pbFormat) {
        FreeMediaType(mt);
        return E_FAIL;
    }
    // The WMA sink reads a whole WAVEFORMATEX; a plain WAVEFORMAT or
    // PCMWAVEFORMAT block is shorter, so it is widened with zeros.
    WAVEFORMATEX format = {};
    std::memcpy(&format, mt.pbFormat, std::min<ULONG>(mt.cbFormat, sizeof(format)));
    hr = m_pAudioWriter->m_WmaSink.SetInputFormat(&format, -1, 0);
    FreeMediaType(mt);
    return hr;
}

// --- IPin ----------------------------------------------------------------

STDMETHODIMP CKaAudioWriterInputPin::EndOfStream() {
    CAutoLock lock(m_pReceiveLock);
    m_pAudioWriter->m_pPosition->EOS();
    CRenderedInputPin::EndOfStream();
    // The graph hears of the end also while stopped or flushing, where the
    // base class stays silent.
    return NotifyStreamComplete();
}

STDMETHODIMP CKaAudioWriterInputPin::EndFlush() {
    CAutoLock lock(m_pReceiveLock);
    HRESULT hr = CRenderedInputPin::EndFlush();
    m_pAudioWriter->m_pPosition->ResetMediaTime();
    return hr;
}

STDMETHODIMP CKaAudioWriterInputPin::QueryInternalConnections(IPin ** /*apPin*/, ULONG * /*nPin*/) {
    return E_NOTIMPL;
}

HRESULT CKaAudioWriterInputPin::NotifyStreamComplete() {
    IFilterGraph *pGraph = m_pAudioWriter->GetFilterGraph();
    if (!pGraph)
        return E_FAIL;
    IMediaEventSink *pEventSink = nullptr;
    HRESULT hr =
        pGraph->QueryInterface(IID_IMediaEventSink, reinterpret_cast<void **>(&pEventSink));
    if (FAILED(hr) || !pEventSink)
        return hr;
    hr = pEventSink->Notify(EC_COMPLETE, 0, 0);
    pEventSink->Release();
    return hr;
}

// --- IMemInputPin --------------------------------------------------------

STDMETHODIMP CKaAudioWriterInputPin::Receive(IMediaSample *pSample) {
    if (!pSample)
        return E_POINTER;
    CAutoLock lock(m_pReceiveLock);

    BYTE *pBuffer = nullptr;
    const long cbActual = pSample->GetActualDataLength();
    pSample->GetPointer(&pBuffer);
    if (!pBuffer || cbActual < 1)
        return S_OK;

    // The position pass-through reports this sample's times; they are read
    // once for it and for the checks below. A sample without time stamps
    // registers nothing.
    REFERENCE_TIME tStart = 0, tStop = 0;
    HRESULT hr = pSample->GetTime(&tStart, &tStop);
    if (FAILED(hr))
        return hr;
    m_pAudioWriter->m_pPosition->RegisterMediaTime(tStart, tStop);
    if (tStop < 0)
        return S_FALSE;

    const BYTE *pData = pBuffer;
    ULONG cbData = static_cast<ULONG>(cbActual);
    if (m_bFirstSample) {
        hr = AlignFirstSample(tStart, tStop, pData, cbData);
        if (FAILED(hr))
            return hr;
        m_bFirstSample = false;
    }

    if (m_pAudioWriter->m_bOpenPending) {
        hr = m_pAudioWriter->OpenOutput(); // leaves the output open on success
        if (FAILED(hr))
            return hr;
    }

    const LONG written = m_pAudioWriter->m_pWriter->Write(pData, cbData);
    if (written < 0)
        return written;
    InterlockedExchangeAdd64(&m_pAudioWriter->m_llDataBytes, written);
    return S_OK;
}

STDMETHODIMP CKaAudioWriterInputPin::ReceiveCanBlock() {
    return S_OK;
}

HRESULT CKaAudioWriterInputPin::AlignFirstSample(REFERENCE_TIME tStart, REFERENCE_TIME tStop,
                                                 const BYTE *&pData, ULONG &cbData) {
    WORD wFormatTag = 0;
    DWORD nAvgBytesPerSec = 0;
    WORD nBlockAlign = 0;
    {
        // The connection's format is changed only under the filter lock.
        CAutoLock lock(m_pLock);
        if (!m_mt.pbFormat || m_mt.cbFormat < kMinFormatBlock)
            return E_INVALIDARG;
        WAVEFORMAT format;
        std::memcpy(&format, m_mt.pbFormat, sizeof(format));
        wFormatTag = format.wFormatTag;
        nAvgBytesPerSec = format.nAvgBytesPerSec;
        nBlockAlign = format.nBlockAlign;
    }

    // Only PCM is lined up, so only PCM needs a usable rate and block size;
    // compressed streams (VBR MP3 says 0 here) are written as they come.
    if (wFormatTag != WAVE_FORMAT_PCM)
        return S_OK;
    if (nAvgBytesPerSec == 0 || nBlockAlign == 0)
        return E_INVALIDARG;
    if (tStart == 0)
        return S_OK;
    if (tStop - tStart < 0)
        return E_INVALIDARG;

    // The offset in bytes, truncated to whole blocks. Offsets beyond a signed
    // 32-bit count (hours of audio) are outside what one sample can carry.
    const double offset = std::fabs(static_cast<double>(tStart)) *
                          static_cast<double>(nAvgBytesPerSec) / kUnitsPerSecond;
    if (!(offset < 2147483648.0))
        return E_INVALIDARG;
    ULONG n = static_cast<ULONG>(static_cast<LONG>(offset));
    n -= n % nBlockAlign;

    if (tStart < 0) {
        if (n > cbData)
            return E_INVALIDARG;
        pData += n;
        cbData -= n;
        return S_OK;
    }

    // Late start: n bytes of digital silence, then the sample. Both parts are
    // below 2^31, so the total fits the buffer's 32-bit size.
    const UINT32 total = n + cbData;
    HRESULT hr = m_Scratch.Reserve(total);
    if (FAILED(hr))
        return hr;
    BYTE *pBlock = m_Scratch.Data();
    std::memset(pBlock, 0, n);
    std::memcpy(pBlock + n, pData, cbData);
    m_Scratch.SetUsed(total);
    pData = pBlock;
    cbData = total;
    return S_OK;
}
