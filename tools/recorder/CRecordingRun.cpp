// CRecordingRun: the graph, the run with progress and file switches, the
// finish, the summary.
#include "CRecordingRun.h"

#include "dsfilters/norvaudiowriter/formats/CKaFormatRegistry.h"

#include <mmreg.h>

#include <cstring>

#include "CConsoleBreak.h"
#include "CConsoleText.h"
#include "CErrorText.h"
#include "CExitCode.h"
#include "CFilePath.h"
#include "CInputFormatText.h"
#include "CMarkerKeys.h"
#include "CRuntimeFailureGuard.h"
#include "CWriterFactory.h"
#include "CWriterGraph.h"
#include "CWriterSetup.h"
#include "CWrittenParts.h"

namespace {
// Records one source through the writer filter into one file or a series, then prints a summary.
// Run calls the steps in a fixed order: the setup steps fill the interface pointers and m_Files,
// Record polls the graph's events, Finish stops the graph and finalizes the output, and Check and
// Report judge and describe the result. m_Files is the shared record: SwitchFile appends an entry,
// OnEvent marks it when the writer's event with its cookie arrives, and the exit code and summary
// draw on it. Times are in REFERENCE_TIME units of 100 ns, hence 10000000 to the second.
const REFERENCE_TIME kUnitsPerSecond = 10000000;
// Split recordings look more often, so that a switch lands close to its
// boundary; live samples are 100 ms long, so closer than that is no use.
const DWORD kPollMs = 100;
const DWORD kSplitPollMs = 20;
const DWORD kProgressEveryMs = 250;
// A graph whose position has not moved for this long is not coming back:
// a source that fails on its streaming thread may just stop delivering.
const DWORD kStallMs = 15000;

template <class T> void SafeRelease(T *&p) {
    if (p != nullptr) {
        p->Release();
        p = nullptr;
    }
}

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

std::wstring Seconds(REFERENCE_TIME rt) {
    return CConsoleText::Format(L"%.3f s", static_cast<double>(rt) / kUnitsPerSecond);
}

// Joins the two 32-bit halves the system returns. On failure *pSize is left as it was, so the
// callers test the result or set a start value first.
bool FileSize(const std::wstring &path, LONGLONG *pSize) {
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data))
        return false;
    *pSize = (static_cast<LONGLONG>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
    return true;
}

// Inserts text in front of a name's extension.
std::wstring BeforeExtension(const std::wstring &name, const std::wstring &text) {
    // A dot in a folder name is no extension: -2 turns C:\rec\take.wav into C:\rec\take-2.wav, but
    // C:\rec.d\take into C:\rec.d\take-2.
    size_t dot = name.find_last_of(L'.');
    size_t slash = name.find_last_of(L"\\/");
    if (dot == std::wstring::npos || (slash != std::wstring::npos && dot < slash))
        return name + text;
    return name.substr(0, dot) + text + name.substr(dot);
}
} // namespace

// m_ExitCode starts as Failed, so a setup step that only returns false still gives the right
// status. Names are treated as a template for live recordings alone; otherwise the output name is
// used as typed.
CRecordingRun::CRecordingRun(const CRecorderOptions &options, CRecordingSource &source)
    : m_Options(options), m_Source(source), m_bTemplate(options.Live().Active()),
      m_ExitCode(CExitCode::Failed), m_Schedule(options.Live().SplitInterval()) {}

// Releases what was obtained, with the graph last, after the interfaces of the filters in it. A
// setup that broke off early leaves some pointers null, which SafeRelease skips.
CRecordingRun::~CRecordingRun() {
    SafeRelease(m_pMarkers);
    SafeRelease(m_pSeeking);
    SafeRelease(m_pSwitch);
    SafeRelease(m_pKaWriter);
    SafeRelease(m_pBehind);
    SafeRelease(m_pWriterPin);
    SafeRelease(m_pWriter);
    SafeRelease(m_pEvent);
    SafeRelease(m_pControl);
    SafeRelease(m_pGraph);
}

// A value other than 0 in m_dwProgressShown means the cursor still stands in a progress line;
// without the line break the next message would be written into it.
void CRecordingRun::EndProgressLine() {
    if (m_dwProgressShown != 0) {
        CConsoleText::Err(L"\n");
        m_dwProgressShown = 0;
    }
}

// Returns false so that a step can end with return Fail(...). AddMarker, SwitchFile and OnEvent
// ignore the result: they print the message and let the recording go on.
bool CRecordingRun::Fail(const std::wstring &message) {
    EndProgressLine();
    CConsoleText::Err(L"norvrecord: " + message + L"\n");
    return false;
}

