// CFileRecordingSource: opening and connecting the input file, its length,
// and what the summary says of it.
#include "CFileRecordingSource.h"

#include <mmreg.h>

#include <cstring>

#include "CConsoleText.h"
#include "CErrorText.h"
#include "CExitCode.h"
#include "CFilePath.h"
#include "CInputFormatText.h"
#include "dsfilters/norvaudiowriter/formats/CKaFormatRegistry.h"

namespace {
// Progress appears only once a conversion has taken longer than this.
const DWORD kProgressAfterMs = 1000;
const REFERENCE_TIME kUnitsPerSecond = 10000000;

std::wstring Seconds(REFERENCE_TIME rt) {
    return CConsoleText::Format(L"%.3f s", static_cast<double>(rt) / kUnitsPerSecond);
}

// An MPEG audio frame's length from its 4-byte header; 0 when it is none.
ULONGLONG MpegFrameBytes(const BYTE *h) {
    if (h[0] != 0xFF || (h[1] & 0xE0) != 0xE0)
        return 0;
    static const int kRates[3] = {44100, 48000, 32000};
    static const int kBitRates[5][15] = {
        {0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448},
        {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384},
        {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320},
        {0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256},
        {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160}};
    const int version = (h[1] >> 3) & 3; // 3 MPEG-1, 2 MPEG-2, 0 MPEG-2.5
    const int layer = 4 - ((h[1] >> 1) & 3);
    const int bitRateIndex = h[2] >> 4;
    const int rateIndex = (h[2] >> 2) & 3;
    if (version == 1 || layer == 4 || bitRateIndex == 0 || bitRateIndex == 15 || rateIndex == 3)
        return 0;
    const bool bMpeg1 = version == 3;
    const int table = bMpeg1 ? layer - 1 : (layer == 1 ? 3 : 4);
    const ULONGLONG bitRate = kBitRates[table][bitRateIndex] * 1000ull;
    const ULONGLONG rate = kRates[rateIndex] >> (bMpeg1 ? 0 : (version == 2 ? 1 : 2));
    const ULONGLONG padding = (h[2] >> 1) & 1;
    if (layer == 1)
        return (12 * bitRate / rate + padding) * 4;
    return (layer == 3 && !bMpeg1 ? 72 : 144) * bitRate / rate + padding;
}

// The MPEG stream's bytes in a file (without an ID3v2 tag in front and an
// ID3v1 tag at the end), and the length of its first frame.
bool MpegStreamBytes(const std::wstring &path, ULONGLONG *pcbStream, ULONGLONG *pcbFrame) {
    HANDLE h = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return false;
    LARGE_INTEGER size = {};
    BYTE head[10] = {};
    BYTE tail[3] = {};
    BYTE frame[4] = {};
    DWORD cb = 0;
    bool ok = GetFileSizeEx(h, &size) && ReadFile(h, head, sizeof(head), &cb, nullptr) &&
              cb == sizeof(head);
    ULONGLONG start = 0;
    ULONGLONG end = ok ? static_cast<ULONGLONG>(size.QuadPart) : 0;
    if (ok && std::memcmp(head, "ID3", 3) == 0) {
        start = 10 + ((head[6] & 0x7Full) << 21 | (head[7] & 0x7Full) << 14 |
                      (head[8] & 0x7Full) << 7 | (head[9] & 0x7Full));
        if (head[5] & 0x10)
            start += 10; // the tag's footer
    }
    LARGE_INTEGER at;
    at.QuadPart = static_cast<LONGLONG>(end) - 128;
    if (ok && end >= start + 128 && SetFilePointerEx(h, at, nullptr, FILE_BEGIN) &&
        ReadFile(h, tail, sizeof(tail), &cb, nullptr) && cb == sizeof(tail) &&
        std::memcmp(tail, "TAG", 3) == 0)
        end -= 128;
    at.QuadPart = static_cast<LONGLONG>(start);
    *pcbFrame = 0;
    if (ok && SetFilePointerEx(h, at, nullptr, FILE_BEGIN) &&
        ReadFile(h, frame, sizeof(frame), &cb, nullptr) && cb == sizeof(frame))
        *pcbFrame = MpegFrameBytes(frame);
    if (*pcbFrame == 0)
        *pcbFrame = 1728; // the longest frame of any layer and rate
    CloseHandle(h);
    *pcbStream = end > start ? end - start : 0;
    return ok;
}
} // namespace

