// CLiveSession: device choice, graph, the run with progress and file
// switches, finish, report.
#include "CLiveSession.h"

#include "dsfilters/norvaudiowriter/formats/CKaFormatRegistry.h"

#include <mmreg.h>

#include <cstring>

#include "CConsoleBreak.h"
#include "CConsoleText.h"
#include "CErrorText.h"
#include "CFilePath.h"
#include "CRecordingSession.h"
#include "CRuntimeFailureGuard.h"
#include "CWaveInSource.h"
#include "CWriterFactory.h"
#include "CWriterGraph.h"
#include "CWriterSetup.h"
#include "CWrittenParts.h"

namespace {
// Records live audio through a DirectShow graph into one file or a series of files. Run drives the
// order: the writer is set up first, then a source is connected to it, then the first file is
// named, and only then does the graph run. Record polls the graph's events and, between them, the
// recorded time, which decides on progress, file switches and the end. m_Files ties it together:
// the switches append to it, the writer's events mark its entries, and Finish and Report read the
// outcome from it. Finish has to run before Report, since it settles the final figures.
const REFERENCE_TIME kUnitsPerSecond = 10000000;
// Split recordings look more often, so that a switch lands close to its
// boundary; samples are 100 ms long, so closer than that is no use.
const DWORD kPollMs = 100;
// Used only when m_pSwitch is set; Record then looks for a due switch about every 20 ms instead of
// every 100 ms.
const DWORD kSplitPollMs = 20;
const DWORD kProgressEveryMs = 250;

// Clearing the pointer makes a second call harmless, and a pointer that was never filled is
// skipped, so the destructor can run after a setup that stopped halfway.
template <class T> void SafeRelease(T *&p) {
    if (p != nullptr) {
        p->Release();
        p = nullptr;
    }
}

std::wstring Seconds(REFERENCE_TIME rt) {
    return CConsoleText::Format(L"%.3f s", static_cast<double>(rt) / kUnitsPerSecond);
}

// The size comes in two 32-bit halves: high 1 and low 0 make 4294967296 bytes. On failure *pSize
// stays untouched, so callers preset the value they want to see then.
bool FileSize(const std::wstring &path, LONGLONG *pSize) {
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data))
        return false;
    *pSize = (static_cast<LONGLONG>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
    return true;
}

// Inserts text in front of a name's extension.
std::wstring BeforeExtension(const std::wstring &name, const std::wstring &text) {
    // A dot counts as the start of an extension only after the last slash. With the text "-2",
    // "take.wav" becomes "take-2.wav", while "a.b\take" becomes "a.b\take-2" because its dot
    // belongs to the folder.
    size_t dot = name.find_last_of(L'.');
    size_t slash = name.find_last_of(L"\\/");
    if (dot == std::wstring::npos || (slash != std::wstring::npos && dot < slash))
        return name + text;
    return name.substr(0, dot) + text + name.substr(dot);
}
} // namespace

// The session keeps references into the options, so they must outlive it. The format filled in
// here is only what is asked for; ConnectSource replaces it with what the connection settled on.
CLiveSession::CLiveSession(const CRecorderOptions &options)
    : m_Options(options), m_Live(options.Live()), m_Schedule(options.Live().SplitInterval()) {
    m_Format.wFormatTag = WAVE_FORMAT_PCM;
    m_Format.nChannels = m_Live.Channels();
    m_Format.nSamplesPerSec = m_Live.Rate();
    m_Format.wBitsPerSample = m_Live.Bits();
    // Bytes of one sample across all channels: 2 channels of 16 bits give 4, and at 44100 Hz the
    // next line makes that 176400 bytes a second.
    m_Format.nBlockAlign = static_cast<WORD>(m_Format.nChannels * m_Format.wBitsPerSample / 8);
    m_Format.nAvgBytesPerSec = m_Format.nBlockAlign * m_Format.nSamplesPerSec;
    m_Format.cbSize = 0;
}

