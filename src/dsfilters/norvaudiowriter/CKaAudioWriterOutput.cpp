// CKaAudioWriter output framing: IKaAudioWriter, opening the output, the
// RIFF/WAVE header and its patch, the finish, and the WMA settings hand-over.
#include "dsfilters/norvaudiowriter/CKaAudioWriter.h"

#include "dsbase/MediaType.h"
#include "dsfilters/norvaudiowriter/CKaAudioWriterInputPin.h"

#include <mmreg.h>

#include <cstring>
#include <new>

namespace {

// The RIFF/WAVE header is these fixed bytes around the connection's format
// block: "RIFF" size "WAVE" "fmt " size <format> "data" size.
constexpr ULONGLONG kWaveHeaderFixed = 28;
constexpr ULONGLONG kMaxSizeField = 0xFFFFFFFFull;

struct FormatEntry {
    const GUID *pFormat;
    LONG mode;
};

// Matched in this order by SetOutputFormat.
const FormatEntry kFormats[] = {
    // clang-format off
    {&WRITERFORMAT_WAV,  OutputMode_Wav},
    {&WRITERFORMAT_RAW,  OutputMode_Raw},
    {&WRITERFORMAT_WMA,  OutputMode_Wma},
    {&WRITERFORMAT_MP3,  OutputMode_Mp3},
    {&WRITERFORMAT_RAW2, OutputMode_Raw2},
    // clang-format on
};

BYTE *PutTag(BYTE *p, const char (&tag)[5]) {
    std::memcpy(p, tag, 4);
    return p + 4;
}

BYTE *PutLE32(BYTE *p, UINT32 value) {
    p[0] = static_cast<BYTE>(value);
    p[1] = static_cast<BYTE>(value >> 8);
    p[2] = static_cast<BYTE>(value >> 16);
    p[3] = static_cast<BYTE>(value >> 24);
    return p + 4;
}

// A RIFF size field cannot say more than 4 GiB - 1; a longer file is marked
// with the largest value rather than a wrapped, misleadingly small one.
UINT32 ClampSize(ULONGLONG size) {
    return size > kMaxSizeField ? static_cast<UINT32>(kMaxSizeField) : static_cast<UINT32>(size);
}

} // namespace

// --- IKaAudioWriter -------------------------------------------------------

STDMETHODIMP CKaAudioWriter::SetOutputFormat(GUID format) {
    CAutoLock lock(&m_csFilter);
    // The streaming thread uses the current sink while an output is open.
    if (!m_bOpenPending)
        return E_FAIL;

    m_pWriter = &m_FileSink;
    m_pControls = &m_FileSink;
    for (const FormatEntry &entry : kFormats) {
        if (format != *entry.pFormat)
            continue;
        m_OutputMode = entry.mode;
        m_FormatId = format;
        if (entry.mode == OutputMode_Wma) {
            m_pWriter = &m_WmaSink;
            m_pControls = &m_WmaSink;
        }
        return S_OK;
    }
    m_OutputMode = OutputMode_None;
    m_FormatId = GUID_NULL;
    return E_FAIL;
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
    if (m_OutputMode == OutputMode_Wma) {
        // The encoder's output has no relation to the PCM bytes taken in;
        // the file size is what the application wants to see growing.
        const LONGLONG size = m_WmaSink.GetSize64();
        *pBytes = size < 0 ? 0 : size;
    } else {
        // The streaming thread adds to the count without this lock; the read
        // is atomic so a 32-bit process never sees half an update.
        *pBytes = InterlockedCompareExchange64(&m_llDataBytes, 0, 0);
    }
    return S_OK;
}

STDMETHODIMP CKaAudioWriter::Finalize() {
    // The receive lock first, so the finish waits for a sample write that is
    // under way and no sample lands in a closing file.
    CAutoLock receive(&m_csReceive);
    CAutoLock filter(&m_csFilter);
    FinishOutput();
    return S_OK;
}

// --- IDSFCommonAudioSettings ----------------------------------------------

STDMETHODIMP CKaAudioWriter::SetAllSettings(const DWORD *pSampleRate, const DWORD *pChannels,
                                            const DWORD *pBitsPerSample, const DWORD *pValue4,
                                            const DWORD *pValue5, const LONG *pBitRate,
                                            const DWORD *pValue7, const LONG *pVbrMode,
                                            const DWORD *pValue9, const DWORD *pValue10) {
    HRESULT hr = CBaseCommonAudioSettings::SetAllSettings(pSampleRate, pChannels, pBitsPerSample,
                                                          pValue4, pValue5, pBitRate, pValue7,
                                                          pVbrMode, pValue9, pValue10);
    if (FAILED(hr))
        return hr;
    if (m_OutputMode != OutputMode_Wma)
        return S_OK;

    // The WMA encoder is configured from the settings at once; the sink
    // serialises this with its own lock, so no filter lock is needed.
    WAVEFORMATEX format = {};
    format.wFormatTag = WAVE_FORMAT_PCM;
    format.nSamplesPerSec = m_SampleRate;
    format.nChannels = static_cast<WORD>(m_Channels);
    format.wBitsPerSample = static_cast<WORD>(m_BitsPerSample);
    format.nBlockAlign = static_cast<WORD>((m_BitsPerSample * m_Channels) / 8);
    format.nAvgBytesPerSec = format.nBlockAlign * format.nSamplesPerSec;
    format.cbSize = 0;
    hr = m_WmaSink.SetInputFormat(&format, m_BitRate, m_VbrMode);
    return FAILED(hr) ? hr : S_OK;
}

