// CRecordingSession: one recording from an input file into the writer.
#pragma once

#include <windows.h>
#include <dshow.h>

#include <string>

#include "CRecorderOptions.h"
#include "NorvAudioWriter.h"

// Builds the graph (the writer added explicitly, the source by file name,
// intelligent connect from the source's output to the writer's pin), runs
// it to completion while showing progress, stops it, finishes the output
// and reports what was written. Every failure is printed in words naming
// what failed; Run answers the process exit code.
class CRecordingSession {
public:
    enum ExitCode { ExitOk = 0, ExitFailed = 1, ExitUsage = 2 };

    explicit CRecordingSession(const CRecorderOptions &options);
    ~CRecordingSession();
    CRecordingSession(const CRecordingSession &) = delete;
    CRecordingSession &operator=(const CRecordingSession &) = delete;

    int Run();

private:
    bool CheckPaths();
    bool BuildGraph();
    // Hands the comments to the writer, as UTF-16 where it takes them so.
    bool StoreComments();
    // Switches on the metadata the output format carries.
    bool ChooseMetadata();
    bool ConnectSource();
    // Source > the given parser > writer, all direct connections; on failure
    // the parser leaves the graph again.
    bool ConnectThrough(REFCLSID clsidParser, const wchar_t *pszName);
    // Remakes the writer's connection in WMA mode, so the Windows Media sink
    // is offered the chosen stream once.
    bool ConnectWma();
    static IPin *FirstPin(IBaseFilter *pFilter, PIN_DIRECTION wanted);
    bool NameOutput();
    bool Record();
    void Finish();
    // After the finish: false with the reason printed when the file is not
    // the recording asked for (nothing delivered, or shorter than its source
    // without --allow-short).
    bool CheckDelivered();
    // The source's own length against what the graph delivered; false when
    // it ended early by more than a frame or 1 %.
    bool CheckLength();
    // --format wav: a warning, once, when the file passes 4 GiB.
    void WarnPast4GiB(LONGLONG cbData);
    void Report();
    // Removes an output this run created when nothing was written into it.
    void DiscardEmptyOutput();
    // Removes the output this run created for a recording that delivered
    // nothing (the writer may have left a header or a tag).
    void DiscardUndeliveredOutput();
    bool Fail(const std::wstring &message);

    REFERENCE_TIME Position() const;
    void ShowProgress(REFERENCE_TIME position, bool bFinal);
    std::wstring DescribeInput() const;
    std::wstring DescribeChain() const;

    static BOOL WINAPI OnConsoleBreak(DWORD type);

    // Set by the console's break handler on its own thread, read by the
    // wait loop; a single aligned word needs no lock.
    static volatile LONG s_bInterrupted;

    const CRecorderOptions &m_Options;
    std::wstring m_InputFull;
    std::wstring m_OutputFull;
    bool m_bOutputExisted = false;
    bool m_bOutputNamed = false;

    IGraphBuilder *m_pGraph = nullptr;
    IMediaControl *m_pControl = nullptr;
    IMediaEvent *m_pEvent = nullptr;
    IBaseFilter *m_pWriter = nullptr;
    IBaseFilter *m_pSource = nullptr;
    IPin *m_pWriterPin = nullptr;
    IKaAudioWriter *m_pKaWriter = nullptr;
    IMediaSeeking *m_pSeeking = nullptr;

    int m_ExitCode = ExitFailed;  // what a failure before the recording answers
    DWORD m_dwMetadataFlags = 0;  // KAWRITER_META_* asked of the writer
    WAVEFORMATEX m_wfxInput = {}; // the connection's format fields (zero: none)
    ULONGLONG m_cbHeader = 0;     // a classic WAV header for that format
    bool m_bWarned4GiB = false;
    REFERENCE_TIME m_rtDuration = 0;
    LONGLONG m_llDataBytes = 0;
    DWORD m_dwProgressShown = 0; // tick of the last progress line; 0 = none shown
};
