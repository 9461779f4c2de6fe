// CWmaFileWriter: the Windows Media Audio sink: opening the runtime writer,
// header attributes from the comments, timed samples, close and size.
#include "dsfilters/norvaudiowriter/wma/CWmaFileWriter.h"

#include "NorvAudioWriter.h"
#include "wmsdk/CWmfRef.h"
#include "wmsdk/CWmfRuntime.h"

#include <nserror.h>

#include <algorithm>
#include <cstring>
#include <cwchar>

namespace {

// Turns blocks of audio into a Windows Media file through the Windows Media runtime.
// SetInputFormat tests a format and keeps it with its rate settings, Open builds a writer and file
// sink from those held values, StartWriting sends the comments as header attributes and begins the
// stream, and Write copies each block into a runtime buffer that DeliverSample stamps with a
// running time. Close ends the stream and releases both objects. The calls need that order: a
// block is refused until StartWriting has succeeded, and the format is fixed while a writer is
// held. One critical section guards the shared state.
const WORD kTagPcm = WAVE_FORMAT_PCM;
const WORD kTagG726 = 0x0045;
const double kUnitsPerSecond = 10000000.0;
const int kKeyChars = 80;
const int kValueChars = 160;

struct SystemProfileRow {
    ULONG ulMaxBitRate;
    const GUID *pProfile;
    LONG nNominalBitRate;
};
// Rows must stay in ascending order of ulMaxBitRate, because Open takes the first row that is
// large enough. The last limit is the largest ULONG, so the search finds a row for any rate.
const SystemProfileRow kSystemProfiles[] = {
    {32000, &WMProfile_V80_32StereoAudio, 32000},
    {48000, &WMProfile_V80_48StereoAudio, 48000},
    {64000, &WMProfile_V80_64StereoAudio, 64000},
    {96000, &WMProfile_V80_96StereoAudio, 96000},
    {0xFFFFFFFF, &WMProfile_V80_128StereoAudio, 128000},
};

struct AttributeName {
    const char *pszKey;
    const WCHAR *pszAttribute;
};
const AttributeName kAttributeNames[] = {
    {"title", L"Title"},    {"artist", L"Author"},       {"album", L"WM/AlbumTitle"},
    {"year", L"WM/Year"},   {"comment", L"Description"}, {"track", L"WM/TrackNumber"},
    {"genre", L"WM/Genre"},
};

// Narrow comments are in the code page of the file functions.
bool ToWide(const char *pszText, WCHAR *pszWide, int cchWide) {
    const UINT codePage = AreFileApisANSI() ? GetACP() : GetOEMCP();
    pszWide[0] = L'\0';
    return MultiByteToWideChar(codePage, 0, pszText, -1, pszWide, cchWide) != 0;
}

bool SameFormat(const WAVEFORMATEX &a, const WAVEFORMATEX &b) {
    return a.wFormatTag == b.wFormatTag && a.nChannels == b.nChannels &&
           a.nSamplesPerSec == b.nSamplesPerSec && a.nAvgBytesPerSec == b.nAvgBytesPerSec &&
           a.nBlockAlign == b.nBlockAlign && a.wBitsPerSample == b.wBitsPerSample &&
           a.cbSize == b.cbSize;
}

} // namespace

CWmaFileWriter::CWmaFileWriter(IDSFCommonAudioComments *pComments)
    : m_pWMWriter(nullptr), m_pWMFileSink(nullptr), m_dwInputNumber(0), m_rtNextSample(0),
      m_bDiscontinuity(false), m_InputFormat(), m_nBitRate(96000), m_nVbrMode(3), m_bWriting(false),
      m_pComments(pComments) {}

CWmaFileWriter::~CWmaFileWriter() {
    Close();
}

// --- CBaseFileIO32Controls -------------------------------------------------