int CRecordingRun::Run() {
    if (m_Options.OutputFormat() == CRecorderOptions::FormatWma)
        CRuntimeFailureGuard::SetComponent(L"the Windows Media Format runtime on this system");
    std::wstring why;
    if (!m_Source.Prepare(&why)) {
        Fail(why);
        return m_ExitCode;
    }
    if (!m_Options.Broadcast().MarkersFile().empty() &&
        !m_MarkerFile.Load(m_Options.Broadcast().MarkersFile(), &why)) {
        Fail(why);
        return CExitCode::Usage;
    }
    // The order matters: CheckOutput adds the first entry of m_Files, which NameFirstFile reads;
    // ConnectSource fills m_wfxInput, whose rate SetUpMarkers needs to work out frames; and the
    // output is named last, so an earlier failure ends the run before the writer has a file name.
    // The first step that returns false ends the chain.
    if (!CheckOutput() || !BuildGraph() || !ConnectSource() || !SetUpMarkers() || !NameFirstFile())
        return m_ExitCode;
    CConsoleBreak::Install();
    const bool bRecorded = Record();
    // Runs after a failed recording too: the graph has to be stopped and the output finalized
    // before an empty file can be deleted.
    Finish();
    CConsoleBreak::Remove();
    if (!bRecorded) {
        DiscardOutputs(false);
        return CExitCode::Failed;
    }
    CRuntimeFailureGuard::SetNewOutput(nullptr);
    if (m_bDiskLow) {
        // The guard cut the recording short on purpose: the file is whole,
        // and what the source had left is what the disk had no room for.
        Report();
        ReportDiskLow();
        return CExitCode::Failed;
    }

    std::wstring text;
    // Check works on the figures Finish took, so it cannot move in front of it. Nothing delivered
    // removes the new files even when they hold a header; short delivery keeps them and only
    // affects the status.
    const CRecordingSource::Delivery delivery =
        m_Source.Check(m_llLastFileBytes, m_wfxInput, &text);
    if (delivery == CRecordingSource::DeliveredNothing) {
        DiscardOutputs(true);
        Fail(text);
        return CExitCode::Failed;
    }
    if (delivery == CRecordingSource::DeliveredShort)
        CConsoleText::Err(L"norvrecord: warning: the source ended early: " + text +
                          L"; the file holds what arrived" +
                          (m_Options.AllowShort() ? L" (accepted: --allow-short)"
                                                  : L"; give --allow-short to accept it") +
                          L"\n");
    Report();
    // A file of a series that could not be opened or finished cost its
    // stretch of the audio: the others are complete, but the run failed.
    for (const OutputFile &file : m_Files)
        if (file.bOpenFailed || (file.bFinished && FAILED(file.hrFinish)))
            return CExitCode::Failed;
    // The summary has been printed by now: a short recording is reported in full and then fails
    // unless --allow-short was given.
    if (delivery == CRecordingSource::DeliveredShort && !m_Options.AllowShort())
        return CExitCode::Failed;
    return CExitCode::Ok;
}

// Setting up

bool CRecordingRun::CheckOutput() {
    OutputFile file;
    file.name = NextName(1);
    file.full = CFilePath::Full(file.name);
    if (!DirectoryExists(file.full))
        return Fail(L"cannot create output '" + file.name + L"': the directory does not exist");
    const DWORD attributes = GetFileAttributesW(file.full.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY))
        return Fail(L"cannot create output '" + file.name + L"': it is a directory");
    // Noted before the writer can create the file, because only a file that was not there before
    // may be deleted later.
    file.bExisted = attributes != INVALID_FILE_ATTRIBUTES;
    std::wstring why;
    if (!m_Source.AcceptOutput(file.full, &why))
        return Fail(why);
    // The first file is taken from the start: it comes from no switch, so no event will mark it.
    file.bTaken = true;
    m_Files.push_back(file);
    return true;
}

