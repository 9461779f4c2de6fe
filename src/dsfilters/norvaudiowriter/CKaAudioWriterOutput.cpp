// CKaAudioWriter output: IKaAudioWriter, the choice of the output format, the
// connection format, opening and finishing the output, the sample writes and
// the WMA settings hand-over. The file layouts live in the format classes.
#include "dsfilters/norvaudiowriter/CKaAudioWriter.h"

#include "dsbase/MediaType.h"
#include "dsfilters/norvaudiowriter/CKaAudioWriterInputPin.h"

#include <evcode.h>
#include <mmreg.h>
#include <vfwmsgs.h>

#include <cstring>
#include <new>

// --- Choice of the output format ------------------------------------------

CBaseOutputFormat *CKaAudioWriter::FormatFor(REFGUID format) {
    // Matched in this order; RAW and RAW2 are one behaviour under two names.
    const struct {
        const GUID *pId;
        CBaseOutputFormat *pFormat;
    } table[] = {
        // clang-format off
        {&WRITERFORMAT_WAV,  &m_WavFormat},
        {&WRITERFORMAT_RAW,  &m_RawFormat},
        {&WRITERFORMAT_WMA,  &m_WmaFormat},
        {&WRITERFORMAT_MP3,  &m_Mp3Format},
        {&WRITERFORMAT_RAW2, &m_RawFormat},
        {&WRITERFORMAT_RF64, &m_Rf64Format},
        // clang-format on
    };
    for (const auto &row : table) {
        if (format == *row.pId)
            return row.pFormat;
    }
    return nullptr;
}

// --- IKaAudioWriter -------------------------------------------------------

STDMETHODIMP CKaAudioWriter::SetOutputFormat(GUID format) {
    CAutoLock lock(&m_csFilter);
    // The streaming thread uses the current format while an output is open.
    if (!m_bOpenPending)
        return E_FAIL;
    CBaseOutputFormat *pFormat = FormatFor(format);
    if (pFormat == nullptr) {
        // Written like a raw stream; the format reads as GUID_NULL.
        m_pFormat = &m_RawFormat;
        m_FormatId = GUID_NULL;
        return E_FAIL;
    }
    if (!m_ConnectionFormat.empty()) {
        // A pin that is already connected hands its format over now, as a
        // connection does; a format that refuses it leaves the previous
        // choice in place.
        const HRESULT hr = pFormat->AcceptConnection(m_ConnectionFormat.data(),
                                                     static_cast<ULONG>(m_ConnectionFormat.size()));
        if (FAILED(hr))
            return hr;
    }
    m_pFormat = pFormat;
    m_FormatId = format;
    return S_OK;
}

STDMETHODIMP CKaAudioWriter::GetOutputFormat(GUID *pFormat) {
    if (!pFormat)
        return E_POINTER;
    CAutoLock lock(&m_csFilter);
    *pFormat = m_FormatId;
    return S_OK;
}

STDMETHODIMP CKaAudioWriter::GetInputFormatTag(DWORD *pFormatTag) {
    if (!pFormatTag)
        return E_POINTER;
    CAutoLock lock(&m_csFilter);
    AM_MEDIA_TYPE mt;
    InitMediaType(&mt);
    if (FAILED(m_pPin->ConnectionMediaType(&mt)))
        return E_FAIL;
    WORD wFormatTag = 0;
    if (mt.pbFormat && mt.cbFormat >= sizeof(wFormatTag))
        std::memcpy(&wFormatTag, mt.pbFormat, sizeof(wFormatTag));
    *pFormatTag = wFormatTag;
    FreeMediaType(mt);
    return S_OK;
}

STDMETHODIMP CKaAudioWriter::GetBytesWritten(LONGLONG *pBytes) {
    if (!pBytes)
        return E_POINTER;
    CAutoLock lock(&m_csFilter);
    // An encoder's output has no relation to the PCM bytes taken in: the
    // file size is what the application wants to see growing.
    const LONGLONG cbFile = m_pFormat->FileBytes();
    // The streaming thread sets the count without this lock; the read is
    // atomic so a 32-bit process never sees half an update.
    *pBytes = cbFile >= 0 ? cbFile : InterlockedCompareExchange64(&m_llDataBytes, 0, 0);
    return S_OK;
}