HRESULT CWmaFileWriter::Open(const WCHAR *pszFileName, DWORD /*dwAccess*/) {
    CAutoLock lock(&m_csSink);
    if (pszFileName == nullptr)
        return E_POINTER;
    Close();

    CWmfRef<IWMWriter> writer;
    HRESULT hr = CWmfRuntime::CreateWriter(nullptr, writer.Out());
    if (FAILED(hr))
        return hr;
    CWmfRef<IWMWriterAdvanced> advanced;
    hr = writer->QueryInterface(IID_IWMWriterAdvanced, advanced.OutVoid());
    if (FAILED(hr))
        return hr;
    CWmfRef<IWMWriterFileSink> fileSink;
    hr = CWmfRuntime::CreateWriterFileSink(fileSink.Out());
    if (FAILED(hr))
        return hr;
    hr = fileSink->Open(pszFileName);
    if (FAILED(hr))
        return hr;
    hr = advanced->AddSink(fileSink.Get());
    if (FAILED(hr))
        return hr;

    // The generator's bit rate write-back is of no use here: the held rate
    // only changes through SetInputFormat or the fallback below.
    CWmfRef<IWMProfile> profile;
    LONG bitRate = m_nBitRate;
    if (SUCCEEDED(m_ProfileGenerator.CreateProfile(&m_InputFormat, profile.Out(), &bitRate,
                                                   m_nVbrMode))) {
        hr = writer->SetProfile(profile.Get());
    } else {
        const SystemProfileRow *pRow = &kSystemProfiles[4];
        for (const SystemProfileRow &row : kSystemProfiles) {
            if (static_cast<ULONG>(m_nBitRate) <= row.ulMaxBitRate) {
                pRow = &row;
                break;
            }
        }
        m_nBitRate = pRow->nNominalBitRate;
        hr = writer->SetProfileByID(*pRow->pProfile);
    }
    if (FAILED(hr))
        return hr;

    DWORD cInputs = 0;
    hr = writer->GetInputCount(&cInputs);
    if (FAILED(hr))
        return hr;
    bool bConfigured = false;
    for (DWORD iInput = 0; iInput < cInputs && !bConfigured; ++iInput) {
        m_dwInputNumber = iInput;
        CWmfRef<IWMInputMediaProps> props;
        hr = writer->GetInputProps(iInput, props.Out());
        if (FAILED(hr))
            return hr;
        GUID guidType = GUID_NULL;
        hr = props->GetType(&guidType);
        if (FAILED(hr))
            return hr;
        if (guidType != WMMEDIATYPE_Audio)
            continue;
        if (m_InputFormat.wFormatTag == kTagPcm) {
            WM_MEDIA_TYPE mt = {};
            mt.majortype = WMMEDIATYPE_Audio;
            mt.subtype = WMMEDIASUBTYPE_PCM;
            mt.subtype.Data1 = m_InputFormat.wFormatTag;
            mt.bFixedSizeSamples = TRUE;
            mt.bTemporalCompression = m_InputFormat.wFormatTag != kTagPcm;
            mt.lSampleSize = m_InputFormat.nBlockAlign;
            mt.formattype = WMFORMAT_WaveFormatEx;
            mt.pUnk = nullptr;
            mt.cbFormat = sizeof(WAVEFORMATEX);
            mt.pbFormat = reinterpret_cast<BYTE *>(&m_InputFormat);
            hr = props->SetMediaType(&mt);
            if (SUCCEEDED(hr))
                hr = writer->SetInputProps(iInput, props.Get());
        } else {
            // G.726 (or no stored format): the blocks are already in the
            // stream's own format.
            hr = writer->SetInputProps(iInput, nullptr);
        }
        if (FAILED(hr))
            return hr;
        bConfigured = true;
    }
    if (!bConfigured)
        return E_FAIL;

    m_pWMWriter = writer.Detach();
    m_pWMFileSink = fileSink.Detach();
    m_rtNextSample = 0;
    return S_OK;
}

HRESULT CWmaFileWriter::OpenA(const char * /*pszFileName*/, DWORD /*dwAccess*/) {
    CAutoLock lock(&m_csSink);
    return E_NOTIMPL;
}

void CWmaFileWriter::Close() {
    End();
}

