// CLiveSession: one recording from an audio capture device into the
// writer, ended by Ctrl+C or a duration, optionally split into a series.
#pragma once

#include <windows.h>
#include <dshow.h>

#include <string>
#include <vector>

#include "CCaptureDevices.h"
#include "CRecorderOptions.h"
#include "CSplitSchedule.h"
#include "NorvAudioWriter.h"

class CWaveInSource;

// Builds capture source > writer. The source is the system's capture
// filter of the chosen device when it has an output pin, otherwise the
// recorder's own waveIn source (CWaveInSource) on the same device. The run
// shows the recorded time and the current file; --split moves on to the
// next file of the name template through the writer's file switch, with
// the graph running. Every end (duration, Ctrl+C, end of stream) stops the
// graph and finishes the file the same way; Run answers the exit code, 1
// also when a file of a series could not be opened or finished.
class CLiveSession {
public:
    explicit CLiveSession(const CRecorderOptions &options);
    ~CLiveSession();
    CLiveSession(const CLiveSession &) = delete;
    CLiveSession &operator=(const CLiveSession &) = delete;

    int Run();
    // --list-devices: prints the devices; answers the exit code.
    static int ListDevices();

private:
    struct OutputFile {
        std::wstring name; // as expanded from the template
        std::wstring full;
        DWORD cookie = 0;        // the switch that began it; 0 for the first
        HRESULT hrFinish = S_OK; // as the writer reported it
        bool bFinished = false;
        bool bOpenFailed = false;
        bool bTaken = false; // a sample took its switch (the first file: always)
    };

    bool BuildGraph();
    bool AddSource();
    bool ConnectSource(IPin *pOut);
    bool NameFirstFile();
    bool Record();
    void SwitchFile();
    void OnEvent(long code, LONG_PTR param1, LONG_PTR param2);
    void Finish();
    void Report();
    bool Fail(const std::wstring &message);

    REFERENCE_TIME Recorded() const;
    std::wstring NextName(unsigned counter) const;
    void ShowProgress(bool bFinal);
    // The file being written: the last one whose switch a sample took.
    const OutputFile &CurrentFile() const;
    std::wstring DescribeFormat() const;

    // True when the folder of a full file name exists.
    static bool DirectoryExists(const std::wstring &full);

    const CRecorderOptions &m_Options;
    const CLiveOptions &m_Live;
    CCaptureDevices m_Devices;
    std::wstring m_DeviceName;
    std::wstring m_SourceNote; // which source records, for the report

    IGraphBuilder *m_pGraph = nullptr;
    IMediaControl *m_pControl = nullptr;
    IMediaEvent *m_pEvent = nullptr;
    IBaseFilter *m_pWriter = nullptr;
    IKaAudioWriter *m_pKaWriter = nullptr;
    IKaAudioWriterFileSwitch *m_pSwitch = nullptr;
    IMediaSeeking *m_pSeeking = nullptr;
    IPin *m_pWriterPin = nullptr;
    IBaseFilter *m_pSource = nullptr;
    CWaveInSource *m_pOwnSource = nullptr; // the same object as m_pSource when ours

    WAVEFORMATEX m_Format = {};
    CSplitSchedule m_Schedule;
    std::vector<OutputFile> m_Files;
    bool m_bInterrupted = false;
    bool m_bRunning = false;
    LONGLONG m_llLastFileBytes = -1;
    REFERENCE_TIME m_rtRecorded = 0;
    DWORD m_dwProgressShown = 0;
    DWORD m_dwMetadataFlags = 0; // KAWRITER_META_* the writer took
};