bool CRecordingRun::BuildGraph() {
    std::wstring why;
    if (!CWriterGraph::Build(&m_pGraph, &m_pControl, &m_pEvent, &m_pWriter, &m_pKaWriter,
                             &m_pSeeking, &why))
        return Fail(why);
    HRESULT hr = S_OK;
    // The interface is fetched for --split alone; Record later reads a non-null m_pSwitch as the
    // sign of a split recording.
    if (m_Options.Live().SplitInterval() > 0) {
        hr = m_pWriter->QueryInterface(IID_IKaAudioWriterFileSwitch,
                                       reinterpret_cast<void **>(&m_pSwitch));
        if (FAILED(hr))
            return Fail(L"this writer cannot change files while recording, so --split is not "
                        L"possible: " +
                        CErrorText::Describe(hr));
    }
    // The source is asked which format to set for the chosen one, and the writer gets the answer
    // before its pin is connected.
    hr = m_pKaWriter->SetOutputFormat(m_Source.ConnectingFormat(*m_Options.OutputFormatRow().pId));
    if (FAILED(hr))
        return Fail(CConsoleText::Format(L"the writer refused the format '%ls': ",
                                         m_Options.OutputFormatName()) +
                    CErrorText::Describe(hr));
    if (!CWriterSetup::StoreComments(m_pWriter, m_Options, &why) ||
        !CWriterSetup::ChooseMetadata(m_pWriter, m_Options, &m_dwMetadataFlags, &why) ||
        !CWriterSetup::ChooseLevel(m_pWriter, m_Options, &why))
        return Fail(why);
    // With --buffer 0 m_pBehind stays null, and QueueText then gives no queue figures.
    if (m_Options.Live().BufferMs() != 0) {
        hr = m_pWriter->QueryInterface(IID_IKaAudioWriterWriteBehind,
                                       reinterpret_cast<void **>(&m_pBehind));
        if (SUCCEEDED(hr))
            hr = m_pBehind->SetWriteBehind(m_Options.Live().BufferMs(), 0,
                                           m_Options.Live().Overflow(),
                                           m_Options.Live().SyncSeconds());
        if (FAILED(hr))
            return Fail(L"the writer cannot write behind (--buffer 0 writes directly): " +
                        CErrorText::Describe(hr));
    }
    hr = m_pGraph->AddFilter(m_pWriter, L"KA Audio Writer");
    if (FAILED(hr))
        return Fail(L"cannot add the writer to the graph: " + CErrorText::Describe(hr));
    hr = m_pWriter->FindPin(L"Input", &m_pWriterPin);
    if (FAILED(hr))
        return Fail(L"the writer filter has no pin 'Input': " + CErrorText::Describe(hr));
    return true;
}

bool CRecordingRun::ConnectSource() {
    std::wstring why;
    // The source may replace m_ExitCode; Run returns it when the connection fails, so a refused
    // input can have a status other than Failed.
    if (!m_Source.Connect(m_pGraph, m_pKaWriter, m_pWriterPin, m_pSeeking, &m_ExitCode, &why))
        return Fail(why);
    AM_MEDIA_TYPE mt = {};
    // ConnectionMediaType hands over a copy whose format block and pUnk belong to the caller,
    // hence the free and the release below.
    if (SUCCEEDED(m_pWriterPin->ConnectionMediaType(&mt))) {
        if (mt.pbFormat != nullptr && mt.cbFormat >= sizeof(PCMWAVEFORMAT)) {
            std::memcpy(&m_wfxInput, mt.pbFormat, sizeof(PCMWAVEFORMAT));
            // Bytes in front of the audio in a classic WAV file: RIFF header 12, fmt chunk header
            // 8, the format padded to an even size, data chunk header 8. A format of 18 bytes
            // gives 12 + 8 + 18 + 0 + 8 = 46. WarnPast4GiB adds this to the data size.
            m_cbHeader = 12 + 8 + mt.cbFormat + (mt.cbFormat & 1) + 8;
        }
        if (mt.cbFormat != 0)
            CoTaskMemFree(mt.pbFormat);
        if (mt.pUnk != nullptr)
            mt.pUnk->Release();
    }
    return true;
}