HRESULT CWmaFileWriter::End() {
    CAutoLock lock(&m_csSink);
    HRESULT hrEnd = S_OK;
    if (m_pWMWriter != nullptr)
        hrEnd = m_pWMWriter->EndWriting();
    if (m_pWMWriter != nullptr && SUCCEEDED(hrEnd)) {
        CWmfRef<IWMWriterAdvanced> advanced;
        if (SUCCEEDED(m_pWMWriter->QueryInterface(IID_IWMWriterAdvanced, advanced.OutVoid())) &&
            m_pWMFileSink != nullptr)
            advanced->RemoveSink(m_pWMFileSink);
    }
    if (m_pWMFileSink != nullptr) {
        IWMWriterFileSink *pSink = m_pWMFileSink;
        m_pWMFileSink = nullptr;
        pSink->Release();
    }
    if (m_pWMWriter != nullptr) {
        IWMWriter *pWriter = m_pWMWriter;
        m_pWMWriter = nullptr;
        pWriter->Release();
    }
    m_rtNextSample = 0;
    const bool bWasWriting = m_bWriting;
    m_bWriting = false;
    // A writer that never began has no file to finish: its EndWriting
    // refusal is not a failure of the finish.
    return bWasWriting ? hrEnd : S_OK;
}

// The answers below are fixed, but they still wait for an operation in
// progress, like every other operation of the sink.
LONGLONG CWmaFileWriter::Seek64(LONGLONG /*llPosition*/, DWORD /*dwUnused*/) {
    CAutoLock lock(&m_csSink);
    return -1;
}

LONG CWmaFileWriter::Seek(LONG /*lPosition*/, DWORD /*dwUnused*/) {
    CAutoLock lock(&m_csSink);
    return -1;
}

LONG CWmaFileWriter::GetSize() {
    CAutoLock lock(&m_csSink);
    return -1;
}

LONGLONG CWmaFileWriter::GetSectorCount() {
    CAutoLock lock(&m_csSink);
    return -1;
}

LONGLONG CWmaFileWriter::GetSize64() {
    CAutoLock lock(&m_csSink);
    if (m_pWMFileSink == nullptr)
        return -1;
    CWmfRef<IWMWriterFileSink2> sink2;
    if (FAILED(m_pWMFileSink->QueryInterface(IID_IWMWriterFileSink2, sink2.OutVoid())))
        return -2;
    QWORD cbFile = 0;
    if (FAILED(sink2->GetFileSize(&cbFile)))
        return -3;
    return static_cast<LONGLONG>(cbFile);
}

const char *CWmaFileWriter::GetFileNameA() {
    CAutoLock lock(&m_csSink);
    return nullptr;
}

DWORD CWmaFileWriter::GetAccess() {
    CAutoLock lock(&m_csSink);
    return 0;
}

// --- Format and start ----------------------------------------------------------

HRESULT CWmaFileWriter::SetInputFormat(const WAVEFORMATEX *pFormat, LONG bitRate, LONG vbrMode) {
    return SetInputFormat(pFormat, sizeof(WAVEFORMATEX), bitRate, vbrMode);
}

HRESULT CWmaFileWriter::SetInputFormat(const WAVEFORMATEX *pFormat, ULONG cbFormat, LONG bitRate,
                                       LONG vbrMode) {
    CAutoLock lock(&m_csSink);
    if (pFormat == nullptr)
        return E_POINTER;
    // Only the bytes the caller has are read; the rest of the 18 stay zero.
    WAVEFORMATEX format = {};
    std::memcpy(&format, pFormat, std::min<ULONG>(cbFormat, sizeof(WAVEFORMATEX)));
    if (format.wFormatTag != kTagPcm && format.wFormatTag != kTagG726)
        return E_FAIL;

    if (m_pWMWriter != nullptr)
        return SameFormat(format, m_InputFormat) ? S_FALSE : E_FAIL;

    if (bitRate < 0) {
        bitRate = m_nBitRate;
        vbrMode = m_nVbrMode;
    }
    CWmfRef<IWMProfile> profile;
    HRESULT hr = m_ProfileGenerator.CreateProfile(&format, profile.Out(), &bitRate, vbrMode);
    if (FAILED(hr))
        return hr;
    profile.Release();
    m_InputFormat = format;
    m_nBitRate = bitRate;
    m_nVbrMode = vbrMode;
    return S_OK;
}

HRESULT CWmaFileWriter::StartWriting() {
    CAutoLock lock(&m_csSink);
    if (m_pWMWriter == nullptr)
        return E_POINTER;
    if (m_InputFormat.wFormatTag == 0)
        return NS_E_INVALID_INPUT_FORMAT;
    WriteAttributes();
    HRESULT hr = m_pWMWriter->BeginWriting();
    if (FAILED(hr))
        return hr;
    m_bWriting = true;
    m_bDiscontinuity = true;
    return S_OK;
}