CFileRecordingSource::CFileRecordingSource(const CRecorderOptions &options) : m_Options(options) {}

CFileRecordingSource::~CFileRecordingSource() {
    if (m_pSource != nullptr)
        m_pSource->Release();
}

bool CFileRecordingSource::Prepare(std::wstring *pWhy) {
    const std::wstring &input = m_Options.Input();
    m_InputFull = CFilePath::Full(input);
    DWORD attributes = GetFileAttributesW(m_InputFull.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        *pWhy = L"cannot open input '" + input + L"': " +
                CErrorText::Describe(HRESULT_FROM_WIN32(GetLastError()));
        return false;
    }
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
        *pWhy = L"cannot open input '" + input + L"': it is a directory";
        return false;
    }
    return true;
}

bool CFileRecordingSource::AcceptOutput(const std::wstring &outputFull, std::wstring *pWhy) const {
    if (CompareStringOrdinal(m_InputFull.c_str(), -1, outputFull.c_str(), -1, TRUE) != CSTR_EQUAL)
        return true;
    *pWhy = L"cannot create output '" + m_Options.Output() + L"': it is the input file";
    return false;
}

const GUID &CFileRecordingSource::ConnectingFormat(const GUID &format) const {
    // In WMA mode every connection attempt hands its format to the Windows
    // Media sink, which builds a profile for it; intelligent connect would
    // repeat that for each chain it tries (tens of seconds when the runtime
    // refuses) and then report only that nothing connected. So the chain is
    // found in raw mode and the connection made again in WMA mode (ConnectWma).
    // An output that takes integer PCM only is chosen once connected in raw
    // mode too, so that a source of another kind is named in the refusal
    // rather than lost in intelligent connect's own failure.
    if (m_Options.OutputFormat() == CRecorderOptions::FormatWma ||
        (m_Options.OutputFormatRow().dwSupports & KAFORMAT_INTEGER_ONLY))
        return WRITERFORMAT_RAW;
    return format;
}