// --- Output framing -------------------------------------------------------

HRESULT CKaAudioWriter::OpenOutput() {
    // The pin holds the receive lock. The file name, the mode and the current
    // sink belong to the filter lock: SetFileName and SetOutputFormat may run
    // on an application thread while the output is still pending. Clearing
    // the pending state inside the same lock keeps SetOutputFormat from
    // switching the sink between this open and the first write.
    CAutoLock lock(&m_csFilter);
    if (m_FileName.empty())
        return HRESULT_FROM_WIN32(ERROR_FILENAME_EXCED_RANGE);
    HRESULT hr = m_pControls->Open(m_FileName.c_str(), GENERIC_WRITE);
    if (FAILED(hr))
        return hr;

    if (m_OutputMode == OutputMode_Wav) {
        // Without the reserved room a later patch would overwrite the first
        // sample bytes, so an output without its header block is not begun.
        hr = PrepareWaveHeader();
        if (FAILED(hr)) {
            m_pControls->Close();
            return hr;
        }
        if (m_pWaveHeader) {
            const LONG written = m_pWriter->Write(m_pWaveHeader.get(), m_cbWaveHeader);
            if (written < 0)
                return written;
        }
    } else if (m_OutputMode == OutputMode_Wma) {
        hr = m_WmaSink.StartWriting();
        if (FAILED(hr))
            return hr;
    }
    m_bOpenPending = false;
    return S_OK;
}

HRESULT CKaAudioWriter::PrepareWaveHeader() {
    AM_MEDIA_TYPE mt;
    InitMediaType(&mt);
    if (FAILED(m_pPin->ConnectionMediaType(&mt)))
        return S_FALSE; // no connection format: the block stays as it was
    const ULONGLONG cbHeader = mt.cbFormat + kWaveHeaderFixed;
    FreeMediaType(mt);
    if (cbHeader > kMaxSizeField)
        return E_INVALIDARG;

    m_cbWaveHeader = static_cast<UINT32>(cbHeader);
    m_pWaveHeader.reset(new (std::nothrow) BYTE[m_cbWaveHeader]());
    return m_pWaveHeader ? S_OK : E_OUTOFMEMORY;
}

HRESULT CKaAudioWriter::PatchWaveHeader() {
    if (m_bOpenPending)
        return S_OK;
    if (!m_pWaveHeader) {
        m_pWaveHeader.reset(new (std::nothrow) BYTE[m_cbWaveHeader]());
        if (!m_pWaveHeader)
            return E_FAIL;
    }

    AM_MEDIA_TYPE mt;
    InitMediaType(&mt);
    HRESULT hr = m_pPin->ConnectionMediaType(&mt);
    if (FAILED(hr))
        return hr;
    // The room in front of the data was fixed at open from the format then
    // connected. A reconnection with a format block of another length cannot
    // be described in that room, so the header is left as it was rather than
    // spilling into the data or leaving a gap.
    if (!mt.pbFormat || mt.cbFormat + kWaveHeaderFixed != m_cbWaveHeader) {
        FreeMediaType(mt);
        return S_FALSE;
    }

    const ULONGLONG cbData = static_cast<ULONGLONG>(m_llDataBytes);
    BYTE *p = m_pWaveHeader.get();
    p = PutTag(p, "RIFF");
    p = PutLE32(p, ClampSize(m_cbWaveHeader + cbData - 8));
    p = PutTag(p, "WAVE");
    p = PutTag(p, "fmt ");
    p = PutLE32(p, mt.cbFormat);
    std::memcpy(p, mt.pbFormat, mt.cbFormat);
    p += mt.cbFormat;
    p = PutTag(p, "data");
    PutLE32(p, ClampSize(cbData));
    FreeMediaType(mt);

    // The write position goes back to the end of the data, where the next
    // sample of a later run or the trailer belongs.
    m_pControls->Seek64(0, 0);
    m_pWriter->Write(m_pWaveHeader.get(), m_cbWaveHeader);
    m_pControls->Seek64(static_cast<LONGLONG>(m_cbWaveHeader + cbData), 0);
    return S_OK;
}

HRESULT CKaAudioWriter::FinishOutput() {
    CAutoLock lock(&m_csFilter);
    if (m_OutputMode == OutputMode_Wav) {
        PatchWaveHeader();
    } else if (m_OutputMode == OutputMode_Mp3) {
        BuildTagFromComments();
        if (m_cbTag != 0)
            m_pWriter->Write(m_Tag, m_cbTag);
    }
    // An existing file is opened without shortening it, so a shorter new
    // output would keep the old file's tail: the file ends where the writing
    // ended (header and data, or the trailer).
    if (!m_bOpenPending && m_pControls == &m_FileSink)
        m_FileSink.SetEndOfFile();
    m_pControls->Close();
    m_llDataBytes = 0;
    m_bOpenPending = true;
    return S_OK;
}