bool CRecordingRun::NameFirstFile() {
    const OutputFile &file = m_Files.front();
    IFileSinkFilter *pSink = nullptr;
    HRESULT hr = m_pWriter->QueryInterface(IID_IFileSinkFilter, reinterpret_cast<void **>(&pSink));
    if (FAILED(hr))
        return Fail(L"the writer filter lacks IFileSinkFilter: " + CErrorText::Describe(hr));
    hr = pSink->SetFileName(file.full.c_str(), nullptr);
    pSink->Release();
    if (SUCCEEDED(hr)) {
        // A runtime that fails fatally before any audio arrives leaves no
        // empty file of this run behind.
        if (!file.bExisted)
            CRuntimeFailureGuard::SetNewOutput(file.full.c_str());
        return true;
    }
    // The writer reports only that its trial open failed; the same open done
    // here tells why.
    HANDLE hFile = CreateFileW(file.full.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                               OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (hFile == INVALID_HANDLE_VALUE)
        return Fail(L"cannot create output '" + file.name + L"': " +
                    CErrorText::Describe(HRESULT_FROM_WIN32(GetLastError())));
    CloseHandle(hFile);
    return Fail(L"cannot create output '" + file.name + L"': the writer refused it: " +
                CErrorText::Describe(hr));
}

// Markers and the free-space guard

bool CRecordingRun::SetUpMarkers() {
    const CBroadcastOptions &broadcast = m_Options.Broadcast();
    const bool bRiff = m_Options.OutputFormat() == CRecorderOptions::FormatWav ||
                       m_Options.OutputFormat() == CRecorderOptions::FormatRf64;
    // Typed markers need a live recording and one of the two WAV layouts. This flag also gates the
    // markers at intervals in TakeMarkers.
    m_bTakesKeys = m_bTemplate && bRiff;
    const bool bMarkers = m_bTakesKeys || !m_MarkerFile.Markers().empty();
    // IKaAudioWriterMarkers serves both the markers and the free-space threshold, so it is left
    // alone only when neither is wanted.
    if (!bMarkers && broadcast.MinFree() == 0)
        return true;
    HRESULT hr = m_pWriter->QueryInterface(IID_IKaAudioWriterMarkers,
                                           reinterpret_cast<void **>(&m_pMarkers));
    if (FAILED(hr)) {
        // Without the interface, markers asked for by a file or an interval end the run, while
        // typed ones and the threshold are given up with a note. Clearing the flag keeps
        // TakeMarkers from using m_pMarkers.
        m_bTakesKeys = false;
        if (!m_MarkerFile.Markers().empty() || broadcast.MarkerEvery() > 0)
            return Fail(L"this writer takes no markers: " + CErrorText::Describe(hr));
        CConsoleText::Err(L"norvrecord: note: this writer has no markers and no free-space "
                          L"guard; the recording runs until the disk is full\n");
        return true;
    }
    hr = m_pMarkers->SetMinFreeSpace(broadcast.MinFree());
    if (FAILED(hr))
        return Fail(L"the writer refused the free-space threshold: " + CErrorText::Describe(hr));
    // Markers from the file are known in advance, so they are handed over by time before the graph
    // runs.
    for (const CMarkerFile::Marker &marker : m_MarkerFile.Markers())
        AddMarkerAt(marker.rtTime, marker.label);
    // The first periodic marker falls one interval in, not at 0.
    m_rtNextPeriodic = broadcast.MarkerEvery();
    if (m_bTakesKeys && !CMarkerKeys::Start())
        CConsoleText::Err(L"norvrecord: note: cannot read the keyboard, so no marker can be "
                          L"typed: " +
                          CErrorText::Describe(HRESULT_FROM_WIN32(GetLastError())) + L"\n");
    return true;
}

ULONGLONG CRecordingRun::FrameAt(REFERENCE_TIME rt) const {
    // Whole seconds and the rest apart, as the writer counts them.
    const ULONGLONG rate = m_wfxInput.nSamplesPerSec;
    // Splitting off the seconds keeps the products small enough for 64 bits in long recordings. At
    // 44100 Hz, 1.5 s is 15000000 units: 1 * 44100 + 5000000 * 44100 / 10000000 = 44100 + 22050 =
    // 66150. A part of a frame is cut off.
    return static_cast<ULONGLONG>(rt / kUnitsPerSecond) * rate +
           static_cast<ULONGLONG>(rt % kUnitsPerSecond) * rate / kUnitsPerSecond;
}

// Places a marker by time in the recording as a whole. A refused marker is reported and left out
// of m_Added, so the summary counts only those the writer took.
void CRecordingRun::AddMarkerAt(REFERENCE_TIME rt, const std::wstring &label) {
    const HRESULT hr = m_pMarkers->AddMarkerAt(rt, label.empty() ? nullptr : label.c_str());
    if (FAILED(hr)) {
        Fail(L"cannot add the marker at " + Seconds(rt) + L": " + CErrorText::Describe(hr));
        return;
    }
    AddedMarker added;
    added.label = label;
    added.rt = rt;
    added.ullFrame = FrameAt(rt);
    m_Added.push_back(added);
}

// Lets the writer place the marker and takes the frame number it gives back. The frame is stored
// with the name of the current file instead of a time, and Report tells the two kinds of marker
// apart by rt.
void CRecordingRun::AddMarker(const std::wstring &label) {
    ULONGLONG ullFrame = 0;
    const HRESULT hr = m_pMarkers->AddMarker(label.empty() ? nullptr : label.c_str(), &ullFrame);
    if (FAILED(hr)) {
        Fail(L"cannot add the marker: " + CErrorText::Describe(hr));
        return;
    }
    AddedMarker added;
    added.label = label;
    added.ullFrame = ullFrame;
    added.file = CurrentFile().name;
    m_Added.push_back(added);
    EndProgressLine();
    CConsoleText::Out(CConsoleText::Format(L"marker %u at frame %llu of '%ls'",
                                           static_cast<unsigned>(m_Added.size()), ullFrame,
                                           added.file.c_str()) +
                      (label.empty() ? L"" : L" '" + label + L"'") + L"\n");
}

void CRecordingRun::TakeMarkers() {
    if (m_pMarkers == nullptr || !m_bTakesKeys)
        return;
    for (const std::wstring &label : CMarkerKeys::Take())
        AddMarker(label);
    const REFERENCE_TIME every = m_Options.Broadcast().MarkerEvery();
    // The position can pass several boundaries between two looks, so the loop catches up: with 60
    // s intervals, 125 s recorded and 60 s due next, it places 60 and 120 and leaves 180 due. The
    // test of every prevents an endless loop when no interval is set.
    while (every > 0 && m_rtRecorded >= m_rtNextPeriodic) {
        AddMarkerAt(m_rtNextPeriodic, std::wstring());
        EndProgressLine();
        CConsoleText::Out(CConsoleText::Format(L"marker %u at %ls of the recording\n",
                                               static_cast<unsigned>(m_Added.size()),
                                               Seconds(m_rtNextPeriodic).c_str()));
        m_rtNextPeriodic += every;
    }
}

void CRecordingRun::ReportDiskLow() {
    // The event counts in KiB, the option in bytes; both are shown in decimal MB: 500000 KiB is
    // 512.0 MB.
    const double freeMB = static_cast<double>(m_ullFreeKiB) * 1024 / 1e6;
    const double minMB = static_cast<double>(m_Options.Broadcast().MinFree()) / 1e6;
    const OutputFile &file = CurrentFile();
    std::wstring text = CConsoleText::Format(
        L"norvrecord: stopped: the output's volume has only %.1f MB free, below the %.1f MB "
        L"of --min-free; ",
        freeMB, minMB);
    text +=
        SUCCEEDED(m_hrDiskLowFinish)
            ? L"'" + file.name + L"' is finished and holds what was recorded until then"
            : L"finishing '" + file.name + L"' failed: " + CErrorText::Describe(m_hrDiskLowFinish);
    CConsoleText::Err(text + L"\n");
}

// Names of a series

std::wstring CRecordingRun::NextName(unsigned counter) const {
    if (!m_bTemplate)
        return m_Options.Output();
    SYSTEMTIME now;
    GetLocalTime(&now);
    std::wstring name = m_Options.Live().Name().Expand(now, counter);
    // A template whose fields repeat (two files in the same second) must not
    // make the next file overwrite an earlier one.
    for (const OutputFile &file : m_Files) {
        // Compared without regard to case, as Windows does with file names. On a repeat the
        // counter goes in front of the extension: take.wav as file 3 becomes take-3.wav.
        if (CompareStringOrdinal(file.name.c_str(), -1, name.c_str(), -1, TRUE) == CSTR_EQUAL) {
            name = BeforeExtension(name, CConsoleText::Format(L"-%u", counter));
            break;
        }
    }
    return name;
}

bool CRecordingRun::DirectoryExists(const std::wstring &full) {
    size_t slash = full.find_last_of(L"\\/");
    std::wstring directory = slash == std::wstring::npos ? L"." : full.substr(0, slash + 1);
    DWORD attributes = GetFileAttributesW(directory.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

const CRecordingRun::OutputFile &CRecordingRun::CurrentFile() const {
    // Walks from the newest entry down to index 1 and returns the first one an event has
    // confirmed, so a file whose switch is still pending is not shown as current. The first file
    // is the fallback.
    for (size_t i = m_Files.size(); i-- > 1;)
        if (m_Files[i].bTaken)
            return m_Files[i];
    return m_Files.front();
}

void CRecordingRun::SwitchFile() {
    OutputFile file;
    file.name = NextName(m_Schedule.FilesBegun());
    file.full = CFilePath::Full(file.name);
    file.bExisted = GetFileAttributesW(file.full.c_str()) != INVALID_FILE_ATTRIBUTES;
    // The switch is only requested here; the writer's event with this cookie tells later that it
    // took place. Until then the entry does not count as taken.
    HRESULT hr = m_pSwitch->SwitchToFile(file.full.c_str(), &file.cookie);
    if (FAILED(hr)) {
        Fail(L"cannot switch to '" + file.name + L"', recording on into '" + m_Files.back().name +
             L"': " + CErrorText::Describe(hr));
        return;
    }
    m_Files.push_back(file);
}

void CRecordingRun::OnEvent(long code, LONG_PTR param1, LONG_PTR param2) {
    if (code != EC_KAWRITER_FILE_FINISHED && code != EC_KAWRITER_FILE_OPEN_FAILED)
        return;
    const DWORD cookie = static_cast<DWORD>(param2);
    // Starts at 1 because the first file was opened without a switch and has no cookie to match.
    for (size_t i = 1; i < m_Files.size(); ++i) {
        if (m_Files[i].cookie != cookie)
            continue;
        m_Files[i].bTaken = true;
        if (code == EC_KAWRITER_FILE_FINISHED) {
            // The switch with this cookie finished the file before its own.
            OutputFile &done = m_Files[i - 1];
            // So the cookie of the third file closes the second; the last file has no later switch
            // to report it and is marked by Finish.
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

// The run

void CRecordingRun::ShowProgress(bool bFinal) {
    DWORD now = GetTickCount();
    // Unsigned subtraction gives the right interval even when the tick count wraps past 0.
    if (!bFinal && m_dwProgressShown != 0 && now - m_dwProgressShown < kProgressEveryMs)
        return;
    // 0 is reserved for no open progress line, so a tick count of exactly 0 is stored as 1.
    m_dwProgressShown = now != 0 ? now : 1;
    std::wstring line = L"\rrecording " + Seconds(m_rtRecorded);
    const REFERENCE_TIME length = m_Source.Length();
    if (length > 0) {
        // Capping the position at the length keeps the figure from passing 100 %. 30 s of 120 s
        // gives 30 * 100 / 120 = 25 %.
        const REFERENCE_TIME position = m_rtRecorded > length ? length : m_rtRecorded;
        line += L" of " + Seconds(length) +
                CConsoleText::Format(L" (%3d%%)", static_cast<int>(position * 100 / length));
    }
    CConsoleText::Err(line + L" into '" + CurrentFile().name + L"'  " + QueueText(false));
}

std::wstring CRecordingRun::QueueText(bool bSummary) {
    if (m_pBehind == nullptr)
        return std::wstring();
    LONGLONG queued = 0, highWater = 0, droppedMs = 0;
    DWORD highWaterMs = 0, drops = 0;
    if (FAILED(
            m_pBehind->GetWriteBehindStats(&queued, &highWater, &highWaterMs, &drops, &droppedMs)))
        return std::wstring();
    if (!bSummary) {
        std::wstring text = CConsoleText::Format(L"queue max %.1f s", highWaterMs / 1000.0);
        if (droppedMs != 0)
            text += CConsoleText::Format(L", %.1f s dropped", droppedMs / 1000.0);
        return text + L"  ";
    }
    std::wstring text = CConsoleText::Format(
        L"  queue     %.1f s (%ls when full), most held %.1f s (%lld bytes)",
        m_Options.Live().BufferMs() / 1000.0,
        m_Options.Live().Overflow() == KAWRITER_OVERFLOW_DROP ? L"drop" : L"block",
        highWaterMs / 1000.0, highWater);
    if (drops != 0)
        text += CConsoleText::Format(L", dropped %.1f s in %lu pieces (silence in the file)",
                                     droppedMs / 1000.0, static_cast<unsigned long>(drops));
    return text + L"\n";
}

// Polls until the recording ends. True means there is a file to finish and judge: the stream's
// end, the source's goal reached, an accepted Ctrl+C or low disk space; false means a failure
// whose message is already printed.
bool CRecordingRun::Record() {
    HRESULT hr = m_pControl->Run();
    if (FAILED(hr))
        return Fail(L"cannot run the graph: " + CErrorText::Describe(hr));
    const DWORD pollMs = m_pSwitch ? kSplitPollMs : kPollMs;
    const DWORD start = GetTickCount();
    DWORD lastMove = start;
    // -1 is no real position, so the first look counts as a move and starts the stall clock.
    REFERENCE_TIME lastPosition = -1;
    if (m_Source.ProgressAfterMs() == 0)
        ShowProgress(true);
    for (;;) {
        long code = 0;
        LONG_PTR param1 = 0;
        LONG_PTR param2 = 0;
        const DWORD asked = GetTickCount();
        // The wait for an event is also the loop's clock: E_ABORT after pollMs means nothing
        // arrived, and the checks below run anyway.
        hr = m_pEvent->GetEvent(&code, &param1, &param2, pollMs);
        if (hr == S_OK) {
            // The cases below read the parameters as plain numbers, which outlast this call; the
            // string that comes with EC_ERRORABORTEX does not and must not be read after it.
            m_pEvent->FreeEventParams(code, param1, param2);
            switch (code) {
            case EC_COMPLETE:
                m_Source.OnComplete();
                m_rtRecorded = m_Source.Recorded(m_pSeeking);
                return true;
            case EC_ERRORABORT:
            case EC_ERRORABORTEX:
            case EC_STREAM_ERROR_STOPPED:
                return Fail(L"the recording failed: " +
                            CErrorText::Describe(static_cast<HRESULT>(param1)));
            case EC_USERABORT:
                return Fail(L"the recording was aborted");
            case EC_KAWRITER_DISK_LOW:
                // Low space is a planned end, so this returns true and the file is kept; Run then
                // turns m_bDiskLow into a failure status.
                m_bDiskLow = true;
                m_ullFreeKiB = static_cast<ULONGLONG>(static_cast<ULONG_PTR>(param1));
                m_hrDiskLowFinish = static_cast<HRESULT>(param2);
                m_rtRecorded = m_Source.Recorded(m_pSeeking);
                return true;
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
        m_rtRecorded = m_Source.Recorded(m_pSeeking);
        if (CConsoleBreak::Requested()) {
            if (!m_Source.EndsAtBreak())
                return Fail(L"interrupted; the output holds what was recorded so far");
            m_bInterrupted = true;
            return true;
        }
        LONGLONG cbData = 0;
        // The warning concerns the classic WAV layout alone, and once it is out the byte count is
        // no longer asked for here.
        if (m_Options.OutputFormat() == CRecorderOptions::FormatWav && !m_bWarned4GiB &&
            SUCCEEDED(m_pKaWriter->GetBytesWritten(&cbData)))
            WarnPast4GiB(cbData);
        if (m_Source.Reached(m_rtRecorded))
            return true;
        TakeMarkers();

        const DWORD now = GetTickCount();
        // Any change of position restarts the stall clock, a step back included. Only a source
        // that asks to be watched can fail here, after 15 s without a change.
        if (m_rtRecorded != lastPosition) {
            lastPosition = m_rtRecorded;
            lastMove = now;
        } else if (m_Source.WatchesStall() && now - lastMove > kStallMs) {
            return Fail(CConsoleText::Format(L"the recording stalled at %ls: nothing arrived "
                                             L"for %lu s",
                                             Seconds(m_rtRecorded).c_str(), kStallMs / 1000));
        }
        // A timed recording that has all its audio ends here: a switch now
        // would name a file that no sample reaches.
        if (m_pSwitch && !m_Source.AllIn(m_rtRecorded) && m_Schedule.TakeDue(m_rtRecorded))
            SwitchFile();
        if (now - start >= m_Source.ProgressAfterMs())
            ShowProgress(false);
    }
}

void CRecordingRun::Finish() {
    // The figures below rely on the graph being stopped: while it runs, another buffer could still
    // change the position and the byte count.
    m_pControl->Stop();
    // Switches taken just before the stop still report their finished files.
    long code = 0;
    LONG_PTR param1 = 0;
    LONG_PTR param2 = 0;
    while (m_pEvent->GetEvent(&code, &param1, &param2, 0) == S_OK) {
        m_pEvent->FreeEventParams(code, param1, param2);
        OnEvent(code, param1, param2);
    }
    // A switch that no sample took made no file; Finalize drops it.
    while (m_Files.size() > 1 && !m_Files.back().bTaken)
        m_Files.pop_back();
    // The source may deliver another buffer between the loop's last look and
    // the stop: the figures are taken once it has stopped, so the summary
    // tells what the files hold. The byte count is read before Finalize,
    // which resets it.
    m_rtRecorded = m_Source.Recorded(m_pSeeking);
    // The free-space guard finished the file already and its count with it:
    // the summary then shows the file's size alone.
    if (m_bDiskLow || FAILED(m_pKaWriter->GetBytesWritten(&m_llLastFileBytes)))
        m_llLastFileBytes = -1;
    if (m_Options.OutputFormat() == CRecorderOptions::FormatWav && m_llLastFileBytes > 0)
        WarnPast4GiB(m_llLastFileBytes);
    if (m_dwProgressShown != 0) {
        ShowProgress(true);
        CConsoleText::Err(L"\n");
        m_dwProgressShown = 0;
    }
    HRESULT hr = m_pKaWriter->Finalize();
    if (FAILED(hr))
        Fail(L"finishing the output failed: " + CErrorText::Describe(hr));
    else if (hr == KAWRITER_S_ID3V2_KEPT)
        CConsoleText::Err(L"norvrecord: note: the comments outgrew the ID3v2 tag's room; the tag "
                          L"written at the start was kept\n");
    else if (hr == KAWRITER_S_COMMENTS_KEPT)
        CConsoleText::Err(L"norvrecord: note: the comments outgrew the room of the file's comment "
                          L"block; the comments written at the start were kept\n");
    // The last file's end is reported by Finalize rather than by an event of a later switch. After
    // a low-disk stop the result from that event counts instead, since the file was finished then.
    m_Files.back().bFinished = true;
    m_Files.back().hrFinish = m_bDiskLow ? m_hrDiskLowFinish : hr;
}

void CRecordingRun::WarnPast4GiB(LONGLONG cbData) {
    // A RIFF size counts what follows its first 8 bytes, hence the - 8. With a 44-byte header the
    // warning comes once cbData is above 4294967295 - 36 = 4294967259.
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

// A file that was there before the run is never deleted. With bWritten false, after a failed run,
// only empty files go and partial audio stays; with bWritten true nothing was delivered, so new
// files go whatever their size.
void CRecordingRun::DiscardOutputs(bool bWritten) {
    for (const OutputFile &file : m_Files) {
        LONGLONG size = 0;
        if (!file.bExisted && !file.bOpenFailed &&
            (bWritten || (FileSize(file.full, &size) && size == 0)))
            DeleteFileW(file.full.c_str());
    }
    CRuntimeFailureGuard::SetNewOutput(nullptr);
}

// The summary

std::wstring CRecordingRun::CompressionRatio() const {
    // An encoding output: how its files compare with the PCM they hold.
    const ULONGLONG pcmBytes = static_cast<ULONGLONG>(
        static_cast<double>(m_rtRecorded) * m_wfxInput.nAvgBytesPerSec / kUnitsPerSecond + 0.5);
    // The ratio needs an encoding format, PCM input and a length above 0, which also guards the
    // division. 10 s at 176400 bytes per second are 1764000 PCM bytes; files of 1058400 bytes give
    // 0.600.
    if ((m_Options.OutputFormatRow().dwSupports & KAFORMAT_ENCODER_SETTINGS) == 0 ||
        (m_wfxInput.wFormatTag != WAVE_FORMAT_PCM &&
         m_wfxInput.wFormatTag != WAVE_FORMAT_EXTENSIBLE) ||
        pcmBytes == 0)
        return std::wstring();
    LONGLONG fileBytes = 0;
    // The sizes are added up because m_rtRecorded spans the whole series.
    for (const OutputFile &file : m_Files) {
        LONGLONG size = 0;
        if (!file.bOpenFailed && FileSize(file.full, &size))
            fileBytes += size;
    }
    return CConsoleText::Format(L"  ratio     %.3f (file bytes / PCM bytes: %lld / %llu)\n",
                                static_cast<double>(fileBytes) / static_cast<double>(pcmBytes),
                                fileBytes, pcmBytes);
}

void CRecordingRun::Report() {
    const OutputFile &last = m_Files.back();
    std::wstring report = m_Source.Headline(m_rtRecorded) + L" into '" +
                          (m_Files.size() > 1 ? m_Options.Live().Name().Text() : last.name) + L"'" +
                          (m_bInterrupted ? L", ended by Ctrl+C" : L"") + L"\n";
    report += L"  format    " + std::wstring(FormatDescription(m_Options)) + L"\n";
    report += L"  input     " + CInputFormatText::Describe(m_pWriterPin) + L"\n";
    report += m_Source.Describe(m_pWriterPin);
    report += L"  writer    " + CWriterFactory::Origin() + L"\n";
    report += QueueText(true);
    if (m_Files.size() == 1) {
        // Finish stores -1 when there is no usable byte count, and the line is then left out.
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
            if (file.bFinished && FAILED(file.hrFinish))
                state += L", finish failed: " + CErrorText::Describe(file.hrFinish);
            report += L"    " + file.name + L"  " + state + L"\n";
        }
    }
    report += CompressionRatio();
    // What the (last) file carries, as the writer reports it after the finish.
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
    // Depends on what the writer reports as written, not on the options given.
    if (written.Parts() & KAWRITER_WROTE_BEXT)
        report += L"  bext      originator '" + m_Options.Broadcast().Originator() +
                  L"', reference '" + m_Options.Broadcast().OriginatorReference() + L"'\n";
    if (!m_Added.empty()) {
        // The report covers the last file; in a series each marker went to
        // the file it falls in.
        const wchar_t *pszWhere = m_Files.size() > 1 ? L", as cue points of the files they fall in"
                                  : (written.Parts() & KAWRITER_WROTE_CUE)
                                      ? L", as cue points"
                                      : L", none written (no cue chunk)";
        report += CConsoleText::Format(L"  markers   %u%ls\n",
                                       static_cast<unsigned>(m_Added.size()), pszWhere);
        // A time of 0 or later belongs to a marker from AddMarkerAt, which is described within the
        // whole recording; a typed one is described within its file.
        for (const AddedMarker &marker : m_Added) {
            std::wstring where =
                marker.rt >= 0 ? CConsoleText::Format(L"%ls, frame %llu of the recording",
                                                      Seconds(marker.rt).c_str(), marker.ullFrame)
                               : CConsoleText::Format(L"frame %llu of '%ls'", marker.ullFrame,
                                                      marker.file.c_str());
            report += L"    " + where +
                      (marker.label.empty() ? L"" : L"  '" + marker.label + L"'") + L"\n";
        }
    }
    if (written.Parts() & KAWRITER_WROTE_RF64)
        report += L"  layout    RF64 (the file passed 4 GiB)\n";
    CConsoleText::Out(report);
    for (const std::wstring &warning : written.Warnings(m_Options))
        CConsoleText::Err(L"norvrecord: warning: " + warning + L"\n");
}
