// CRecordingSession: graph building, the run with progress, finish, report.
#include "CRecordingSession.h"

#include "dsfilters/norvaudiowriter/formats/CKaFormatRegistry.h"

#include <mmreg.h>

#include <cstring>
#include <vector>

#include "CConsoleText.h"
#include "CErrorText.h"
#include "CFilePath.h"
#include "CRuntimeFailureGuard.h"
#include "CWriterFactory.h"
#include "CWriterGraph.h"
#include "CWriterSetup.h"
#include "CWrittenParts.h"

namespace {
// How long one wait for a graph event lasts. A timeout falls through to the other checks in
// Record, so this is also the pace at which Ctrl+C, the 4 GiB limit, a stall and the progress line
// are looked at.
const DWORD kPollMs = 100;
// Progress appears only once a recording has taken longer than this.
const DWORD kProgressAfterMs = 1000;
// The shortest time between two progress lines; a final line ignores it.
const DWORD kProgressEveryMs = 250;
// A graph whose position has not moved for this long is not coming back:
// a source that fails on its streaming thread may just stop delivering.
const DWORD kStallMs = 15000;
// REFERENCE_TIME counts units of 100 ns, so 15000000 prints as 1.500 s.
const REFERENCE_TIME kUnitsPerSecond = 10000000;

// Clears the caller's pointer as well, so a second call, or one for an interface that was never
// obtained, does nothing.
template <class T> void SafeRelease(T *&p) {
    if (p != nullptr) {
        p->Release();
        p = nullptr;
    }
}

// Wording for the summary only. A format without a case of its own takes its label from its
// registry row, and a value that matches no case reads as wav.
const wchar_t *FormatDescription(const CRecorderOptions &options) {
    switch (options.OutputFormat()) {
    case CRecorderOptions::FormatMp3:
        return L"mp3 (the stream with its tags)";
    case CRecorderOptions::FormatRaw:
        return L"raw (the stream's bytes)";
    case CRecorderOptions::FormatWma:
        return L"wma (Windows Media Audio)";
    case CRecorderOptions::FormatRf64:
        return L"rf64 (RIFF/WAVE, RF64 past 4 GiB)";
    case CRecorderOptions::FormatOther:
        return options.OutputFormatRow().pszLabel;
    case CRecorderOptions::FormatWav:
    default:
        return L"wav (RIFF/WAVE)";
    }
}

// A tag without a name here is still identifiable in a message: 0x0002 gives "format tag 0x0002".
std::wstring FormatTagName(WORD tag) {
    switch (tag) {
    case WAVE_FORMAT_PCM:
        return L"PCM";
    case WAVE_FORMAT_IEEE_FLOAT:
        return L"IEEE float";
    case WAVE_FORMAT_MPEG:
        return L"MPEG audio";
    case WAVE_FORMAT_MPEGLAYER3:
        return L"MPEG layer 3";
    case WAVE_FORMAT_EXTENSIBLE:
        return L"extensible";
    default:
        return CConsoleText::Format(L"format tag 0x%04X", tag);
    }
}

std::wstring Seconds(REFERENCE_TIME rt) {
    return CConsoleText::Format(L"%.3f s", static_cast<double>(rt) / kUnitsPerSecond);
}

// Asks the file system for the size without opening the file. On failure *pSize keeps what the
// caller put there, which is how Report tells "unknown" (-1) from an empty file.
bool FileSize(const std::wstring &path, LONGLONG *pSize) {
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data))
        return false;
    *pSize = (static_cast<LONGLONG>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
    return true;
}
// An MPEG audio frame's length from its 4-byte header; 0 when it is none.
ULONGLONG MpegFrameBytes(const BYTE *h) {
    // A frame header begins with eleven set bits: the whole first byte and the top three bits of
    // the second.
    if (h[0] != 0xFF || (h[1] & 0xE0) != 0xE0)
        return 0;
    // The MPEG-1 sample rates; the shift further down derives those of MPEG-2 and MPEG-2.5 from
    // them.
    static const int kRates[3] = {44100, 48000, 32000};
    static const int kBitRates[5][15] = {
        {0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448},
        {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384},
        {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320},
        {0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256},
        {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160}};
    const int version = (h[1] >> 3) & 3; // 3 MPEG-1, 2 MPEG-2, 0 MPEG-2.5
    // The header stores the layer backwards: bits 3, 2 and 1 mean layers I, II and III, and bits 0
    // come out as 4, which is reserved.
    const int layer = 4 - ((h[1] >> 1) & 3);
    const int bitRateIndex = h[2] >> 4;
    const int rateIndex = (h[2] >> 2) & 3;
    // Rejects the reserved values and the free bit rate (index 0). It must come before the tables
    // are read: bit rate index 15 and sample rate index 3 lie past the ends of their rows.
    if (version == 1 || layer == 4 || bitRateIndex == 0 || bitRateIndex == 15 || rateIndex == 3)
        return 0;
    const bool bMpeg1 = version == 3;
    const int table = bMpeg1 ? layer - 1 : (layer == 1 ? 3 : 4);
    const ULONGLONG bitRate = kBitRates[table][bitRateIndex] * 1000ull;
    // MPEG-2 halves the rate and MPEG-2.5 quarters it: 44100 becomes 22050 or 11025.
    const ULONGLONG rate = kRates[rateIndex] >> (bMpeg1 ? 0 : (version == 2 ? 1 : 2));
    const ULONGLONG padding = (h[2] >> 1) & 1;
    if (layer == 1)
        return (12 * bitRate / rate + padding) * 4;
    // MPEG-1 layer III at 128 kbit/s and 44100 Hz gives 144 * 128000 / 44100 = 417 bytes after
    // truncation, 418 with padding. Layer III of the lower versions carries half the samples per
    // frame, hence 72.
    return (layer == 3 && !bMpeg1 ? 72 : 144) * bitRate / rate + padding;
}