bool CFileRecordingSource::Connect(IGraphBuilder *pGraph, IKaAudioWriter *pKaWriter,
                                   IPin *pWriterPin, IMediaSeeking *pSeeking, int *pExitCode,
                                   std::wstring *pWhy) {
    const std::wstring &input = m_Options.Input();
    HRESULT hr = pGraph->AddSourceFilter(m_InputFull.c_str(), L"Source", &m_pSource);
    if (FAILED(hr)) {
        *pWhy = L"cannot open input '" + input + L"': " + CErrorText::Describe(hr);
        return false;
    }

    HRESULT hrConnect = VFW_E_CANNOT_CONNECT;
    bool bConnected = false;
    // MP3 output keeps the stream as it comes, but intelligent connect
    // prefers a parser that also decodes; the runtime's MPEG-1 stream
    // splitter delivers the compressed frames, so it is tried first.
    if (m_Options.OutputFormat() == CRecorderOptions::FormatMp3)
        bConnected = ConnectThrough(pGraph, pWriterPin, CLSID_MPEG1Splitter, L"MPEG-1 splitter");

    // Otherwise the first output pin that intelligent connect can bring to
    // the writer wins: a file with several streams records its first audio
    // stream.
    IEnumPins *pEnum = nullptr;
    hr = m_pSource->EnumPins(&pEnum);
    if (FAILED(hr)) {
        *pWhy =
            L"cannot list the pins of the source of '" + input + L"': " + CErrorText::Describe(hr);
        return false;
    }
    IPin *pPin = nullptr;
    while (!bConnected && pEnum->Next(1, &pPin, nullptr) == S_OK) {
        PIN_DIRECTION direction = PINDIR_INPUT;
        if (SUCCEEDED(pPin->QueryDirection(&direction)) && direction == PINDIR_OUTPUT) {
            hrConnect = pGraph->Connect(pPin, pWriterPin);
            bConnected = SUCCEEDED(hrConnect);
        }
        pPin->Release();
    }
    pEnum->Release();
    if (!bConnected) {
        *pWhy =
            L"cannot connect '" + input + L"' to the writer: " + CErrorText::Describe(hrConnect);
        return false;
    }

    if (m_Options.OutputFormat() == CRecorderOptions::FormatWma &&
        !ConnectWma(pGraph, pKaWriter, pWriterPin, pWhy))
        return false;

    const CKaFormatRow &row = m_Options.OutputFormatRow();
    if (row.dwSupports & KAFORMAT_INTEGER_ONLY) {
        hr = pKaWriter->SetOutputFormat(*row.pId);
        if (FAILED(hr)) {
            *pExitCode = CExitCode::Usage;
            *pWhy = L"the input '" + input + L"' is " + CInputFormatText::Describe(pWriterPin) +
                    L", and " + row.pszName + L" output takes integer PCM only (" +
                    CErrorText::Describe(hr) + L"); record it as " +
                    CKaFormatRegistry::Names(KAFORMAT_MPEG_ONLY | KAFORMAT_INTEGER_ONLY) +
                    L", the outputs that take it";
            return false;
        }
    }

    DWORD tag = 0;
    if (m_Options.OutputFormat() == CRecorderOptions::FormatMp3 &&
        SUCCEEDED(pKaWriter->GetInputFormatTag(&tag)) && tag != WAVE_FORMAT_MPEGLAYER3 &&
        tag != WAVE_FORMAT_MPEG) {
        // The MP3 output keeps the stream as it comes: anything else under an
        // MP3 name is a file no player reads. Refused before a file exists.
        *pExitCode = CExitCode::Usage;
        *pWhy = L"the input '" + input + L"' is " +
                CInputFormatText::TagName(static_cast<WORD>(tag)) +
                L", not MPEG audio, and mp3 output keeps the stream as it comes (it does not "
                L"encode); record it as " +
                CKaFormatRegistry::Names(KAFORMAT_MPEG_ONLY) + L", the outputs that take PCM";
        return false;
    }

    // Without a clock the graph runs as fast as the source can deliver.
    IMediaFilter *pMediaFilter = nullptr;
    if (SUCCEEDED(
            pGraph->QueryInterface(IID_IMediaFilter, reinterpret_cast<void **>(&pMediaFilter)))) {
        pMediaFilter->SetSyncSource(nullptr);
        pMediaFilter->Release();
    }
    if (pSeeking == nullptr || FAILED(pSeeking->GetDuration(&m_rtDuration)))
        m_rtDuration = 0;
    return true;
}

bool CFileRecordingSource::ConnectThrough(IGraphBuilder *pGraph, IPin *pWriterPin,
                                          REFCLSID clsidParser, const wchar_t *pszName) {
    IBaseFilter *pParser = nullptr;
    if (FAILED(CoCreateInstance(clsidParser, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                                reinterpret_cast<void **>(&pParser))))
        return false;
    bool bConnected = false;
    if (SUCCEEDED(pGraph->AddFilter(pParser, pszName))) {
        IPin *pSourceOut = FirstPin(m_pSource, PINDIR_OUTPUT);
        IPin *pParserIn = FirstPin(pParser, PINDIR_INPUT);
        if (pSourceOut != nullptr && pParserIn != nullptr &&
            SUCCEEDED(pGraph->ConnectDirect(pSourceOut, pParserIn, nullptr))) {
            // Output pins appear once the parser has read the stream.
            IEnumPins *pEnum = nullptr;
            if (SUCCEEDED(pParser->EnumPins(&pEnum))) {
                IPin *pPin = nullptr;
                while (!bConnected && pEnum->Next(1, &pPin, nullptr) == S_OK) {
                    PIN_DIRECTION direction = PINDIR_INPUT;
                    if (SUCCEEDED(pPin->QueryDirection(&direction)) && direction == PINDIR_OUTPUT)
                        bConnected = SUCCEEDED(pGraph->ConnectDirect(pPin, pWriterPin, nullptr));
                    pPin->Release();
                }
                pEnum->Release();
            }
        }
        if (pSourceOut != nullptr)
            pSourceOut->Release();
        if (pParserIn != nullptr)
            pParserIn->Release();
        // Removing the filter also breaks its connections.
        if (!bConnected)
            pGraph->RemoveFilter(pParser);
    }
    pParser->Release();
    return bConnected;
}