// m_pOwnSource is left out on purpose: it is the same object as m_pSource and shares its one
// reference, so releasing both would release it twice. The graph goes last, after the filters, pin
// and interfaces used with it.
CLiveSession::~CLiveSession() {
    SafeRelease(m_pSeeking);
    SafeRelease(m_pSwitch);
    SafeRelease(m_pKaWriter);
    SafeRelease(m_pWriterPin);
    SafeRelease(m_pSource);
    SafeRelease(m_pWriter);
    SafeRelease(m_pEvent);
    SafeRelease(m_pControl);
    SafeRelease(m_pGraph);
}

// Always answers false, so that a caller can report and give up in one statement. A progress line
// still open on the console is ended first; otherwise the message would be written onto the end of
// it.
bool CLiveSession::Fail(const std::wstring &message) {
    if (m_dwProgressShown != 0) {
        CConsoleText::Err(L"\n");
        m_dwProgressShown = 0;
    }
    CConsoleText::Err(L"norvrecord: " + message + L"\n");
    return false;
}

// Works without a session or a graph. Having no device at all is a valid answer and exits with
// ExitOk; only a failed enumeration counts as an error.
int CLiveSession::ListDevices() {
    CCaptureDevices devices;
    HRESULT hr = devices.Enumerate();
    if (FAILED(hr)) {
        CConsoleText::Err(L"norvrecord: cannot list the capture devices: " +
                          CErrorText::Describe(hr) + L"\n");
        return CRecordingSession::ExitFailed;
    }
    if (devices.Devices().empty()) {
        CConsoleText::Out(L"no audio capture devices\n");
        return CRecordingSession::ExitOk;
    }
    std::wstring text = L"audio capture devices (use the number or the name with --device):\n";
    for (size_t i = 0; i < devices.Devices().size(); ++i) {
        const CCaptureDevices::Device &device = devices.Devices()[i];
        text += CConsoleText::Format(L"  %2u  %ls", static_cast<unsigned>(i), device.name.c_str());
        // A negative waveInId marks a device without a waveIn counterpart. AddSource cannot fall
        // back to waveIn for such a device.
        if (device.waveInId >= 0)
            text += CConsoleText::Format(L"  (waveIn %ld)", device.waveInId);
        text += L"\n";
    }
    CConsoleText::Out(text);
    return CRecordingSession::ExitOk;
}

// Setup failures return before the break handler is installed and before anything runs. Once
// Record has been called, Finish follows whether or not it succeeded, so the graph is stopped and
// the writer finalized on both paths.
int CLiveSession::Run() {
    if (m_Options.OutputFormat() == CRecorderOptions::FormatWma)
        CRuntimeFailureGuard::SetComponent(L"the Windows Media Format runtime on this system");
    HRESULT hr = m_Devices.Enumerate();
    if (FAILED(hr)) {
        Fail(L"cannot list the capture devices: " + CErrorText::Describe(hr));
        return CRecordingSession::ExitFailed;
    }
    // The order matters: AddSource needs the graph and the writer's pin from BuildGraph, and the
    // output is named last so that a device or format that does not work is found before any file
    // name reaches the writer.
    if (!BuildGraph() || !AddSource() || !NameFirstFile())
        return CRecordingSession::ExitFailed;
    CConsoleBreak::Install();
    bool bRecorded = Record();
    Finish();
    // From here on the guard no longer holds the output's name; the loop below deals with empty
    // files itself.
    CRuntimeFailureGuard::SetNewOutput(nullptr);
    CConsoleBreak::Remove();
    if (!bRecorded) {
        // A file that never received anything is not left behind.
        for (const OutputFile &file : m_Files) {
            // Preset to 0, but tested only when FileSize succeeds, so a file that does not exist
            // is not passed to DeleteFileW.
            LONGLONG size = 0;
            if (FileSize(file.full, &size) && size == 0)
                DeleteFileW(file.full.c_str());
        }
        return CRecordingSession::ExitFailed;
    }
    Report();
    // A file of the series that could not be opened or finished cost its
    // stretch of the audio: the others are complete, but the run failed.
    for (const OutputFile &file : m_Files)
        if (file.bOpenFailed || (file.bFinished && FAILED(file.hrFinish)))
            return CRecordingSession::ExitFailed;
    return CRecordingSession::ExitOk;
}