// The MPEG stream's bytes in a file (without an ID3v2 tag in front and an
// ID3v1 tag at the end), and the length of its first frame.
bool MpegStreamBytes(const std::wstring &path, ULONGLONG *pcbStream, ULONGLONG *pcbFrame) {
    // When the open fails neither output is set, so the caller may use them only after a true
    // result.
    HANDLE h = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return false;
    LARGE_INTEGER size = {};
    BYTE head[10] = {};
    BYTE tail[3] = {};
    BYTE frame[4] = {};
    DWORD cb = 0;
    // A file shorter than ten bytes fails here. The end then stays 0, which makes the stream
    // length 0 too.
    bool ok = GetFileSizeEx(h, &size) && ReadFile(h, head, sizeof(head), &cb, nullptr) &&
              cb == sizeof(head);
    ULONGLONG start = 0;
    ULONGLONG end = ok ? static_cast<ULONGLONG>(size.QuadPart) : 0;
    if (ok && std::memcmp(head, "ID3", 3) == 0) {
        // The tag size is stored seven bits to a byte and leaves out the tag's own ten-byte
        // header. Size bytes 00 00 02 01 mean 2 * 128 + 1 = 257, so the stream starts at 267.
        start = 10 + ((head[6] & 0x7Full) << 21 | (head[7] & 0x7Full) << 14 |
                      (head[8] & 0x7Full) << 7 | (head[9] & 0x7Full));
        if (head[5] & 0x10)
            start += 10; // the tag's footer
    }
    LARGE_INTEGER at;
    // An ID3v1 tag is the last 128 bytes of a file. For a shorter file this offset is negative,
    // and the length test in the next condition keeps it from being used.
    at.QuadPart = static_cast<LONGLONG>(end) - 128;
    // Asking for 128 bytes beyond the start makes sure the closing tag is not looked for inside
    // the ID3v2 tag.
    if (ok && end >= start + 128 && SetFilePointerEx(h, at, nullptr, FILE_BEGIN) &&
        ReadFile(h, tail, sizeof(tail), &cb, nullptr) && cb == sizeof(tail) &&
        std::memcmp(tail, "TAG", 3) == 0)
        end -= 128;
    at.QuadPart = static_cast<LONGLONG>(start);
    *pcbFrame = 0;
    // A failed read, or bytes that are no frame header, leave the length at 0 for the fallback
    // below.
    if (ok && SetFilePointerEx(h, at, nullptr, FILE_BEGIN) &&
        ReadFile(h, frame, sizeof(frame), &cb, nullptr) && cb == sizeof(frame))
        *pcbFrame = MpegFrameBytes(frame);
    // 1728 is 144 * 384000 / 32000, MPEG-1 layer II at its highest bit rate and lowest sample
    // rate. CheckLength uses the length as a minimum allowance, so it should not stay 0.
    if (*pcbFrame == 0)
        *pcbFrame = 1728; // the longest frame of any layer and rate
    CloseHandle(h);
    *pcbStream = end > start ? end - start : 0;
    // Success rests on the size and the first ten bytes alone; a failed read of the closing tag or
    // of the frame only leaves the defaults in place.
    return ok;
}
} // namespace

// Static because a console handler is a plain function with no object passed to it. Windows calls
// it on a thread of its own, so it sets only this flag and Record acts on it at its next poll.
volatile LONG CRecordingSession::s_bInterrupted = 0;

CRecordingSession::CRecordingSession(const CRecorderOptions &options) : m_Options(options) {}

// Also serves a session that failed half way, since pointers still null are skipped. The graph
// goes last, after the pins, filters and interfaces obtained from it.
CRecordingSession::~CRecordingSession() {
    SafeRelease(m_pSeeking);
    SafeRelease(m_pKaWriter);
    SafeRelease(m_pWriterPin);
    SafeRelease(m_pSource);
    SafeRelease(m_pWriter);
    SafeRelease(m_pEvent);
    SafeRelease(m_pControl);
    SafeRelease(m_pGraph);
}

// Returns false in every case, so a bool method can print and leave in one statement. The progress
// line has no line end of its own; it is closed first, or the message would run on behind it.
bool CRecordingSession::Fail(const std::wstring &message) {
    if (m_dwProgressShown != 0) {
        CConsoleText::Err(L"\n");
        m_dwProgressShown = 0;
    }
    CConsoleText::Err(L"norvrecord: " + message + L"\n");
    return false;
}

// Answering TRUE keeps Windows from ending the process, which gives Run the time to stop the graph
// and finalize the file. Other events, such as closing the console, get FALSE and their default
// handling.
BOOL WINAPI CRecordingSession::OnConsoleBreak(DWORD type) {
    if (type != CTRL_C_EVENT && type != CTRL_BREAK_EVENT)
        return FALSE;
    InterlockedExchange(&s_bInterrupted, 1);
    return TRUE;
}

