// CKaAudioWriter output framing: IKaAudioWriter, opening the output, the
// RIFF/WAVE header and its patch, the finish, and the WMA settings hand-over.
#include "dsfilters/norvaudiowriter/CKaAudioWriter.h"

#include "dsbase/MediaType.h"
#include "dsfilters/norvaudiowriter/CKaAudioWriterInputPin.h"

#include <evcode.h>
#include <mmreg.h>
#include <vfwmsgs.h>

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

// The answer for a write that failed (a negative result) or fell short. The
// sinks answer an HRESULT, or -1 where they have none to give.
HRESULT WriteFailure(LONG written) {
    if (written == -1)
        return E_FAIL;
    if (written < 0)
        return written;
    return HRESULT_FROM_WIN32(ERROR_WRITE_FAULT);
}

} // namespace

// --- IKaAudioWriter -------------------------------------------------------

STDMETHODIMP CKaAudioWriter::SetOutputFormat(GUID format) {
    CAutoLock lock(&m_csFilter);
    // The streaming thread uses the current sink while an output is open.
    if (!m_bOpenPending)
        return E_FAIL;

    for (const FormatEntry &entry : kFormats) {
        if (format != *entry.pFormat)
            continue;
        if (entry.mode == OutputMode_Wma) {
            // A pin that is already connected hands its format over now, as
            // a connection in WMA mode does; a format the sink refuses
            // leaves the previous choice in place.
            const HRESULT hr = HandConnectionFormatToWmaSink();
            if (FAILED(hr))
                return hr;
        }
        m_pWriter = &m_FileSink;
        m_pControls = &m_FileSink;
        m_OutputMode = entry.mode;
        m_FormatId = format;
        if (entry.mode == OutputMode_Wma) {
            m_pWriter = &m_WmaSink;
            m_pControls = &m_WmaSink;
        }
        return S_OK;
    }
    m_pWriter = &m_FileSink;
    m_pControls = &m_FileSink;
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
    return FinishOutput();
}

// --- IDSFCommonAudioSettings ----------------------------------------------