// Leaves the writer configured, in the graph and with its input pin at hand for ConnectSource.
// Interfaces obtained before a failure stay in the members, and the destructor releases them.
bool CLiveSession::BuildGraph() {
    std::wstring why;
    if (!CWriterGraph::Build(&m_pGraph, &m_pControl, &m_pEvent, &m_pWriter, &m_pKaWriter,
                             &m_pSeeking, &why))
        return Fail(why);
    HRESULT hr = S_OK;
    // The switch interface is asked for only when splitting is wanted, so a writer without it can
    // still make a single recording. Afterwards a non-null m_pSwitch is what tells Record that
    // splitting is on.
    if (m_Live.SplitInterval() > 0) {
        hr = m_pWriter->QueryInterface(IID_IKaAudioWriterFileSwitch,
                                       reinterpret_cast<void **>(&m_pSwitch));
        if (FAILED(hr))
            return Fail(L"this writer cannot change files while recording, so --split is not "
                        L"possible: " +
                        CErrorText::Describe(hr));
    }
    hr = m_pKaWriter->SetOutputFormat(*m_Options.OutputFormatRow().pId);
    if (FAILED(hr))
        return Fail(CConsoleText::Format(L"the writer refused the format '%ls': ",
                                         m_Options.OutputFormatName()) +
                    CErrorText::Describe(hr));
    if (!CWriterSetup::StoreComments(m_pWriter, m_Options, &why) ||
        !CWriterSetup::ChooseMetadata(m_pWriter, m_Options, &m_dwMetadataFlags, &why))
        return Fail(why);
    hr = m_pGraph->AddFilter(m_pWriter, L"KA Audio Writer");
    if (FAILED(hr))
        return Fail(L"cannot add the writer to the graph: " + CErrorText::Describe(hr));
    hr = m_pWriter->FindPin(L"Input", &m_pWriterPin);
    if (FAILED(hr))
        return Fail(L"the writer filter has no pin 'Input': " + CErrorText::Describe(hr));
    return true;
}