// The steps depend on their order: paths are checked before anything is created, the graph is
// connected before the output is named, and the checks and the report use the byte count that
// Finish stores.
int CRecordingSession::Run() {
    if (m_Options.OutputFormat() == CRecorderOptions::FormatWma)
        CRuntimeFailureGuard::SetComponent(L"the Windows Media Format runtime on this system");
    // The chain stops at the first failing step, which has already printed its reason. The status
    // is m_ExitCode because ConnectSource changes it to ExitUsage for an input that mp3 output
    // cannot take.
    if (!CheckPaths() || !BuildGraph() || !ConnectSource() || !NameOutput())
        return m_ExitCode;
    // The handler covers Finish as well as Record, so a second Ctrl+C does not end the process
    // while the file is being finalized.
    SetConsoleCtrlHandler(&CRecordingSession::OnConsoleBreak, TRUE);
    bool bRecorded = Record();
    // Runs after a failed or interrupted recording too, so that what did arrive ends up in a
    // finished file.
    Finish();
    SetConsoleCtrlHandler(&CRecordingSession::OnConsoleBreak, FALSE);
    // A partial file stays; only a new output of zero bytes is removed on this path.
    if (!bRecorded) {
        DiscardEmptyOutput();
        return ExitFailed;
    }
    if (!CheckDelivered())
        return ExitFailed;
    // A short recording still gets its full report; only the exit status tells it from a whole
    // one, unless short ones are allowed.
    const bool bWhole = CheckLength();
    Report();
    return bWhole || m_Options.AllowShort() ? ExitOk : ExitFailed;
}

// Every refusal here comes before the writer is given a name, so none of them leaves a new file
// behind. The messages quote the paths as the user gave them, while the tests use the full ones.
bool CRecordingSession::CheckPaths() {
    const std::wstring &input = m_Options.Input();
    const std::wstring &output = m_Options.Output();
    m_InputFull = CFilePath::Full(input);
    m_OutputFull = CFilePath::Full(output);

    DWORD attributes = GetFileAttributesW(m_InputFull.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return Fail(L"cannot open input '" + input + L"': " +
                    CErrorText::Describe(HRESULT_FROM_WIN32(GetLastError())));
    if (attributes & FILE_ATTRIBUTE_DIRECTORY)
        return Fail(L"cannot open input '" + input + L"': it is a directory");

    // The separator stays on the folder name: for C:\a.wav the test must be on "C:\", because "C:"
    // alone means the current directory of that drive.
    size_t slash = m_OutputFull.find_last_of(L"\\/");
    std::wstring directory = slash == std::wstring::npos ? L"." : m_OutputFull.substr(0, slash + 1);
    attributes = GetFileAttributesW(directory.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY))
        return Fail(L"cannot create output '" + output + L"': the directory does not exist");
    attributes = GetFileAttributesW(m_OutputFull.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY))
        return Fail(L"cannot create output '" + output + L"': it is a directory");
    // Must be noted before the writer opens the output, after which the file exists either way.
    // Both discard methods rely on it to leave a file alone that was there before the run.
    m_bOutputExisted = attributes != INVALID_FILE_ATTRIBUTES;
    // Compares the full names without regard to case, as Windows file names usually are, so
    // "A.WAV" and "a.wav" in one folder count as the same file. Otherwise the source would be
    // opened for writing while it is read.
    if (CompareStringOrdinal(m_InputFull.c_str(), -1, m_OutputFull.c_str(), -1, TRUE) == CSTR_EQUAL)
        return Fail(L"cannot create output '" + output + L"': it is the input file");
    return true;
}

bool CRecordingSession::BuildGraph() {
    std::wstring why;
    if (!CWriterGraph::Build(&m_pGraph, &m_pControl, &m_pEvent, &m_pWriter, &m_pKaWriter,
                             &m_pSeeking, &why))
        return Fail(why);
    HRESULT hr = S_OK;

    // In WMA mode every connection attempt hands its format to the Windows
    // Media sink, which builds a profile for it; intelligent connect would
    // repeat that for each chain it tries (tens of seconds when the runtime
    // refuses) and then report only that nothing connected. So the chain is
    // found in raw mode and the connection made again in WMA mode (ConnectWma).
    const GUID &format = m_Options.OutputFormat() == CRecorderOptions::FormatWma
                             ? WRITERFORMAT_RAW
                             : *m_Options.OutputFormatRow().pId;
    // The format has to be set before the pin is connected, because the writer judges the offered
    // media type in its current mode.
    hr = m_pKaWriter->SetOutputFormat(format);
    if (FAILED(hr))
        return Fail(CConsoleText::Format(L"the writer refused the format '%ls': ",
                                         m_Options.OutputFormatName()) +
                    CErrorText::Describe(hr));
    if (!StoreComments() || !ChooseMetadata())
        return false;

    // The writer is put into the graph by hand, so ConnectSource can aim at its pin instead of
    // letting the graph choose a renderer.
    hr = m_pGraph->AddFilter(m_pWriter, L"KA Audio Writer");
    if (FAILED(hr))
        return Fail(L"cannot add the writer to the graph: " + CErrorText::Describe(hr));
    // The pin reference is held for the life of the session: connecting, the WMA reconnect and
    // both Describe methods work through it.
    hr = m_pWriter->FindPin(L"Input", &m_pWriterPin);
    if (FAILED(hr))
        return Fail(L"the writer filter has no pin 'Input': " + CErrorText::Describe(hr));
    return true;
}

// The helper fills in the reason on failure, and Fail prints it and supplies the false result.
bool CRecordingSession::StoreComments() {
    std::wstring why;
    return CWriterSetup::StoreComments(m_pWriter, m_Options, &why) || Fail(why);
}

bool CRecordingSession::ChooseMetadata() {
    std::wstring why;
    return CWriterSetup::ChooseMetadata(m_pWriter, m_Options, &m_dwMetadataFlags, &why) ||
           Fail(why);
}

