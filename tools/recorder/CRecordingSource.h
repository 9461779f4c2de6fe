// CRecordingSource: where a recording's audio comes from, as the recording
// run sees it.
#pragma once

#include <windows.h>
#include <dshow.h>

#include <string>

#include "NorvAudioWriter.h"

// The run (CRecordingRun) owns the graph, the writer, the event loop, the
// progress, the finish, the summary, Ctrl+C and the exit status; a source
// adds its part of the graph and answers what differs between a file and a
// capture device: how the time recorded is measured, what ends the run
// besides the end of stream, what Ctrl+C means and what the summary says of
// the source. Each question answers false with *pWhy set when it failed.
class CRecordingSource {
public:
    // What the run makes of the delivered audio once the file is finished.
    enum Delivery { DeliveredWhole, DeliveredShort, DeliveredNothing };

    virtual ~CRecordingSource();

    // Checks made before the graph exists (the input is there, the device list).
    virtual bool Prepare(std::wstring *pWhy) = 0;
    // False when the output named would destroy the source (the input file itself).
    virtual bool AcceptOutput(const std::wstring &outputFull, std::wstring *pWhy) const;
    // The writer's format while the source is connected, for the output
    // format `format`; a source that answers another one sets `format` itself
    // in Connect.
    virtual const GUID &ConnectingFormat(const GUID &format) const;
    // Adds the source's filters to the graph and connects them to the writer's
    // pin; *pExitCode is the process exit status to end with when it fails.
    virtual bool Connect(IGraphBuilder *pGraph, IKaAudioWriter *pKaWriter, IPin *pWriterPin,
                         IMediaSeeking *pSeeking, int *pExitCode, std::wstring *pWhy) = 0;

    // The time recorded so far.
    virtual REFERENCE_TIME Recorded(IMediaSeeking *pSeeking) const = 0;
    // Once the run knows the stream ended on its own.
    virtual void OnComplete() {}
    // The source's own length, for the progress line; 0 when it has none.
    virtual REFERENCE_TIME Length() const { return 0; }
    // True when the run should end here although the stream goes on (a
    // duration the source cannot cut itself).
    virtual bool Reached(REFERENCE_TIME recorded) const;
    // True when the source's audio is all in, so no further file is begun.
    virtual bool AllIn(REFERENCE_TIME recorded) const;
    // True when Ctrl+C ends the recording as asked (a device); false when it
    // cuts a conversion short, which fails the run.
    virtual bool EndsAtBreak() const = 0;
    // True when a position that stops moving means a source that failed.
    virtual bool WatchesStall() const { return false; }
    // How long the run waits before the progress line appears.
    virtual DWORD ProgressAfterMs() const { return 0; }

    // After the finish: whether the file holds the source's whole audio;
    // *pText says how much arrived when it does not, or why nothing did.
    virtual Delivery Check(LONGLONG cbData, const WAVEFORMATEX &wfx, std::wstring *pText) const;
    // The summary's first words ("recorded 'in.wav'", "recorded 3.000 s from
    // the default device"); the run adds where to and how it ended.
    virtual std::wstring Headline(REFERENCE_TIME recorded) const = 0;
    // The summary's lines of the source (the graph, the time stamps, the length).
    virtual std::wstring Describe(IPin *pWriterPin) const = 0;
};