// Prefers the system's capture filter and takes the recorder's own waveIn source only when that
// filter cannot be created or has no output pin. A filter that has a pin but fails to connect is
// an error, not a reason to fall back.
bool CLiveSession::AddSource() {
    size_t index = 0;
    // Without a chosen device the index stays 0, so the system filter is that of the first device
    // listed, while the waveIn path below uses WAVE_MAPPER and leaves the choice to Windows.
    const bool bDefault = m_Live.Device().empty();
    if (!bDefault) {
        std::wstring why;
        if (!m_Devices.Find(m_Live.Device(), &index, &why))
            return Fail(why);
    } else if (m_Devices.Devices().empty()) {
        return Fail(L"this system has no audio capture device");
    }
    const CCaptureDevices::Device &device = m_Devices.Devices()[index];
    m_DeviceName = bDefault ? L"the default device" : L"'" + device.name + L"'";

    IBaseFilter *pSystem = nullptr;
    HRESULT hr = m_Devices.CreateSystemFilter(index, &pSystem);
    IPin *pOut = pSystem ? CCaptureDevices::OutputPin(pSystem) : nullptr;
    if (pOut != nullptr) {
        // The system's capture filter, asked for the chosen PCM format where
        // it lets its format be set.
        IAMStreamConfig *pConfig = nullptr;
        if (SUCCEEDED(
                pOut->QueryInterface(IID_IAMStreamConfig, reinterpret_cast<void **>(&pConfig)))) {
            AM_MEDIA_TYPE mt = {};
            mt.majortype = MEDIATYPE_Audio;
            mt.subtype = MEDIASUBTYPE_PCM;
            mt.formattype = FORMAT_WaveFormatEx;
            mt.bFixedSizeSamples = TRUE;
            mt.lSampleSize = m_Format.nBlockAlign;
            mt.cbFormat = sizeof(m_Format);
            mt.pbFormat = reinterpret_cast<BYTE *>(&m_Format);
            // The result is not checked because the request is only a wish: ConnectSource reads
            // back the format that was really agreed.
            pConfig->SetFormat(&mt);
            pConfig->Release();
        }
        // The reference from CreateSystemFilter passes to m_pSource here, so only the destructor
        // releases it; the pin's reference is given back as soon as the connection has been tried.
        m_pSource = pSystem;
        m_SourceNote = L"the system's capture filter";
        hr = m_pGraph->AddFilter(m_pSource, L"Audio Capture");
        bool bConnected = SUCCEEDED(hr) && ConnectSource(pOut);
        pOut->Release();
        return bConnected;
    }
    if (pSystem)
        pSystem->Release();

    // No output pin to record from (Wine 8's capture filter is a stub):
    // the recorder's own source records from the same device through waveIn.
    UINT waveInId = WAVE_MAPPER;
    if (!bDefault) {
        // A named device must not be swapped silently for the mapper's choice, so a missing waveIn
        // device ends the setup here.
        if (device.waveInId < 0)
            return Fail(L"the capture device '" + device.name +
                        L"' has no output pin and no waveIn device to record from");
        waveInId = static_cast<UINT>(device.waveInId);
    }
    hr = CWaveInSource::Create(waveInId, m_Format, &m_pOwnSource);
    if (FAILED(hr))
        return Fail(L"cannot create the waveIn source: " + CErrorText::Describe(hr));
    m_pSource = m_pOwnSource;
    m_SourceNote = L"the recorder's waveIn source (the system's capture filter has no output pin)";
    if (m_Live.Duration() > 0) {
        // The source cuts the stream at the exact length and ends it.
        const LONGLONG blocks = m_Live.Duration() * m_Format.nSamplesPerSec / kUnitsPerSecond;
        m_pOwnSource->Pin().SetByteLimit(blocks * m_Format.nBlockAlign);
    }
    hr = m_pGraph->AddFilter(m_pSource, L"waveIn Capture");
    if (FAILED(hr))
        return Fail(L"cannot add the waveIn source to the graph: " + CErrorText::Describe(hr));
    // The device is opened only when the graph runs; opening it once here
    // turns a format the device refuses into a message before anything starts.
    CWaveInDevice probe;
    hr = probe.Open(waveInId, m_Format, m_Format.nBlockAlign * 16, 2);
    // Closed before the result is looked at, so that the probe does not hold the device when the
    // graph opens it for the recording.
    probe.Close();
    if (FAILED(hr))
        return Fail(L"cannot record from " + m_DeviceName + L" in " + DescribeFormat() + L": " +
                    CErrorText::Describe(hr));
    return ConnectSource(&m_pOwnSource->Pin());
}