// Finds a chain from the source to the writer's pin, then settles what depends on it: the WMA
// mode, whether mp3 output can take the stream, the input format for the later size and length
// sums, the missing clock and the duration.
bool CRecordingSession::ConnectSource() {
    const std::wstring &input = m_Options.Input();
    HRESULT hr = m_pGraph->AddSourceFilter(m_InputFull.c_str(), L"Source", &m_pSource);
    if (FAILED(hr))
        return Fail(L"cannot open input '" + input + L"': " + CErrorText::Describe(hr));

    // Stays as the reported error when the source offers no output pin to try.
    HRESULT hrConnect = VFW_E_CANNOT_CONNECT;
    bool bConnected = false;
    // MP3 output keeps the stream as it comes, but intelligent connect
    // prefers a parser that also decodes; the runtime's MPEG-1 stream
    // splitter delivers the compressed frames, so it is tried first.
    if (m_Options.OutputFormat() == CRecorderOptions::FormatMp3)
        bConnected = ConnectThrough(CLSID_MPEG1Splitter, L"MPEG-1 splitter");

    // Otherwise the first output pin that intelligent connect can bring to
    // the writer wins: a file with several streams records its first audio
    // stream.
    IEnumPins *pEnum = nullptr;
    hr = m_pSource->EnumPins(&pEnum);
    if (FAILED(hr))
        return Fail(L"cannot list the pins of the source of '" + input + L"': " +
                    CErrorText::Describe(hr));
    IPin *pPin = nullptr;
    // The flag is tested first, so a chain already made through the splitter skips this loop
    // altogether.
    while (!bConnected && pEnum->Next(1, &pPin, nullptr) == S_OK) {
        PIN_DIRECTION direction = PINDIR_INPUT;
        if (SUCCEEDED(pPin->QueryDirection(&direction)) && direction == PINDIR_OUTPUT) {
            // Connect may insert parsers and decoders between the two pins. A failure overwrites
            // the previous one, so the message gives the result of the last pin tried.
            hrConnect = m_pGraph->Connect(pPin, m_pWriterPin);
            bConnected = SUCCEEDED(hrConnect);
        }
        // Released whether it connected or not; the graph and the filters hold references of their
        // own.
        pPin->Release();
    }
    pEnum->Release();
    if (!bConnected)
        return Fail(L"cannot connect '" + input + L"' to the writer: " +
                    CErrorText::Describe(hrConnect));

    if (m_Options.OutputFormat() == CRecorderOptions::FormatWma && !ConnectWma())
        return false;

    DWORD tag = 0;
    // If the writer cannot tell its input tag, the test is passed over and the recording goes on.
    if (m_Options.OutputFormat() == CRecorderOptions::FormatMp3 &&
        SUCCEEDED(m_pKaWriter->GetInputFormatTag(&tag)) && tag != WAVE_FORMAT_MPEGLAYER3 &&
        tag != WAVE_FORMAT_MPEG) {
        // The MP3 output keeps the stream as it comes: anything else under an
        // MP3 name is a file no player reads. Refused before a file exists.
        m_ExitCode = ExitUsage;
        return Fail(L"the input '" + input + L"' is " + FormatTagName(static_cast<WORD>(tag)) +
                    L", not MPEG audio, and mp3 output keeps the stream as it comes (it does not "
                    L"encode); record it as wav, rf64 or wma, the outputs that take PCM");
    }

    AM_MEDIA_TYPE mt = {};
    if (SUCCEEDED(m_pWriterPin->ConnectionMediaType(&mt))) {
        // Only the 16 bytes that PCMWAVEFORMAT covers are copied, since a plain PCM format may be
        // no longer than that; cbSize keeps its earlier value. A shorter block leaves the stored
        // format untouched.
        if (mt.pbFormat != nullptr && mt.cbFormat >= sizeof(PCMWAVEFORMAT)) {
            std::memcpy(&m_wfxInput, mt.pbFormat, sizeof(PCMWAVEFORMAT));
            // RIFF/WAVE takes 12 bytes, the two chunk headers 8 each, and the format block is
            // padded to an even length. A 16-byte format gives 44 bytes, an 18-byte one 46.
            m_cbHeader = 12 + 8 + mt.cbFormat + (mt.cbFormat & 1) + 8;
        }
        // ConnectionMediaType hands out a copy, so its format block and its interface pointer are
        // the caller's to free.
        if (mt.cbFormat != 0)
            CoTaskMemFree(mt.pbFormat);
        if (mt.pUnk != nullptr)
            mt.pUnk->Release();
    }

    // Without a clock the graph runs as fast as the source can deliver.
    IMediaFilter *pMediaFilter = nullptr;
    if (SUCCEEDED(
            m_pGraph->QueryInterface(IID_IMediaFilter, reinterpret_cast<void **>(&pMediaFilter)))) {
        pMediaFilter->SetSyncSource(nullptr);
        pMediaFilter->Release();
    }
    // Asked only now because the chain behind the writer has to exist to answer. Zero means
    // unknown: it drops the percentage, the duration line and the PCM length check.
    if (m_pSeeking == nullptr || FAILED(m_pSeeking->GetDuration(&m_rtDuration)))
        m_rtDuration = 0;
    return true;
}