HRESULT CWmaFileWriter::WriteAttributes() {
    CAutoLock lock(&m_csSink);
    if (m_pWMWriter == nullptr)
        return E_POINTER;
    CWmfRef<IWMHeaderInfo3> header;
    HRESULT hr = m_pWMWriter->QueryInterface(IID_IWMHeaderInfo3, header.OutVoid());
    if (FAILED(hr))
        return hr;
    if (m_pComments == nullptr)
        return S_OK;

    DWORD cEntries = 0;
    if (FAILED(m_pComments->GetCommentCount(&cEntries)))
        return S_OK;
    for (DWORD iEntry = 0; iEntry < cEntries; ++iEntry) {
        char szKey[kKeyChars] = "";
        char szValue[kValueChars] = "";
        if (FAILED(
                m_pComments->GetCommentAt(iEntry, szKey, sizeof(szKey), szValue, sizeof(szValue))))
            continue;
        // The store answers zero-terminated text; the last byte is forced
        // anyway so a store that fills its buffer cannot run past it.
        szKey[kKeyChars - 1] = '\0';
        szValue[kValueChars - 1] = '\0';

        WCHAR szForeignName[kKeyChars];
        const WCHAR *pszName = nullptr;
        for (const AttributeName &entry : kAttributeNames) {
            if (std::strcmp(szKey, entry.pszKey) == 0) {
                pszName = entry.pszAttribute;
                break;
            }
        }
        if (pszName == nullptr) {
            if (!ToWide(szKey, szForeignName, kKeyChars))
                szForeignName[0] = L'\0';
            pszName = szForeignName;
        }
        WCHAR szWideValue[kValueChars];
        if (!ToWide(szValue, szWideValue, kValueChars))
            continue;
        if (pszName[0] == L'\0' || szWideValue[0] == L'\0')
            continue;
        const size_t cchValue = std::wcslen(szWideValue);
        header->SetAttribute(0, pszName, WMT_TYPE_STRING,
                             reinterpret_cast<const BYTE *>(szWideValue),
                             static_cast<WORD>((cchValue + 1) * sizeof(WCHAR)));
    }
    return S_OK;
}

// --- CBaseFileIO32Writer ---------------------------------------------------

LONG CWmaFileWriter::Write(const void *pData, ULONG count) {
    CAutoLock lock(&m_csSink);
    if (m_pWMWriter == nullptr)
        return E_POINTER;
    if (!m_bWriting)
        return E_FAIL;
    if (count == 0)
        return 0;
    if (pData == nullptr)
        return E_POINTER;

    CWmfRef<INSSBuffer> buffer;
    HRESULT hr = m_pWMWriter->AllocateSample(count, buffer.Out());
    if (FAILED(hr))
        return hr;
    BYTE *pBytes = nullptr;
    hr = buffer->GetBuffer(&pBytes);
    if (FAILED(hr))
        return hr;
    std::memcpy(pBytes, pData, count);
    hr = buffer->SetLength(count);
    if (FAILED(hr))
        return hr;
    hr = DeliverSample(buffer.Get());
    if (FAILED(hr))
        return hr;
    return static_cast<LONG>(count);
}

HRESULT CWmaFileWriter::DeliverSample(INSSBuffer *pBuffer) {
    DWORD cbLength = 0;
    HRESULT hr = pBuffer->GetLength(&cbLength);
    if (FAILED(hr))
        return hr;
    const DWORD dwFlags = m_bDiscontinuity ? WM_SF_DISCONTINUITY : 0;
    hr = m_pWMWriter->WriteSample(m_dwInputNumber, m_rtNextSample, dwFlags, pBuffer);
    // The flag marks the start of the stream for the runtime; once offered it
    // is spent, whether the runtime took the sample or not.
    m_bDiscontinuity = false;
    if (FAILED(hr))
        return hr;
    // Each block's duration is truncated on its own. Without a stored rate
    // (Open before any format) a block has no duration and the time stays.
    const DWORD dwRate = m_InputFormat.nAvgBytesPerSec;
    if (dwRate != 0)
        m_rtNextSample += static_cast<ULONGLONG>(static_cast<double>(cbLength) * kUnitsPerSecond /
                                                 static_cast<double>(dwRate));
    return S_OK;
}
