// CRecordingRun: one recording from a source into the writer, from the
// graph to the summary and the exit status.
#pragma once

#include <windows.h>
#include <dshow.h>

#include <string>
#include <vector>

#include "CMarkerFile.h"
#include "CRecorderOptions.h"
#include "CRecordingSource.h"
#include "CSplitSchedule.h"
#include "NorvAudioWriter.h"

// Builds the graph (the writer added explicitly, the source's part added by
// the source), names the output, runs the graph while showing progress until
// the stream ends, the source's time is reached or Ctrl+C, stops it, finishes
// the file and prints the summary with what the writer reports it wrote.
// With --split the run moves on to the next file of the name template
// through the writer's file switch, with the graph running. Every failure is
// printed in words naming what failed; Run answers the process exit status
// (CExitCode), 1 also when the finish or a file of a series failed.
class CRecordingRun {
public:
    CRecordingRun(const CRecorderOptions &options, CRecordingSource &source);
    ~CRecordingRun();
    CRecordingRun(const CRecordingRun &) = delete;
    CRecordingRun &operator=(const CRecordingRun &) = delete;

    int Run();

private:
    struct OutputFile {
        std::wstring name; // as given, or as expanded from the template
        std::wstring full;
        DWORD cookie = 0;        // the switch that began it; 0 for the first
        HRESULT hrFinish = S_OK; // as the writer reported it
        bool bExisted = false;   // a file of that name was there before the run
        bool bFinished = false;
        bool bOpenFailed = false;
        bool bTaken = false; // a sample took its switch (the first file: always)
    };

    // The first file's name: its folder exists, it is no folder itself and
    // the source accepts it.
    bool CheckOutput();
    bool BuildGraph();
    bool ConnectSource();
    bool NameFirstFile();
    // The markers interface when a marker or the free-space guard needs it,
    // the threshold, and a conversion's markers from its file.
    bool SetUpMarkers();
    // A live recording: the markers typed and the periodic ones that are due.
    void TakeMarkers();
    void AddMarker(const std::wstring &label);
    void AddMarkerAt(REFERENCE_TIME rt, const std::wstring &label);
    // The sample frame of a stream time at the input's rate.
    ULONGLONG FrameAt(REFERENCE_TIME rt) const;
    // Ends the progress line before other text.
    void EndProgressLine();
    bool Record();
    void SwitchFile();
    // The writer's events of a series: a file finished by a switch, a file
    // that could not be opened.
    void OnEvent(long code, LONG_PTR param1, LONG_PTR param2);
    void Finish();
    void Report();
    // The summary line of an encoding output: its file bytes over the PCM bytes.
    std::wstring CompressionRatio() const;
    // --format wav: a warning, once, when the file passes 4 GiB.
    void WarnPast4GiB(LONGLONG cbData);
    // Removes the files this run created that received nothing; with
    // bWritten, the one output this run created even with a header in it.
    void DiscardOutputs(bool bWritten);
    bool Fail(const std::wstring &message);
    // The words of a recording stopped by the free-space guard.
    void ReportDiskLow();

    std::wstring NextName(unsigned counter) const;
    void ShowProgress(bool bFinal);
    // The write-behind figures for the progress line and the summary; empty
    // on the direct path.
    std::wstring QueueText(bool bSummary);
    // The file being written: the last one whose switch a sample took.
    const OutputFile &CurrentFile() const;

    // True when the folder of a full file name exists.
    static bool DirectoryExists(const std::wstring &full);

    const CRecorderOptions &m_Options;
    CRecordingSource &m_Source;
    // A live recording's output is a name template; a conversion's is a name.
    const bool m_bTemplate;

    IGraphBuilder *m_pGraph = nullptr;
    IMediaControl *m_pControl = nullptr;
    IMediaEvent *m_pEvent = nullptr;
    IBaseFilter *m_pWriter = nullptr;
    IKaAudioWriter *m_pKaWriter = nullptr;
    IKaAudioWriterWriteBehind *m_pBehind = nullptr; // set while write-behind is on
    IKaAudioWriterFileSwitch *m_pSwitch = nullptr;
    IMediaSeeking *m_pSeeking = nullptr;
    IPin *m_pWriterPin = nullptr;
    IKaAudioWriterMarkers *m_pMarkers = nullptr;

    int m_ExitCode;               // what a failure before the recording answers
    DWORD m_dwMetadataFlags = 0;  // KAWRITER_META_* the writer took
    WAVEFORMATEX m_wfxInput = {}; // the connection's format fields (zero: none)
    ULONGLONG m_cbHeader = 0;     // a classic WAV header for that format
    CSplitSchedule m_Schedule;
    std::vector<OutputFile> m_Files;
    bool m_bInterrupted = false;
    bool m_bWarned4GiB = false;
    LONGLONG m_llLastFileBytes = -1;
    REFERENCE_TIME m_rtRecorded = 0;
    DWORD m_dwProgressShown = 0; // tick of the last progress line; 0 = none shown

    struct AddedMarker {
        std::wstring label;
        REFERENCE_TIME rt = -1; // AddMarkerAt's stream time; -1: at the write position
        ULONGLONG ullFrame = 0; // in the file named (write position) or the recording
        std::wstring file;      // the file it went to, when the writer said so
    };
    CMarkerFile m_MarkerFile;
    std::vector<AddedMarker> m_Added;
    bool m_bTakesKeys = false;           // markers from standard input
    REFERENCE_TIME m_rtNextPeriodic = 0; // the next --marker-every marker's time
    bool m_bDiskLow = false;             // EC_KAWRITER_DISK_LOW ended the recording
    ULONGLONG m_ullFreeKiB = 0;          // its free space
    HRESULT m_hrDiskLowFinish = S_OK;    // and the finish of the file it ended
};