// Builds exactly source, parser, writer with ConnectDirect, so that no decoder can slip in
// between. A false result is no error: the parser is out of the graph again and the caller goes on
// to intelligent connect.
bool CRecordingSession::ConnectThrough(REFCLSID clsidParser, const wchar_t *pszName) {
    IBaseFilter *pParser = nullptr;
    // A system without this parser is an ordinary case, so nothing is printed.
    if (FAILED(CoCreateInstance(clsidParser, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                                reinterpret_cast<void **>(&pParser))))
        return false;
    bool bConnected = false;
    if (SUCCEEDED(m_pGraph->AddFilter(pParser, pszName))) {
        IPin *pSourceOut = FirstPin(m_pSource, PINDIR_OUTPUT);
        IPin *pParserIn = FirstPin(pParser, PINDIR_INPUT);
        if (pSourceOut != nullptr && pParserIn != nullptr &&
            SUCCEEDED(m_pGraph->ConnectDirect(pSourceOut, pParserIn, nullptr))) {
            // Output pins appear once the parser has read the stream.
            IEnumPins *pEnum = nullptr;
            if (SUCCEEDED(pParser->EnumPins(&pEnum))) {
                IPin *pPin = nullptr;
                // Takes the first output pin whose stream the writer accepts.
                while (!bConnected && pEnum->Next(1, &pPin, nullptr) == S_OK) {
                    PIN_DIRECTION direction = PINDIR_INPUT;
                    if (SUCCEEDED(pPin->QueryDirection(&direction)) && direction == PINDIR_OUTPUT)
                        bConnected =
                            SUCCEEDED(m_pGraph->ConnectDirect(pPin, m_pWriterPin, nullptr));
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
            m_pGraph->RemoveFilter(pParser);
    }
    // Drops only the local reference; a parser that stayed in the graph is kept alive by it.
    pParser->Release();
    return bConnected;
}

// Reads the pin and the media type that raw mode arrived at, takes that one connection apart and
// makes it again in WMA mode. The upstream chain stays as it was, so the runtime is asked about a
// single format.
bool CRecordingSession::ConnectWma() {
    IPin *pUpstream = nullptr;
    AM_MEDIA_TYPE mt = {};
    HRESULT hr = m_pWriterPin->ConnectedTo(&pUpstream);
    if (SUCCEEDED(hr))
        hr = m_pWriterPin->ConnectionMediaType(&mt);
    // The first call may have succeeded and the second failed, so the upstream pin can be held
    // here.
    if (FAILED(hr)) {
        if (pUpstream != nullptr)
            pUpstream->Release();
        return Fail(L"cannot read the connection to the writer: " + CErrorText::Describe(hr));
    }
    // Has to be read while the pin is still connected; afterwards DescribeInput would answer "(not
    // connected)" and the error message would lose the format.
    std::wstring input = DescribeInput();
    // Disconnect acts on one pin only, so each end of the connection needs its own call.
    m_pGraph->Disconnect(pUpstream);
    m_pGraph->Disconnect(m_pWriterPin);
    // The mode changes while the pin is free, so the next connection is the one judged by the WMA
    // rules.
    hr = m_pKaWriter->SetOutputFormat(WRITERFORMAT_WMA);
    // Passing the saved type asks for the same format again instead of letting the pins negotiate
    // a different one.
    if (SUCCEEDED(hr))
        hr = m_pGraph->ConnectDirect(pUpstream, m_pWriterPin, &mt);
    pUpstream->Release();
    if (mt.cbFormat != 0)
        CoTaskMemFree(mt.pbFormat);
    if (mt.pUnk != nullptr)
        mt.pUnk->Release();
    if (FAILED(hr))
        return Fail(L"the Windows Media Format runtime on this system cannot encode " + input +
                    L": " + CErrorText::Describe(hr));
    return true;
}

// The pin returned carries a reference the caller must release; null means no filter, no list of
// pins or none in that direction. Whether the pin is already connected is not considered.
IPin *CRecordingSession::FirstPin(IBaseFilter *pFilter, PIN_DIRECTION wanted) {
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

bool CRecordingSession::NameOutput() {
    const std::wstring &output = m_Options.Output();
    IFileSinkFilter *pSink = nullptr;
    HRESULT hr = m_pWriter->QueryInterface(IID_IFileSinkFilter, reinterpret_cast<void **>(&pSink));
    if (FAILED(hr))
        return Fail(L"the writer filter lacks IFileSinkFilter: " + CErrorText::Describe(hr));
    hr = pSink->SetFileName(m_OutputFull.c_str(), nullptr);
    pSink->Release();
    if (SUCCEEDED(hr)) {
        // From here on the discard methods may delete the file, provided it was not there before.
        m_bOutputNamed = true;
        // The guard hears only of a file that this run brings into being, never of one the user
        // already had.
        if (!m_bOutputExisted)
            CRuntimeFailureGuard::SetNewOutput(m_OutputFull.c_str());
        return true;
    }
    // The writer reports only that its trial open failed; the same open done
    // here tells why.
    HANDLE hFile = CreateFileW(m_OutputFull.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                               OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    // OPEN_ALWAYS does not truncate, so this probe leaves the content of an existing file intact.
    if (hFile == INVALID_HANDLE_VALUE)
        return Fail(L"cannot create output '" + output + L"': " +
                    CErrorText::Describe(HRESULT_FROM_WIN32(GetLastError())));
    CloseHandle(hFile);
    // The open worked here, so the cause lies with the writer and its own result is reported.
    return Fail(L"cannot create output '" + output + L"': the writer refused it: " +
                CErrorText::Describe(hr));
}

// Zero stands for an unreadable position as well as for the start; Record treats it like any other
// value that may or may not have moved.
REFERENCE_TIME CRecordingSession::Position() const {
    REFERENCE_TIME position = 0;
    if (m_pSeeking == nullptr || FAILED(m_pSeeking->GetCurrentPosition(&position)))
        return 0;
    return position;
}

void CRecordingSession::ShowProgress(REFERENCE_TIME position, bool bFinal) {
    DWORD now = GetTickCount();
    // The unsigned difference stays right when the tick count wraps round to 0.
    if (!bFinal && m_dwProgressShown != 0 && now - m_dwProgressShown < kProgressEveryMs)
        return;
    // Zero is reserved for "no line shown", so a tick of exactly 0 is stored as 1.
    m_dwProgressShown = now != 0 ? now : 1;
    // The carriage return makes each line overwrite the one before.
    std::wstring line = L"\rrecording " + Seconds(position);
    if (m_rtDuration > 0) {
        // A position past the reported duration would show more than 100 %. The line above already
        // holds the true time; only the percentage is capped.
        if (position > m_rtDuration)
            position = m_rtDuration;
        // With 45000000 of 60000000 units this shows 75 %.
        line += L" of " + Seconds(m_rtDuration) +
                CConsoleText::Format(L" (%3d%%)", static_cast<int>(position * 100 / m_rtDuration));
    }
    // The trailing blanks cover what a slightly longer previous line left behind.
    CConsoleText::Err(line + L"  ");
}

// Runs the graph and polls until an event, Ctrl+C or a stall ends the loop. True means the stream
// completed; every other way out goes through Fail. The graph is still running on return, and
// stopping it is left to Finish.
bool CRecordingSession::Record() {
    HRESULT hr = m_pControl->Run();
    if (FAILED(hr))
        return Fail(L"cannot run the graph: " + CErrorText::Describe(hr));

    DWORD start = GetTickCount();
    DWORD lastMove = start;
    // No real position is negative, so the first one read counts as movement and starts the stall
    // timer afresh.
    REFERENCE_TIME lastPosition = -1;
    for (;;) {
        long code = 0;
        LONG_PTR param1 = 0;
        LONG_PTR param2 = 0;
        hr = m_pEvent->GetEvent(&code, &param1, &param2, kPollMs);
        if (hr == S_OK) {
            // Frees what an event may have attached, such as a string. The HRESULT used below is a
            // plain number in param1 and stays valid.
            m_pEvent->FreeEventParams(code, param1, param2);
            switch (code) {
            case EC_COMPLETE:
                // A recording that ended before any progress appeared prints no closing line
                // either. Otherwise the line jumps to the full duration, so it does not stop at 98
                // %.
                if (m_dwProgressShown != 0) {
                    ShowProgress(m_rtDuration > 0 ? m_rtDuration : Position(), true);
                    CConsoleText::Err(L"\n");
                    m_dwProgressShown = 0;
                }
                return true;
            // These events carry their HRESULT in param1.
            case EC_ERRORABORT:
            case EC_ERRORABORTEX:
            case EC_STREAM_ERROR_STOPPED:
                return Fail(L"the recording failed: " +
                            CErrorText::Describe(static_cast<HRESULT>(param1)));
            case EC_USERABORT:
                return Fail(L"the recording was aborted");
            default:
                break;
            }
        } else if (hr != E_ABORT) {
            // E_ABORT is only the timeout of GetEvent; any other failure means events can no
            // longer be read, and the end of the stream would go unnoticed.
            return Fail(L"cannot read the graph's events: " + CErrorText::Describe(hr));
        }
        // Tested on every turn, also right after an event, so an interrupt takes effect within
        // about one poll.
        if (s_bInterrupted)
            return Fail(L"interrupted; the output holds what was recorded so far");

        LONGLONG cbData = 0;
        // Warns while the recording is still running, when the user can yet stop it, and stops
        // asking once the warning is out.
        if (m_Options.OutputFormat() == CRecorderOptions::FormatWav && !m_bWarned4GiB &&
            SUCCEEDED(m_pKaWriter->GetBytesWritten(&cbData)))
            WarnPast4GiB(cbData);

        DWORD now = GetTickCount();
        REFERENCE_TIME position = Position();
        if (position != lastPosition) {
            lastPosition = position;
            lastMove = now;
        } else if (now - lastMove > kStallMs) {
            return Fail(CConsoleText::Format(L"the recording stalled at %ls: nothing arrived "
                                             L"for %lu s",
                                             Seconds(position).c_str(), kStallMs / 1000));
        }
        if (now - start >= kProgressAfterMs)
            ShowProgress(position, false);
    }
}

// Needs the writer and the media control, so Run calls it only after the graph has been built and
// named. It leaves the byte count, or -1 when unknown, for the checks and the report.
void CRecordingSession::Finish() {
    // The byte count is read before Finalize, which resets it.
    if (m_pKaWriter != nullptr && FAILED(m_pKaWriter->GetBytesWritten(&m_llDataBytes)))
        m_llDataBytes = -1;
    // The limit may have been crossed since the last poll, or the stream may have ended before the
    // next one.
    if (m_Options.OutputFormat() == CRecorderOptions::FormatWav && m_llDataBytes > 0)
        WarnPast4GiB(m_llDataBytes);
    // The graph stops first, so no sample reaches the writer while it completes the file.
    m_pControl->Stop();
    HRESULT hr = m_pKaWriter->Finalize();
    if (FAILED(hr))
        Fail(L"finishing the output failed: " + CErrorText::Describe(hr));
    else if (hr == KAWRITER_S_ID3V2_KEPT)
        CConsoleText::Err(L"norvrecord: note: the comments outgrew the ID3v2 tag's room; the tag "
                          L"written at the start was kept\n");
}

// The RIFF size field leaves out its own first 8 bytes. With a 44-byte header, 4294967259 data
// bytes still fit and one more brings the warning.
void CRecordingSession::WarnPast4GiB(LONGLONG cbData) {
    if (m_bWarned4GiB || static_cast<ULONGLONG>(cbData) + m_cbHeader - 8 <= 0xFFFFFFFFull)
        return;
    m_bWarned4GiB = true;
    if (m_dwProgressShown != 0) {
        CConsoleText::Err(L"\n");
        m_dwProgressShown = 0;
    }
    CConsoleText::Err(L"norvrecord: warning: the file has passed 4 GiB, which a WAV header cannot "
                      L"describe: its sizes hold 0xFFFFFFFF, strict readers refuse it and no "
                      L"chunk follows the data; --format rf64 (the default for a .wav name) "
                      L"makes such a file RF64\n");
}

// Only a count of exactly 0 means nothing arrived; -1 is an unknown count and passes.
bool CRecordingSession::CheckDelivered() {
    if (m_llDataBytes != 0)
        return true;
    // The writer may already have put a header into the file, so it is removed whatever its size.
    DiscardUndeliveredOutput();
    Fail(L"nothing was recorded: the source of '" + m_Options.Input() +
         L"' ended without delivering any audio; no output file was kept");
    return false;
}

// False only when a shortfall was measured. Whatever cannot be compared counts as whole, so an
// unknown length never fails a recording.
bool CRecordingSession::CheckLength() {
    if (m_llDataBytes <= 0)
        return true;
    std::wstring shortfall;
    if (m_Options.OutputFormat() == CRecorderOptions::FormatMp3) {
        // The splitter's duration is its own estimate (for a VBR stream
        // without a Xing frame it stops there), so the stream's bytes are
        // compared: the source file's against those written.
        ULONGLONG cbSource = 0;
        ULONGLONG cbFrame = 0;
        if (!MpegStreamBytes(m_InputFull, &cbSource, &cbFrame))
            return true;
        const ULONGLONG cbWritten = static_cast<ULONGLONG>(m_llDataBytes);
        // One percent or one frame, whichever is more: 5000000 source bytes allow 50000 missing,
        // while 20000 bytes with 417-byte frames allow 417 rather than 200.
        const ULONGLONG cbAllowed = cbSource / 100 > cbFrame ? cbSource / 100 : cbFrame;
        // The first test also protects the unsigned subtraction from wrapping when more was
        // written than the source holds.
        if (cbWritten >= cbSource || cbSource - cbWritten <= cbAllowed)
            return true;
        shortfall = CConsoleText::Format(L"%llu of its %llu stream bytes arrived (%.1f %%)",
                                         cbWritten, cbSource, 100.0 * cbWritten / cbSource);
    } else {
        // PCM: the time the written bytes last against the source's duration.
        const WORD tag = m_wfxInput.wFormatTag;
        // The sum needs a known duration, a byte rate to divide by and a format whose byte rate is
        // constant, so WMA output and other tags are left unjudged.
        if (m_Options.OutputFormat() == CRecorderOptions::FormatWma || m_rtDuration <= 0 ||
            m_wfxInput.nAvgBytesPerSec == 0 ||
            (tag != WAVE_FORMAT_PCM && tag != WAVE_FORMAT_IEEE_FLOAT &&
             tag != WAVE_FORMAT_EXTENSIBLE))
            return true;
        // At 176400 bytes per second, 1764000 bytes last 10 s.
        const REFERENCE_TIME rtWritten = static_cast<REFERENCE_TIME>(
            static_cast<double>(m_llDataBytes) * kUnitsPerSecond / m_wfxInput.nAvgBytesPerSec);
        const REFERENCE_TIME rtFrame =
            static_cast<REFERENCE_TIME>(static_cast<double>(m_wfxInput.nBlockAlign) *
                                        kUnitsPerSecond / m_wfxInput.nAvgBytesPerSec);
        // A source of 60 s may fall short by 0.6 s. The length of one sample frame takes over only
        // for extremely short sources.
        const REFERENCE_TIME rtAllowed =
            m_rtDuration / 100 > rtFrame ? m_rtDuration / 100 : rtFrame;
        if (rtWritten >= m_rtDuration || m_rtDuration - rtWritten <= rtAllowed)
            return true;
        shortfall = Seconds(rtWritten) + L" of its " + Seconds(m_rtDuration) +
                    CConsoleText::Format(L" arrived (%.1f %%)", 100.0 * rtWritten / m_rtDuration);
    }
    CConsoleText::Err(L"norvrecord: warning: the source ended early: " + shortfall +
                      L"; the file holds what arrived" +
                      (m_Options.AllowShort() ? L" (accepted: --allow-short)"
                                              : L"; give --allow-short to accept it") +
                      L"\n");
    return false;
}

// Unlike DiscardEmptyOutput, this does not look at the size. In both, the guard's file name is
// withdrawn at the end, since no new output is pending any more.
void CRecordingSession::DiscardUndeliveredOutput() {
    if (m_bOutputNamed && !m_bOutputExisted)
        DeleteFileW(m_OutputFull.c_str());
    CRuntimeFailureGuard::SetNewOutput(nullptr);
}

void CRecordingSession::DiscardEmptyOutput() {
    LONGLONG size = 0;
    // The size must actually have been read: the variable starts at 0, so a failed query alone
    // would look like an empty file.
    if (m_bOutputNamed && !m_bOutputExisted && FileSize(m_OutputFull, &size) && size == 0)
        DeleteFileW(m_OutputFull.c_str());
    CRuntimeFailureGuard::SetNewOutput(nullptr);
}

std::wstring CRecordingSession::DescribeChain() const {
    // Walks upstream from the writer's pin through each filter's first
    // connected input pin: the chain intelligent connect built.
    std::wstring chain = L"KA Audio Writer";
    IPin *pDownstream = m_pWriterPin;
    // The loop releases its current pin on every turn, so the member's pin needs an extra
    // reference to survive the first one.
    pDownstream->AddRef();
    // The bound keeps the walk finite whatever the graph looks like.
    for (int depth = 0; depth < 16 && pDownstream != nullptr; ++depth) {
        IPin *pUpstream = nullptr;
        pDownstream->ConnectedTo(&pUpstream);
        pDownstream->Release();
        pDownstream = nullptr;
        if (pUpstream == nullptr)
            break;
        // The filter pointer in the result is a counted reference, released at the end of the
        // turn.
        PIN_INFO info = {};
        HRESULT hr = pUpstream->QueryPinInfo(&info);
        pUpstream->Release();
        if (FAILED(hr) || info.pFilter == nullptr)
            break;
        FILTER_INFO filterInfo = {};
        if (SUCCEEDED(info.pFilter->QueryFilterInfo(&filterInfo))) {
            // Each filter goes in front, so the text reads in the direction of the data, for
            // example "Source > MPEG-1 splitter > KA Audio Writer".
            chain = std::wstring(filterInfo.achName) + L" > " + chain;
            // QueryFilterInfo adds a reference to the graph; keeping it would keep the graph alive
            // after the session.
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
                    // The reference from the enumeration passes to the loop variable, so this pin
                    // alone is not released here.
                    pDownstream = pPin;
                } else {
                    pPin->Release();
                }
            }
            pEnum->Release();
        }
        info.pFilter->Release();
    }
    // A pin is still held when the walk ended at the depth limit.
    if (pDownstream != nullptr)
        pDownstream->Release();
    return chain;
}

std::wstring CRecordingSession::DescribeInput() const {
    AM_MEDIA_TYPE mt = {};
    if (m_pWriterPin == nullptr || FAILED(m_pWriterPin->ConnectionMediaType(&mt)))
        return L"(not connected)";
    std::wstring text = L"(no format)";
    // WAVEFORMAT is 14 bytes and ends before the bits per sample, which is why that field needs
    // the larger size test below.
    if (mt.pbFormat != nullptr && mt.cbFormat >= sizeof(WAVEFORMAT)) {
        const WAVEFORMATEX *pwfx = reinterpret_cast<const WAVEFORMATEX *>(mt.pbFormat);
        text = FormatTagName(pwfx->wFormatTag) +
               CConsoleText::Format(L", %lu Hz, %u channel%ls", pwfx->nSamplesPerSec,
                                    pwfx->nChannels, pwfx->nChannels == 1 ? L"" : L"s");
        if (mt.cbFormat >= sizeof(PCMWAVEFORMAT) && pwfx->wBitsPerSample != 0)
            text += CConsoleText::Format(L", %u bits", pwfx->wBitsPerSample);
        // PCM leaves the rate out because the other figures already imply it. 16000 bytes per
        // second read as 128 kbit/s.
        if (pwfx->wFormatTag != WAVE_FORMAT_PCM && pwfx->nAvgBytesPerSec != 0)
            text += CConsoleText::Format(L", %lu kbit/s", pwfx->nAvgBytesPerSec * 8 / 1000);
    }
    if (mt.cbFormat != 0)
        CoTaskMemFree(mt.pbFormat);
    if (mt.pUnk != nullptr)
        mt.pUnk->Release();
    return text;
}

// Must follow Finish, since the file size and the parts the writer reports are settled only then.
// The graph still has to be connected for the input and chain lines.
void CRecordingSession::Report() {
    // Stays -1 when the size cannot be read, and the file line is then left out.
    LONGLONG fileSize = -1;
    FileSize(m_OutputFull, &fileSize);
    std::wstring report =
        L"recorded '" + m_Options.Input() + L"' into '" + m_Options.Output() + L"'\n";
    report += L"  format    " + std::wstring(FormatDescription(m_Options)) + L"\n";
    report += L"  input     " + DescribeInput() + L"\n";
    report += L"  graph     " + DescribeChain() + L"\n";
    report += L"  writer    " + CWriterFactory::Origin() + L"\n";
    if (m_rtDuration > 0)
        report += L"  duration  " + Seconds(m_rtDuration) + L"\n";
    if (m_llDataBytes >= 0)
        report += CConsoleText::Format(L"  data      %lld bytes\n", m_llDataBytes);
    if (fileSize >= 0)
        report += CConsoleText::Format(L"  file      %lld bytes\n", fileSize);
    // What the file carries, as the writer reports it after the finish.
    CWrittenParts written;
    written.Read(m_pWriter);
    report += written.Describe(m_Options);
    if (!m_Options.Comments().empty()) {
        report += L"  comments ";
        for (const auto &comment : m_Options.Comments())
            report += L" " + std::wstring(comment.first.begin(), comment.first.end()) + L"='" +
                      comment.second + L"'";
        report += L"\n";
    }
    if (written.Parts() & KAWRITER_WROTE_RF64)
        report += L"  layout    RF64 (the file passed 4 GiB)\n";
    // The summary goes to standard output and the warnings to the error stream, so redirecting one
    // does not mix in the other.
    CConsoleText::Out(report);
    for (const std::wstring &warning : written.Warnings(m_Options))
        CConsoleText::Err(L"norvrecord: warning: " + warning + L"\n");
}