STDMETHODIMP CKaAudioWriter::Finalize() {
    // The receive lock first, so the finish waits for a sample write that is
    // under way and no sample lands in a closing file.
    CAutoLock receive(&m_csReceive);
    CAutoLock filter(&m_csFilter);
    // A switch no sample has taken ends with the output it was meant to follow.
    CancelSwitch();
    // While the graph runs a source keeps delivering: the next sample must
    // not open the same name again and shorten the file just finished.
    if (m_State != State_Stopped)
        m_bFinishedInRun = true;
    return FinishOutput();
}

// --- IDSFCommonAudioSettings ----------------------------------------------

STDMETHODIMP CKaAudioWriter::SetAllSettings(const DWORD *pSampleRate, const DWORD *pChannels,
                                            const DWORD *pBitsPerSample, const DWORD *pValue4,
                                            const DWORD *pValue5, const LONG *pBitRate,
                                            const DWORD *pValue7, const LONG *pVbrMode,
                                            const DWORD *pValue9, const DWORD *pValue10) {
    CAutoLock lock(&m_csFilter);
    // An encoding format keeps only values it took: the previous ones come
    // back when it refuses the new format.
    const DWORD oldValues[] = {m_SampleRate,    m_Channels,
                               m_BitsPerSample, m_Value4,
                               m_Value5,        static_cast<DWORD>(m_BitRate),
                               m_Value7,        static_cast<DWORD>(m_VbrMode),
                               m_Value9,        m_Value10};
    HRESULT hr = CBaseCommonAudioSettings::SetAllSettings(pSampleRate, pChannels, pBitsPerSample,
                                                          pValue4, pValue5, pBitRate, pValue7,
                                                          pVbrMode, pValue9, pValue10);
    if (FAILED(hr))
        return hr;

    // The PCM format the settings describe; an encoder is configured from it
    // at once, the other formats ignore it.
    WAVEFORMATEX format = {};
    format.wFormatTag = WAVE_FORMAT_PCM;
    format.nSamplesPerSec = m_SampleRate;
    format.nChannels = static_cast<WORD>(m_Channels);
    format.wBitsPerSample = static_cast<WORD>(m_BitsPerSample);
    format.nBlockAlign = static_cast<WORD>((m_BitsPerSample * m_Channels) / 8);
    format.nAvgBytesPerSec = format.nBlockAlign * format.nSamplesPerSec;
    format.cbSize = 0;
    hr = m_pFormat->AcceptSettings(format, m_BitRate, m_VbrMode);
    if (FAILED(hr)) {
        m_SampleRate = oldValues[0];
        m_Channels = oldValues[1];
        m_BitsPerSample = oldValues[2];
        m_Value4 = oldValues[3];
        m_Value5 = oldValues[4];
        m_BitRate = static_cast<LONG>(oldValues[5]);
        m_Value7 = oldValues[6];
        m_VbrMode = static_cast<LONG>(oldValues[7]);
        m_Value9 = oldValues[8];
        m_Value10 = oldValues[9];
        return hr;
    }
    return S_OK;
}

// --- Connection -------------------------------------------------------------

HRESULT CKaAudioWriter::CheckConnection(const BYTE *pFormat, ULONG cbFormat) {
    CAutoLock lock(&m_csFilter);
    // One header never describes two formats.
    return m_bOpenPending ? S_OK : m_pFormat->CheckReconnection(pFormat, cbFormat);
}

HRESULT CKaAudioWriter::ConnectionMade(const BYTE *pFormat, ULONG cbFormat) {
    CAutoLock lock(&m_csFilter);
    try {
        if (pFormat != nullptr)
            m_ConnectionFormat.assign(pFormat, pFormat + cbFormat);
        else
            m_ConnectionFormat.clear();
    } catch (const std::bad_alloc &) {
        m_ConnectionFormat.clear();
        return E_OUTOFMEMORY;
    }
    return m_pFormat->AcceptConnection(pFormat, cbFormat);
}

void CKaAudioWriter::ConnectionBroken() {
    CAutoLock lock(&m_csFilter);
    m_ConnectionFormat.clear();
}

// --- Opening and finishing ----------------------------------------------------

HRESULT CKaAudioWriter::OpenOutputIfPending() {
    // The flag changes only under this lock and the filter lock together.
    if (!m_bOpenPending)
        return S_OK;
    bool bWriteFailed = false;
    const HRESULT hr = OpenOutput(&bWriteFailed);
    if (bWriteFailed)
        NotifyWriteFailure(hr);
    return hr;
}