// Tries the plain connection first and lets the graph insert converters only if that fails. On
// success m_Format describes what reaches the writer, which Recorded and DescribeFormat rely on
// from then on.
bool CLiveSession::ConnectSource(IPin *pOut) {
    // Kept apart from hr, because the second attempt overwrites hr and the WMA message needs the
    // writer's first answer.
    const HRESULT hrDirect = m_pGraph->ConnectDirect(pOut, m_pWriterPin, nullptr);
    HRESULT hr = hrDirect;
    if (FAILED(hr))
        hr = m_pGraph->Connect(pOut, m_pWriterPin);
    // In WMA mode the writer's refusal of the direct connection is the
    // runtime's answer; the graph's search for converters only hides it.
    if (FAILED(hr) && m_Options.OutputFormat() == CRecorderOptions::FormatWma)
        return Fail(L"the Windows Media Format runtime on this system cannot encode " +
                    DescribeFormat() + L": " + CErrorText::Describe(hrDirect));
    if (FAILED(hr))
        return Fail(L"cannot connect " + m_DeviceName + L" to the writer: " +
                    CErrorText::Describe(hr));
    // The connection decides the format, whatever was asked for.
    AM_MEDIA_TYPE mt = {};
    if (SUCCEEDED(m_pWriterPin->ConnectionMediaType(&mt))) {
        // PCMWAVEFORMAT is WAVEFORMATEX without cbSize, so a 16-byte block is accepted too.
        // Clearing m_Format first leaves cbSize at 0 in that case, and a longer, extended format
        // is cut to the fields that fit.
        if (mt.pbFormat && mt.cbFormat >= sizeof(PCMWAVEFORMAT)) {
            m_Format = WAVEFORMATEX();
            std::memcpy(&m_Format, mt.pbFormat,
                        mt.cbFormat < sizeof(m_Format) ? mt.cbFormat : sizeof(m_Format));
        }
        // ConnectionMediaType hands the format block and pUnk over to the caller, so both have to
        // be freed here.
        if (mt.cbFormat != 0)
            CoTaskMemFree(mt.pbFormat);
        if (mt.pUnk != nullptr)
            mt.pUnk->Release();
    }
    return true;
}

std::wstring CLiveSession::NextName(unsigned counter) const {
    SYSTEMTIME now;
    GetLocalTime(&now);
    std::wstring name = m_Live.Name().Expand(now, counter);
    // A template whose fields repeat (two files in the same second) must not
    // make the next file overwrite an earlier one.
    for (const OutputFile &file : m_Files) {
        // The comparison ignores case, as Windows file names normally do: "Take.wav" and
        // "take.wav" would be the same file. With counter 2 the repeated name becomes
        // "take-2.wav".
        if (CompareStringOrdinal(file.name.c_str(), -1, name.c_str(), -1, TRUE) == CSTR_EQUAL) {
            name = BeforeExtension(name, CConsoleText::Format(L"-%u", counter));
            break;
        }
    }
    return name;
}

