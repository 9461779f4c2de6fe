// CKaAudioWriterInputPin: media-type test, connection hand-over to the WMA
// sink, the sample path with its first-sample alignment, end of stream.
#include "dsfilters/norvaudiowriter/CKaAudioWriterInputPin.h"

#include "dsbase/MediaType.h"
#include "dsfilters/norvaudiowriter/CKaAudioWriter.h"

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

constexpr double kUnitsPerSecond = 10000000.0; // REFERENCE_TIME is 100 ns

// The block of zeros that silence in front of a late first sample is cut from.
constexpr UINT32 kSilenceBlock = 65536;

// Integer PCM and IEEE float, the two uncompressed subformats of an
// extensible block: {0000000x-0000-0010-8000-00AA00389B71} with x 1 or 3.
bool IsUncompressedSubFormat(const GUID &g) {
    static const BYTE kTail[8] = {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
    return (g.Data1 == WAVE_FORMAT_PCM || g.Data1 == WAVE_FORMAT_IEEE_FLOAT) && g.Data2 == 0x0000 &&
           g.Data3 == 0x0010 && std::memcmp(g.Data4, kTail, sizeof(kTail)) == 0;
}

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
    return m_pAudioWriter->CheckConnection(pmt->pbFormat, pmt->cbFormat);
}

HRESULT CKaAudioWriterInputPin::CompleteConnect(IPin * /*pReceivePin*/) {
    // The filter keeps its own copy of the format; the current output format
    // may refuse it (the WMA encoder tries a profile for it).
    return m_pAudioWriter->ConnectionMade(m_mt.pbFormat, m_mt.cbFormat);
}

HRESULT CKaAudioWriterInputPin::BreakConnect() {
    const HRESULT hr = CRenderedInputPin::BreakConnect();
    m_pAudioWriter->ConnectionBroken();
    return hr;
}

// --- IPin ----------------------------------------------------------------

STDMETHODIMP CKaAudioWriterInputPin::EndOfStream() {
    CAutoLock lock(m_pReceiveLock);
    m_pAudioWriter->StreamEnded();
    // The base class reports the end once, as EC_COMPLETE with the filter, so
    // the graph can tell this writer's end from another renderer's; an end
    // that arrives while paused is reported at Run.
    const HRESULT hr = CRenderedInputPin::EndOfStream();
    // A stopped filter has no stream to complete: the next run starts a new
    // one. The end is taken, as a stopped renderer takes any late delivery.
    return hr == VFW_E_WRONG_STATE ? S_OK : hr;
}

STDMETHODIMP CKaAudioWriterInputPin::EndFlush() {
    CAutoLock lock(m_pReceiveLock);
    HRESULT hr = CRenderedInputPin::EndFlush();
    m_pAudioWriter->FlushEnded();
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
    CAutoLock lock(m_pReceiveLock);

    WAVEFORMAT format = {};
    {
        // The flushing state and the connection's format change only under
        // the filter lock, which comes after the receive lock.
        CAutoLock filter(m_pLock);
        // Upstream has discarded what it still delivers during a flush (a
        // seek): writing it would put old audio at the new position.
        if (m_bFlushing)
            return S_FALSE;
        const HRESULT hr = CheckSampleType(pSample);
        if (hr != S_OK)
            return hr;
        if (m_mt.pbFormat && m_mt.cbFormat >= kMinFormatBlock)
            std::memcpy(&format, m_mt.pbFormat, sizeof(format));
    }

    BYTE *pBuffer = nullptr;
    const long cbActual = pSample->GetActualDataLength();
    pSample->GetPointer(&pBuffer);
    if (!pBuffer || cbActual < 1)
        return S_OK;

    // The times are read once for the position pass-through and the checks
    // below. An untimed sample is written as it comes; the pass-through keeps
    // the last times it knew.
    REFERENCE_TIME tStart = 0, tStop = 0;
    const bool bTimed = SUCCEEDED(pSample->GetTime(&tStart, &tStop));
    if (bTimed) {
        m_pAudioWriter->SampleTimes(tStart, tStop);
        // Pre-roll: it ends before time zero. It is taken (S_FALSE would tell
        // upstream to stop delivering) and not written.
        if (tStop < 0)
            return S_OK;
    }

    const BYTE *pData = pBuffer;
    ULONG cbData = static_cast<ULONG>(cbActual);
    ULONG cbSilence = 0;
    if (m_bFirstSample) {
        // An untimed first sample has nothing to line up: it starts the file.
        if (bTimed) {
            const HRESULT hr = AlignFirstSample(format, tStart, tStop, pData, cbData, cbSilence);
            if (FAILED(hr))
                return hr;
        }
        m_bFirstSample = false;
    }

    // A file switch falls here, between the previous sample and this one,
    // so every byte of this sample (and its silence) goes to the new file.
    bool bDrop = false;
    m_pAudioWriter->TakeSwitchIfPending(&bDrop);
    if (bDrop)
        return S_OK;
    // Taken, not written, after a Finalize in this run: S_OK keeps a live
    // source delivering until the application names the next file.
    if (m_pAudioWriter->DropsAfterFinish(
            SampleMilliseconds(format, bTimed, tStart, tStop, cbActual)))
        return S_OK;
    {
        const HRESULT hr = m_pAudioWriter->OpenOutputIfPending();
        if (FAILED(hr))
            return hr;
    }

    if (cbSilence != 0) {
        const HRESULT hr = WriteSilence(cbSilence, format.nBlockAlign);
        if (FAILED(hr))
            return hr;
    }
    return m_pAudioWriter->WriteSampleBytes(pData, cbData);
}