HRESULT CKaAudioWriter::OpenOutput(bool *pbWriteFailed) {
    // The file name and the current format belong to the filter lock:
    // SetFileName and SetOutputFormat may run on an application thread while
    // the output is still pending. Leaving the pending state inside the same
    // lock keeps SetOutputFormat from switching formats under the writes.
    CAutoLock lock(&m_csFilter);
    *pbWriteFailed = false;
    if (!m_bOpenPending)
        return S_OK;
    if (m_FilePath.empty())
        return HRESULT_FROM_WIN32(ERROR_FILENAME_EXCED_RANGE);

    CBaseByteSink *pSink = nullptr;
    if (m_pFormat->WritesThroughSink()) {
        const HRESULT hr = m_FileSink.Open(m_FilePath.c_str(), GENERIC_WRITE);
        if (FAILED(hr))
            return hr;
        pSink = &m_FileSink;
    }
    const BYTE *pFormat = m_ConnectionFormat.empty() ? nullptr : m_ConnectionFormat.data();
    m_pReportFormat = m_pFormat; // IKaAudioWriterReport now tells of this output
    HRESULT hr = m_pFormat->Begin(pFormat, static_cast<ULONG>(m_ConnectionFormat.size()), pSink,
                                  m_FilePath.c_str());
    if (FAILED(hr)) {
        // A format that wrote nothing failed for want of something else (a
        // format block, memory); one whose leading bytes did not go in lost
        // them to the file, as a sample write would.
        *pbWriteFailed = pSink != nullptr && m_FileSink.LastSinkError() != NO_ERROR;
        if (pSink != nullptr)
            m_FileSink.Close();
        return pFormat == nullptr && hr == E_POINTER ? VFW_E_NOT_CONNECTED : hr;
    }
    try {
        m_OpenPath = m_FilePath;
    } catch (const std::bad_alloc &) {
        m_OpenPath.clear(); // only SetFileName's shortcut for the open file is lost
    }
    InterlockedExchange64(&m_llDataBytes, 0);
    m_bOpenPending = false;
    return S_OK;
}

HRESULT CKaAudioWriter::FinishOutput() {
    CAutoLock lock(&m_csFilter);
    // The format does every step it can and answers the first failure, so
    // the application learns that the file is not whole. A format that was
    // never begun has nothing to finish (an encoder's sink still ends).
    const HRESULT hr = m_pFormat->Finish();
    m_FileSink.Close();
    InterlockedExchange64(&m_llDataBytes, 0);
    m_bOpenPending = true;
    m_OpenPath.clear();
    m_bWriteFailureReported = false;
    return hr;
}

// --- Sample path ----------------------------------------------------------

HRESULT CKaAudioWriter::WriteSampleBytes(const void *pData, ULONG cb) {
    const HRESULT hr = m_pFormat->Write(static_cast<const BYTE *>(pData), cb);
    // Bytes of a failed write are not counted; the format puts the next
    // write, a rest or the finish back at the end of what it took.
    InterlockedExchange64(&m_llDataBytes, static_cast<LONGLONG>(m_pFormat->DataBytes()));
    if (FAILED(hr))
        NotifyWriteFailure(hr);
    return hr;
}

bool CKaAudioWriter::DropsAfterFinish(LONG msSample) {
    bool bReport = false;
    {
        CAutoLock lock(&m_csFilter);
        if (!m_bFinishedInRun)
            return false;
        bReport = !m_bNotWritingReported;
        m_bNotWritingReported = true;
    }
    // Sent with the receive lock held only, as the write failures are.
    if (bReport)
        NotifyEvent(EC_KAWRITER_NOT_WRITING, msSample, 0);
    return true;
}

void CKaAudioWriter::NotifyWriteFailure(HRESULT hr) {
    // The upstream filter may ignore what Receive answers and go on
    // delivering; the event tells the application that the recording is
    // losing data. Once per output: the answers of Receive carry the rest.
    if (m_bWriteFailureReported)
        return;
    m_bWriteFailureReported = true;
    NotifyEvent(EC_ERRORABORT, hr, 0);
}

void CKaAudioWriter::SampleTimes(REFERENCE_TIME tStart, REFERENCE_TIME tStop) {
    m_pPosition->RegisterMediaTime(tStart, tStop);
}

void CKaAudioWriter::StreamEnded() {
    m_pPosition->EOS();
}

void CKaAudioWriter::FlushEnded() {
    m_pPosition->ResetMediaTime();
}