bool CFileRecordingSource::ConnectWma(IGraphBuilder *pGraph, IKaAudioWriter *pKaWriter,
                                      IPin *pWriterPin, std::wstring *pWhy) {
    IPin *pUpstream = nullptr;
    AM_MEDIA_TYPE mt = {};
    HRESULT hr = pWriterPin->ConnectedTo(&pUpstream);
    if (SUCCEEDED(hr))
        hr = pWriterPin->ConnectionMediaType(&mt);
    if (FAILED(hr)) {
        if (pUpstream != nullptr)
            pUpstream->Release();
        *pWhy = L"cannot read the connection to the writer: " + CErrorText::Describe(hr);
        return false;
    }
    std::wstring input = CInputFormatText::Describe(pWriterPin);
    pGraph->Disconnect(pUpstream);
    pGraph->Disconnect(pWriterPin);
    hr = pKaWriter->SetOutputFormat(WRITERFORMAT_WMA);
    if (SUCCEEDED(hr))
        hr = pGraph->ConnectDirect(pUpstream, pWriterPin, &mt);
    pUpstream->Release();
    if (mt.cbFormat != 0)
        CoTaskMemFree(mt.pbFormat);
    if (mt.pUnk != nullptr)
        mt.pUnk->Release();
    if (FAILED(hr)) {
        *pWhy = L"the Windows Media Format runtime on this system cannot encode " + input + L": " +
                CErrorText::Describe(hr);
        return false;
    }
    return true;
}

IPin *CFileRecordingSource::FirstPin(IBaseFilter *pFilter, PIN_DIRECTION wanted) {
    IEnumPins *pEnum = nullptr;
    if (pFilter == nullptr || FAILED(pFilter->EnumPins(&pEnum)))
        return nullptr;
    IPin *pFound = nullptr;
    IPin *pPin = nullptr;
    while (pFound == nullptr && pEnum->Next(1, &pPin, nullptr) == S_OK) {
        PIN_DIRECTION direction = PINDIR_INPUT;
        if (SUCCEEDED(pPin->QueryDirection(&direction)) && direction == wanted)
            pFound = pPin;
        else
            pPin->Release();
    }
    pEnum->Release();
    return pFound;
}

std::wstring CFileRecordingSource::DescribeChain(IPin *pWriterPin) {
    // Walks upstream from the writer's pin through each filter's first
    // connected input pin: the chain intelligent connect built.
    std::wstring chain = L"KA Audio Writer";
    IPin *pDownstream = pWriterPin;
    pDownstream->AddRef();
    for (int depth = 0; depth < 16 && pDownstream != nullptr; ++depth) {
        IPin *pUpstream = nullptr;
        pDownstream->ConnectedTo(&pUpstream);
        pDownstream->Release();
        pDownstream = nullptr;
        if (pUpstream == nullptr)
            break;
        PIN_INFO info = {};
        HRESULT hr = pUpstream->QueryPinInfo(&info);
        pUpstream->Release();
        if (FAILED(hr) || info.pFilter == nullptr)
            break;
        FILTER_INFO filterInfo = {};
        if (SUCCEEDED(info.pFilter->QueryFilterInfo(&filterInfo))) {
            chain = std::wstring(filterInfo.achName) + L" > " + chain;
            if (filterInfo.pGraph != nullptr)
                filterInfo.pGraph->Release();
        }
        IEnumPins *pEnum = nullptr;
        if (SUCCEEDED(info.pFilter->EnumPins(&pEnum))) {
            IPin *pPin = nullptr;
            while (pDownstream == nullptr && pEnum->Next(1, &pPin, nullptr) == S_OK) {
                PIN_DIRECTION direction = PINDIR_OUTPUT;
                IPin *pPeer = nullptr;
                if (SUCCEEDED(pPin->QueryDirection(&direction)) && direction == PINDIR_INPUT &&
                    SUCCEEDED(pPin->ConnectedTo(&pPeer))) {
                    pPeer->Release();
                    pDownstream = pPin;
                } else {
                    pPin->Release();
                }
            }
            pEnum->Release();
        }
        info.pFilter->Release();
    }
    if (pDownstream != nullptr)
        pDownstream->Release();
    return chain;
}