STDMETHODIMP CKaAudioWriterInputPin::ReceiveCanBlock() {
    return S_OK;
}

LONG CKaAudioWriterInputPin::SampleMilliseconds(const WAVEFORMAT &format, bool bTimed,
                                                REFERENCE_TIME tStart, REFERENCE_TIME tStop,
                                                long cbSample) {
    // The time stamps when they say it, else the bytes at the format's rate
    // (0 for a compressed stream that gives none).
    if (bTimed && tStop > tStart)
        return static_cast<LONG>(std::min<REFERENCE_TIME>((tStop - tStart) / 10000, LONG_MAX));
    if (format.nAvgBytesPerSec != 0)
        return static_cast<LONG>(static_cast<ULONGLONG>(cbSample) * 1000 / format.nAvgBytesPerSec);
    return 0;
}

HRESULT CKaAudioWriterInputPin::WriteSilence(ULONG cbSilence, WORD nBlockAlign) {
    // One fixed block of zeros, written as often as the gap needs, so the
    // memory used does not depend on how late the stream starts. Each piece
    // is whole frames, so a failure leaves the accepted data on a frame.
    const UINT32 cbPiece = kSilenceBlock - kSilenceBlock % nBlockAlign;
    if (m_Scratch.Capacity() < cbPiece) {
        const HRESULT hr = m_Scratch.Reserve(cbPiece);
        if (FAILED(hr))
            return hr;
        std::memset(m_Scratch.Data(), 0, cbPiece);
    }
    while (cbSilence != 0) {
        const ULONG cb = std::min<ULONG>(cbSilence, cbPiece);
        const HRESULT hr = m_pAudioWriter->WriteSampleBytes(m_Scratch.Data(), cb);
        if (FAILED(hr))
            return hr;
        cbSilence -= cb;
    }
    return S_OK;
}

HRESULT CKaAudioWriterInputPin::AlignFirstSample(const WAVEFORMAT &format, REFERENCE_TIME tStart,
                                                 REFERENCE_TIME tStop, const BYTE *&pData,
                                                 ULONG &cbData, ULONG &cbSilence) {
    // Only PCM is lined up, and a PCM connection always has a usable rate and
    // block size (CheckMediaType); compressed streams (VBR MP3 says 0 here)
    // are written as they come.
    if (format.wFormatTag != WAVE_FORMAT_PCM)
        return S_OK;
    if (format.nAvgBytesPerSec == 0 || format.nBlockAlign == 0)
        return E_INVALIDARG;
    if (tStart == 0)
        return S_OK;
    if (tStop - tStart < 0)
        return E_INVALIDARG;

    // The offset in bytes, truncated to whole blocks. Offsets beyond a signed
    // 32-bit count (hours of audio) are taken for a broken time stamp.
    const double offset = std::fabs(static_cast<double>(tStart)) *
                          static_cast<double>(format.nAvgBytesPerSec) / kUnitsPerSecond;
    if (!(offset < 2147483648.0))
        return E_INVALIDARG;
    ULONG n = static_cast<ULONG>(static_cast<LONG>(offset));
    n -= n % format.nBlockAlign;

    if (tStart < 0) {
        if (n > cbData)
            return E_INVALIDARG;
        pData += n;
        cbData -= n;
        return S_OK;
    }
    // Late start: n bytes of digital silence go in front of the sample.
    cbSilence = n;
    return S_OK;
}