STDMETHODIMP CKaAudioWriter::SetAllSettings(const DWORD *pSampleRate, const DWORD *pChannels,
                                            const DWORD *pBitsPerSample, const DWORD *pValue4,
                                            const DWORD *pValue5, const LONG *pBitRate,
                                            const DWORD *pValue7, const LONG *pVbrMode,
                                            const DWORD *pValue9, const DWORD *pValue10) {
    // In WMA mode the store keeps only values the sink took: the previous
    // ones come back when the sink refuses the new format.
    const DWORD oldValues[] = {m_SampleRate, m_Channels, m_BitsPerSample, m_Value4, m_Value5,
                               static_cast<DWORD>(m_BitRate), m_Value7,
                               static_cast<DWORD>(m_VbrMode), m_Value9, m_Value10};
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

HRESULT CKaAudioWriter::HandConnectionFormatToWmaSink() {
    if (!m_pPin->IsConnected())
        return S_OK;
    AM_MEDIA_TYPE mt;
    InitMediaType(&mt);
    HRESULT hr = m_pPin->ConnectionMediaType(&mt);
    if (FAILED(hr))
        return hr;
    hr = mt.pbFormat ? m_WmaSink.SetInputFormat(reinterpret_cast<const WAVEFORMATEX *>(mt.pbFormat),
                                                 mt.cbFormat, -1, 0)
                     : E_FAIL;
    FreeMediaType(mt);
    return hr;
}

// --- Output framing -------------------------------------------------------

HRESULT CKaAudioWriter::OpenOutput(bool *pbWriteFailed) {
    // The pin holds the receive lock. The file name, the mode and the current
    // sink belong to the filter lock: SetFileName and SetOutputFormat may run
    // on an application thread while the output is still pending. Clearing
    // the pending state inside the same lock keeps SetOutputFormat from
    // switching the sink between this open and the first write.
    CAutoLock lock(&m_csFilter);
    *pbWriteFailed = false;
    if (m_FilePath.empty())
        return HRESULT_FROM_WIN32(ERROR_FILENAME_EXCED_RANGE);
    HRESULT hr = m_pControls->Open(m_FilePath.c_str(), GENERIC_WRITE);
    if (FAILED(hr))
        return hr;

    if (m_OutputMode == OutputMode_Wav) {
        // Without the reserved room a later patch would overwrite the first
        // sample bytes, so an output without its header block is not begun.
        hr = PrepareWaveHeader();
        if (hr != S_OK) {
            m_pControls->Close();
            return FAILED(hr) ? hr : VFW_E_NOT_CONNECTED;
        }
        const LONG written = m_pWriter->Write(m_pWaveHeader.get(), m_cbWaveHeader);
        if (written < 0 || static_cast<UINT32>(written) != m_cbWaveHeader) {
            m_pControls->Close();
            m_OpenFormat.clear();
            *pbWriteFailed = true;
            return WriteFailure(written);
        }
    } else if (m_OutputMode == OutputMode_Wma) {
        hr = m_WmaSink.StartWriting();
        if (FAILED(hr)) {
            m_pControls->Close();
            return hr;
        }
    }
    try {
        m_OpenPath = m_FilePath;
    } catch (const std::bad_alloc &) {
        m_OpenPath.clear(); // only SetFileName's shortcut for the open file is lost
    }
    m_bOpenPending = false;
    return S_OK;
}

HRESULT CKaAudioWriter::PrepareWaveHeader() {
    AM_MEDIA_TYPE mt;
    InitMediaType(&mt);
    if (FAILED(m_pPin->ConnectionMediaType(&mt)))
        return S_FALSE; // no connection format: the block stays as it was
    if (!mt.pbFormat) {
        FreeMediaType(mt);
        return S_FALSE;
    }
    // A "fmt " chunk of odd length is followed by the pad byte RIFF asks for,
    // or readers look for "data" one byte early.
    const ULONGLONG cbHeader = mt.cbFormat + (mt.cbFormat & 1) + kWaveHeaderFixed;
    if (cbHeader > kMaxSizeField) {
        FreeMediaType(mt);
        return E_INVALIDARG;
    }
    try {
        m_OpenFormat.assign(mt.pbFormat, mt.pbFormat + mt.cbFormat);
    } catch (const std::bad_alloc &) {
        FreeMediaType(mt);
        return E_OUTOFMEMORY;
    }
    FreeMediaType(mt);

    m_cbWaveHeader = static_cast<UINT32>(cbHeader);
    m_pWaveHeader.reset(new (std::nothrow) BYTE[m_cbWaveHeader]());
    if (!m_pWaveHeader) {
        m_OpenFormat.clear();
        return E_OUTOFMEMORY;
    }
    return S_OK;
}

HRESULT CKaAudioWriter::PatchWaveHeader() {
    if (m_bOpenPending)
        return S_OK;
    if (!m_pWaveHeader) {
        m_pWaveHeader.reset(new (std::nothrow) BYTE[m_cbWaveHeader]());
        if (!m_pWaveHeader)
            return E_FAIL;
    }
    // The header describes the format the data was written in: the one the
    // output was begun with (a reconnection with another one is refused
    // while the file is open).
    const UINT32 cbFormat = static_cast<UINT32>(m_OpenFormat.size());
    if (cbFormat == 0 || cbFormat + (cbFormat & 1) + kWaveHeaderFixed != m_cbWaveHeader)
        return S_FALSE;

    const ULONGLONG cbData = static_cast<ULONGLONG>(m_llDataBytes);
    BYTE *p = m_pWaveHeader.get();
    p = PutTag(p, "RIFF");
    p = PutLE32(p, ClampSize(m_cbWaveHeader + cbData - 8));
    p = PutTag(p, "WAVE");
    p = PutTag(p, "fmt ");
    p = PutLE32(p, cbFormat);
    std::memcpy(p, m_OpenFormat.data(), cbFormat);
    p += cbFormat;
    if (cbFormat & 1)
        *p++ = 0;
    p = PutTag(p, "data");
    PutLE32(p, ClampSize(cbData));

    // The write position goes back to the end of the data, where the next
    // sample of a later run or the trailer belongs; it goes back also when
    // the header could not be written.
    HRESULT hr = S_OK;
    if (m_pControls->Seek64(0, 0) < 0) {
        hr = E_FAIL;
    } else {
        const LONG written = m_pWriter->Write(m_pWaveHeader.get(), m_cbWaveHeader);
        if (written < 0 || static_cast<UINT32>(written) != m_cbWaveHeader)
            hr = WriteFailure(written);
    }
    const LONGLONG llEnd = static_cast<LONGLONG>(m_cbWaveHeader + cbData);
    if (m_pControls->Seek64(llEnd, 0) != llEnd && SUCCEEDED(hr))
        hr = E_FAIL;
    return hr;
}

HRESULT CKaAudioWriter::FinishOutput() {
    CAutoLock lock(&m_csFilter);
    // Every step runs even when one before it failed; the answer is the
    // first failure, so the application learns that the file is not whole.
    HRESULT hr = S_OK;
    auto keep = [&hr](HRESULT step) {
        if (SUCCEEDED(hr) && FAILED(step))
            hr = step;
    };
    if (!m_bOpenPending) {
        if (m_OutputMode == OutputMode_Wav) {
            // The data ends on a whole frame: a partial one at the end cannot
            // be played and would make the data size disagree with the format.
            WAVEFORMAT format = {};
            if (m_OpenFormat.size() >= sizeof(format)) {
                std::memcpy(&format, m_OpenFormat.data(), sizeof(format));
                if (format.wFormatTag == WAVE_FORMAT_PCM && format.nBlockAlign != 0)
                    m_llDataBytes -= m_llDataBytes % format.nBlockAlign;
            }
            keep(PatchWaveHeader());
        }
        LONGLONG llEnd = static_cast<LONGLONG>(DataOffset() + m_llDataBytes);
        if (m_OutputMode == OutputMode_Mp3) {
            BuildTagFromComments();
            if (m_cbTag != 0) {
                const LONG written = m_pWriter->Write(m_Tag, m_cbTag);
                if (written < 0 || static_cast<UINT32>(written) != m_cbTag) {
                    keep(WriteFailure(written));
                    // No part of a tag stays behind the data.
                    m_pControls->Seek64(llEnd, 0);
                } else {
                    llEnd += m_cbTag;
                }
            }
        }
        // An existing file is opened without shortening it, so a shorter new
        // output would keep the old file's tail, and a failed write may have
        // left part of a sample: the file ends where the accepted writing
        // ended (header and data, or the trailer). A file no longer than that
        // (or a device, which has no length) needs no cut.
        if (m_pControls == &m_FileSink && m_FileSink.GetSize64() > llEnd)
            keep(m_FileSink.SetEndOfFile());
    }
    if (m_pControls == &m_WmaSink)
        keep(m_WmaSink.End());
    else
        m_pControls->Close();
    m_llDataBytes = 0;
    m_bOpenPending = true;
    m_OpenPath.clear();
    m_OpenFormat.clear();
    m_bWriteFailureReported = false;
    return hr;
}

// --- Sample path ----------------------------------------------------------

ULONGLONG CKaAudioWriter::DataOffset() const {
    return m_OutputMode == OutputMode_Wav ? m_cbWaveHeader : 0;
}

HRESULT CKaAudioWriter::WriteSampleBytes(const void *pData, ULONG cb) {
    const LONG written = m_pWriter->Write(pData, cb);
    if (written >= 0 && static_cast<ULONG>(written) == cb) {
        InterlockedExchangeAdd64(&m_llDataBytes, written);
        return S_OK;
    }
    // Bytes of a failed or short write are not counted; the next write, a
    // header patch or the finish continue from the end of what was accepted,
    // so no stray part of a sample stays in the file.
    const HRESULT hr = WriteFailure(written);
    m_pControls->Seek64(static_cast<LONGLONG>(DataOffset() + m_llDataBytes), 0);
    NotifyWriteFailure(hr);
    return hr;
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

HRESULT CKaAudioWriter::CheckReconnectFormat(const BYTE *pbFormat, ULONG cbFormat) {
    CAutoLock lock(&m_csFilter);
    if (m_bOpenPending || m_OpenFormat.empty())
        return S_OK;
    if (cbFormat == m_OpenFormat.size() && std::memcmp(pbFormat, m_OpenFormat.data(), cbFormat) == 0)
        return S_OK;
    return E_INVALIDARG;
}