bool CLiveSession::DirectoryExists(const std::wstring &full) {
    size_t slash = full.find_last_of(L"\\/");
    // The slash is kept because "C:" alone means the current folder of that drive, whereas "C:\"
    // is its root. A name without any slash is looked up in the current folder.
    std::wstring directory = slash == std::wstring::npos ? L"." : full.substr(0, slash + 1);
    DWORD attributes = GetFileAttributesW(directory.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// Adds the entry that makes m_Files non-empty; CurrentFile and Report take the front or back of
// the list without checking and depend on this.
bool CLiveSession::NameFirstFile() {
    OutputFile file;
    file.name = NextName(1);
    file.full = CFilePath::Full(file.name);
    if (!DirectoryExists(file.full))
        return Fail(L"cannot create output '" + file.name + L"': the directory does not exist");
    IFileSinkFilter *pSink = nullptr;
    HRESULT hr = m_pWriter->QueryInterface(IID_IFileSinkFilter, reinterpret_cast<void **>(&pSink));
    if (FAILED(hr))
        return Fail(L"the writer filter lacks IFileSinkFilter: " + CErrorText::Describe(hr));
    // Must be asked before SetFileName, since afterwards a file found there might be this run's
    // own. An older file is never registered with the guard.
    const bool bExisted = GetFileAttributesW(file.full.c_str()) != INVALID_FILE_ATTRIBUTES;
    hr = pSink->SetFileName(file.full.c_str(), nullptr);
    pSink->Release();
    if (FAILED(hr))
        return Fail(L"cannot create output '" + file.name + L"': " + CErrorText::Describe(hr));
    // A runtime that fails fatally before any audio arrives leaves no empty
    // file of this run behind.
    if (!bExisted)
        CRuntimeFailureGuard::SetNewOutput(file.full.c_str());
    // The first file has no switch that a sample could take, and OnEvent searches from the second
    // entry on, so it is marked here.
    file.bTaken = true;
    m_Files.push_back(file);
    return true;
}

// For the own source the time is counted from the bytes delivered, in whole blocks: 176400 bytes
// at 4 bytes a block and 44100 Hz are 44100 blocks, or 10000000 units. Otherwise the graph's
// position is used.
REFERENCE_TIME CLiveSession::Recorded() const {
    if (m_pOwnSource) {
        const CWaveInSourcePin &pin = m_pOwnSource->Pin();
        const LONGLONG blocks = pin.DeliveredBytes() / m_Format.nBlockAlign;
        return blocks * kUnitsPerSecond / m_Format.nSamplesPerSec;
    }
    REFERENCE_TIME position = 0;
    // When no position can be had, the last known time is repeated, so the display and the split
    // schedule do not jump back to zero.
    if (m_pSeeking == nullptr || FAILED(m_pSeeking->GetCurrentPosition(&position)))
        return m_rtRecorded;
    return position;
}

std::wstring CLiveSession::DescribeFormat() const {
    return CConsoleText::Format(L"PCM, %lu Hz, %u channel%ls, %u bits", m_Format.nSamplesPerSec,
                                m_Format.nChannels, m_Format.nChannels == 1 ? L"" : L"s",
                                m_Format.wBitsPerSample);
}

void CLiveSession::ShowProgress(bool bFinal) {
    DWORD now = GetTickCount();
    // The unsigned difference stays right when the tick counter wraps: from 0xFFFFFFF0 to 0x10 it
    // gives 32 ms.
    if (!bFinal && m_dwProgressShown != 0 && now - m_dwProgressShown < kProgressEveryMs)
        return;
    // 0 is reserved for "no progress line is open", which Fail and Finish test, so a tick count of
    // exactly 0 is stored as 1.
    m_dwProgressShown = now != 0 ? now : 1;
    // The carriage return writes over the previous line, and the trailing blanks cover what a
    // slightly longer one left behind.
    CConsoleText::Err(L"\rrecording " + Seconds(m_rtRecorded) + L" into '" + CurrentFile().name +
                      L"'  ");
}

const CLiveSession::OutputFile &CLiveSession::CurrentFile() const {
    // Walks from the newest entry down to index 1: with three files it looks at 2, then 1. The
    // front is the answer when no switch has been taken yet.
    for (size_t i = m_Files.size(); i-- > 1;)
        if (m_Files[i].bTaken)
            return m_Files[i];
    return m_Files.front();
}

// A refused switch does not end the recording: the message is shown, nothing is added to m_Files,
// and the audio keeps going into the present file.
void CLiveSession::SwitchFile() {
    OutputFile file;
    file.name = NextName(m_Schedule.FilesBegun());
    file.full = CFilePath::Full(file.name);
    HRESULT hr = m_pSwitch->SwitchToFile(file.full.c_str(), &file.cookie);
    if (FAILED(hr)) {
        Fail(L"cannot switch to '" + file.name + L"', recording on into '" + m_Files.back().name +
             L"': " + CErrorText::Describe(hr));
        return;
    }
    // Added with bTaken still false. The file counts as current only once an event with its cookie
    // arrives, and Finish drops it if none ever does.
    m_Files.push_back(file);
}

// Called from the Record loop and again while Finish empties the queue. param2 carries the cookie
// SwitchToFile gave out, param1 the result; events with other codes or an unknown cookie change
// nothing.
void CLiveSession::OnEvent(long code, LONG_PTR param1, LONG_PTR param2) {
    if (code != EC_KAWRITER_FILE_FINISHED && code != EC_KAWRITER_FILE_OPEN_FAILED)
        return;
    const DWORD cookie = static_cast<DWORD>(param2);
    for (size_t i = 1; i < m_Files.size(); ++i) {
        if (m_Files[i].cookie != cookie)
            continue;
        // Either event shows that the switch was carried out, even when the new file then failed
        // to open.
        m_Files[i].bTaken = true;
        if (code == EC_KAWRITER_FILE_FINISHED) {
            // The switch with this cookie finished the file before its own.
            OutputFile &done = m_Files[i - 1];
            done.bFinished = true;
            done.hrFinish = static_cast<HRESULT>(param1);
            if (FAILED(done.hrFinish))
                Fail(L"finishing '" + done.name + L"' failed: " +
                     CErrorText::Describe(done.hrFinish));
        } else {
            m_Files[i].bOpenFailed = true;
            // The writer's file sink passes no system error on; a missing
            // folder, the usual cause with a name template, is told here.
            std::wstring why = CErrorText::Describe(static_cast<HRESULT>(param1));
            if (!DirectoryExists(m_Files[i].full))
                why = L"the directory does not exist";
            Fail(L"cannot open '" + m_Files[i].name + L"': " + why +
                 L"; the audio is lost until the next file opens");
        }
        return;
    }
}

// True means a regular end, which includes Ctrl+C and a reached duration; false means a failure
// that has already been reported. Stopping the graph is left to Finish in both cases.
bool CLiveSession::Record() {
    HRESULT hr = m_pControl->Run();
    if (FAILED(hr))
        return Fail(L"cannot run the graph: " + CErrorText::Describe(hr));
    m_bRunning = true;
    const DWORD pollMs = m_pSwitch ? kSplitPollMs : kPollMs;
    ShowProgress(true);
    for (;;) {
        long code = 0;
        LONG_PTR param1 = 0;
        LONG_PTR param2 = 0;
        const DWORD asked = GetTickCount();
        // Waiting here also sets the pace of the loop: E_ABORT only says that no event came within
        // pollMs, and the checks below then run.
        hr = m_pEvent->GetEvent(&code, &param1, &param2, pollMs);
        if (hr == S_OK) {
            m_pEvent->FreeEventParams(code, param1, param2);
            switch (code) {
            case EC_COMPLETE:
                m_rtRecorded = Recorded();
                return true;
            case EC_ERRORABORT:
            case EC_ERRORABORTEX:
            case EC_STREAM_ERROR_STOPPED:
                return Fail(L"the recording failed: " +
                            CErrorText::Describe(static_cast<HRESULT>(param1)));
            case EC_USERABORT:
                return Fail(L"the recording was aborted");
            default:
                OnEvent(code, param1, param2);
                break;
            }
        } else if (hr != E_ABORT) {
            return Fail(L"cannot read the graph's events: " + CErrorText::Describe(hr));
        } else if (GetTickCount() - asked < pollMs / 2) {
            // An empty queue can answer at once; the loop must not spin.
            Sleep(pollMs);
        }
        m_rtRecorded = Recorded();
        if (CConsoleBreak::Requested()) {
            m_bInterrupted = true;
            return true;
        }
        // The own source is left out because its byte limit ends the stream at the exact length,
        // which arrives as EC_COMPLETE. Stopping on the clock here could cut off audio still on
        // its way to the writer.
        if (m_Live.Duration() > 0 && !m_pOwnSource && m_rtRecorded >= m_Live.Duration())
            return true;
        // A timed recording that has all its audio ends here: a switch now
        // would name a file that no sample reaches.
        const bool bAllIn = m_Live.Duration() > 0 && m_rtRecorded >= m_Live.Duration();
        // TakeDue is asked last, so the schedule is not touched when splitting is off or all the
        // audio is in.
        if (m_pSwitch && !bAllIn && m_Schedule.TakeDue(m_rtRecorded))
            SwitchFile();
        ShowProgress(false);
    }
}

// The steps depend on their order: the stop lets the last events arrive, these decide which
// entries of m_Files are real, and only then can the final result be stored in the last one.
void CLiveSession::Finish() {
    m_pControl->Stop();
    // Switches taken just before the stop still report their finished files.
    long code = 0;
    LONG_PTR param1 = 0;
    LONG_PTR param2 = 0;
    // A timeout of 0 takes what is queued and ends the loop at the first empty answer.
    while (m_pEvent->GetEvent(&code, &param1, &param2, 0) == S_OK) {
        m_pEvent->FreeEventParams(code, param1, param2);
        OnEvent(code, param1, param2);
    }
    // A switch that no sample took made no file; Finalize drops it.
    while (m_Files.size() > 1 && !m_Files.back().bTaken)
        m_Files.pop_back();
    // The source may deliver another buffer between the loop's last look and
    // the stop: the figures are taken once it has stopped, so the summary
    // tells what the files hold.
    if (m_pOwnSource)
        m_rtRecorded = Recorded();
    // -1 stands for an unknown count, and Report then leaves the line out.
    if (m_pKaWriter != nullptr && FAILED(m_pKaWriter->GetBytesWritten(&m_llLastFileBytes)))
        m_llLastFileBytes = -1;
    if (m_dwProgressShown != 0) {
        ShowProgress(true);
        CConsoleText::Err(L"\n");
        // Reset once the line is closed, so that a failure of Finalize does not make Fail print a
        // second line break.
        m_dwProgressShown = 0;
    }
    HRESULT hr = m_pKaWriter->Finalize();
    if (FAILED(hr))
        Fail(L"finishing the output failed: " + CErrorText::Describe(hr));
    if (!m_Files.empty()) {
        // No later switch reports on the last file, so its outcome comes from Finalize; earlier
        // entries got theirs in OnEvent.
        m_Files.back().bFinished = true;
        m_Files.back().hrFinish = hr;
    }
}

// Runs only after a recording that ended regularly. A series is named by its template and listed
// file by file, a single file by its own name and sizes.
void CLiveSession::Report() {
    const OutputFile &last = m_Files.back();
    std::wstring report = L"recorded " + Seconds(m_rtRecorded) + L" from " + m_DeviceName +
                          L" into '" + (m_Files.size() > 1 ? m_Live.Name().Text() : last.name) +
                          L"'" + (m_bInterrupted ? L", ended by Ctrl+C" : L"") + L"\n";
    report += L"  source    " + m_SourceNote + L"\n";
    report += L"  format    " + std::wstring(m_Options.OutputFormatName()) + L"\n";
    report += L"  input     " + DescribeFormat() + L"\n";
    if (m_pOwnSource) {
        const CWaveInSourcePin &pin = m_pOwnSource->Pin();
        // Only the own source keeps count of gaps, so with the system's filter the report has no
        // such line.
        report += pin.Gaps() == 0
                      ? std::wstring(L"  stamps    continuous, no gap\n")
                      : CConsoleText::Format(L"  stamps    %ld gaps, %ls lost\n", pin.Gaps(),
                                             Seconds(pin.TimeLost()).c_str());
    }
    // What the last file carries, as the writer reports it.
    CWrittenParts written;
    written.Read(m_pWriter);
    report += written.Describe(m_Options);
    report += L"  writer    " + CWriterFactory::Origin() + L"\n";
    if (m_Files.size() == 1) {
        if (m_llLastFileBytes >= 0)
            report += CConsoleText::Format(L"  data      %lld bytes\n", m_llLastFileBytes);
        LONGLONG size = -1;
        if (FileSize(last.full, &size))
            report += CConsoleText::Format(L"  file      %lld bytes\n", size);
    } else {
        report += CConsoleText::Format(L"  files     %u\n", static_cast<unsigned>(m_Files.size()));
        for (const OutputFile &file : m_Files) {
            LONGLONG size = -1;
            std::wstring state;
            if (file.bOpenFailed)
                state = L"could not be opened";
            else if (!FileSize(file.full, &size))
                state = L"missing";
            else
                state = CConsoleText::Format(L"%lld bytes", size);
            // Added after whatever state was found, since a file can have a size on disk and still
            // have failed to finish.
            if (file.bFinished && FAILED(file.hrFinish))
                state += L", finish failed: " + CErrorText::Describe(file.hrFinish);
            report += L"    " + file.name + L"  " + state + L"\n";
        }
    }
    CConsoleText::Out(report);
}