REFERENCE_TIME CFileRecordingSource::Recorded(IMediaSeeking *pSeeking) const {
    // At the end of stream the whole file has passed, whatever the last
    // position read said.
    if (m_bComplete && m_rtDuration > 0)
        return m_rtDuration;
    REFERENCE_TIME position = 0;
    if (pSeeking == nullptr || FAILED(pSeeking->GetCurrentPosition(&position)))
        return 0;
    return position;
}

DWORD CFileRecordingSource::ProgressAfterMs() const {
    return kProgressAfterMs;
}

CRecordingSource::Delivery CFileRecordingSource::Check(LONGLONG cbData, const WAVEFORMATEX &wfx,
                                                       std::wstring *pText) const {
    if (cbData == 0) {
        *pText = L"nothing was recorded: the source of '" + m_Options.Input() +
                 L"' ended without delivering any audio; no output file was kept";
        return DeliveredNothing;
    }
    if (cbData < 0)
        return DeliveredWhole;
    if (m_Options.OutputFormat() == CRecorderOptions::FormatMp3) {
        // The splitter's duration is its own estimate (for a VBR stream
        // without a Xing frame it stops there), so the stream's bytes are
        // compared: the source file's against those written.
        ULONGLONG cbSource = 0;
        ULONGLONG cbFrame = 0;
        if (!MpegStreamBytes(m_InputFull, &cbSource, &cbFrame))
            return DeliveredWhole;
        const ULONGLONG cbWritten = static_cast<ULONGLONG>(cbData);
        const ULONGLONG cbAllowed = cbSource / 100 > cbFrame ? cbSource / 100 : cbFrame;
        if (cbWritten >= cbSource || cbSource - cbWritten <= cbAllowed)
            return DeliveredWhole;
        *pText = CConsoleText::Format(L"%llu of its %llu stream bytes arrived (%.1f %%)", cbWritten,
                                      cbSource, 100.0 * cbWritten / cbSource);
        return DeliveredShort;
    }
    // PCM: the time the written bytes last against the source's duration.
    // An encoder's count is its file's bytes, which say nothing of the time.
    const WORD tag = wfx.wFormatTag;
    if ((m_Options.OutputFormatRow().dwSupports & KAFORMAT_ENCODER_SETTINGS) || m_rtDuration <= 0 ||
        wfx.nAvgBytesPerSec == 0 ||
        (tag != WAVE_FORMAT_PCM && tag != WAVE_FORMAT_IEEE_FLOAT && tag != WAVE_FORMAT_EXTENSIBLE))
        return DeliveredWhole;
    const REFERENCE_TIME rtWritten = static_cast<REFERENCE_TIME>(
        static_cast<double>(cbData) * kUnitsPerSecond / wfx.nAvgBytesPerSec);
    const REFERENCE_TIME rtFrame = static_cast<REFERENCE_TIME>(
        static_cast<double>(wfx.nBlockAlign) * kUnitsPerSecond / wfx.nAvgBytesPerSec);
    const REFERENCE_TIME rtAllowed = m_rtDuration / 100 > rtFrame ? m_rtDuration / 100 : rtFrame;
    if (rtWritten >= m_rtDuration || m_rtDuration - rtWritten <= rtAllowed)
        return DeliveredWhole;
    *pText = Seconds(rtWritten) + L" of its " + Seconds(m_rtDuration) +
             CConsoleText::Format(L" arrived (%.1f %%)", 100.0 * rtWritten / m_rtDuration);
    return DeliveredShort;
}

std::wstring CFileRecordingSource::Headline(REFERENCE_TIME) const {
    return L"recorded '" + m_Options.Input() + L"'";
}

std::wstring CFileRecordingSource::Describe(IPin *pWriterPin) const {
    std::wstring lines = L"  graph     " + DescribeChain(pWriterPin) + L"\n";
    if (m_rtDuration > 0)
        lines += L"  duration  " + Seconds(m_rtDuration) + L"\n";
    return lines;
}
