// CDeviceRecordingSource: an audio capture device, recorded in real time
// until Ctrl+C, a duration or the end of its stream.
#pragma once

#include <windows.h>
#include <dshow.h>

#include <string>

#include "CCaptureDevices.h"
#include "CRecorderOptions.h"
#include "CRecordingSource.h"

class CWaveInSource;

// The source is the system's capture filter of the chosen device when it has
// an output pin, otherwise the recorder's own waveIn source (CWaveInSource)
// on the same device, which also cuts a timed recording at its exact length.
// Ctrl+C ends the recording as asked.
class CDeviceRecordingSource : public CRecordingSource {
public:
    explicit CDeviceRecordingSource(const CRecorderOptions &options);
    ~CDeviceRecordingSource() override;
    CDeviceRecordingSource(const CDeviceRecordingSource &) = delete;
    CDeviceRecordingSource &operator=(const CDeviceRecordingSource &) = delete;

    // --list-devices: prints the devices; answers the exit code.
    static int ListDevices();

    bool Prepare(std::wstring *pWhy) override;
    bool Connect(IGraphBuilder *pGraph, IKaAudioWriter *pKaWriter, IPin *pWriterPin,
                 IMediaSeeking *pSeeking, int *pExitCode, std::wstring *pWhy) override;
    REFERENCE_TIME Recorded(IMediaSeeking *pSeeking) const override;
    bool Reached(REFERENCE_TIME recorded) const override;
    bool AllIn(REFERENCE_TIME recorded) const override;
    bool EndsAtBreak() const override { return true; }
    std::wstring Headline(REFERENCE_TIME recorded) const override;
    std::wstring Describe(IPin *pWriterPin) const override;

private:
    bool ConnectPin(IGraphBuilder *pGraph, IPin *pOut, IPin *pWriterPin, std::wstring *pWhy);
    std::wstring DescribeFormat() const;

    const CRecorderOptions &m_Options;
    const CLiveOptions &m_Live;
    CCaptureDevices m_Devices;
    std::wstring m_DeviceName;
    std::wstring m_SourceNote; // which source records, for the summary
    IBaseFilter *m_pSource = nullptr;
    CWaveInSource *m_pOwnSource = nullptr; // the same object as m_pSource when ours
    WAVEFORMATEX m_Format = {};
    // The last position read, kept for a graph that stops answering it.
    mutable REFERENCE_TIME m_rtLast = 0;
};
