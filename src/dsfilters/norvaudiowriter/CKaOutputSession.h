// CKaOutputSession: the output of the writer filter from the first sample to
// the finish: the file being written, the switch to the next one, the
// current format object, the counters and the first-sample alignment.
#pragma once

#include "NorvAudioWriter.h"
#include "common/fileio/CDSFSimpleBuffer.h"
#include "common/fileio/CDiskSpaceGuard.h"
#include "dsbase/CCritSec.h"
#include "dsfilters/norvaudiowriter/CKaWriteBehind.h"
#include "dsfilters/norvaudiowriter/formats/CKaFormatRegistry.h"
#include "dsfilters/norvaudiowriter/formats/CMp3Trailer.h"
#include "dsfilters/norvaudiowriter/formats/CRiffFileNotes.h"
#include "dsfilters/norvaudiowriter/meta/CMetadataOptions.h"
#include "dsfilters/norvaudiowriter/wma/CWmaFileWriter.h"

#include <mmreg.h>
#include <strmif.h>

#include <memory>
#include <string>
#include <vector>

class CBaseByteSink;
class CBaseCommonAudioComments;
class CBaseOutputFormat;
class CKaSinkOpener;
class CRendererPosPassThru;

// Everything about the output file lives here; the filter is a facade that
// validates arguments and forwards. The streaming side (the pin) makes one
// call per sample, Receive, and one per stream event; the control side (the
// application's calls through the filter) reads what the streaming side
// publishes and never waits for the disk, except Stop's rest and Finalize,
// which wait for a write in flight so no sample lands in a closing file.
//
// Locks, always taken in this order and never the other way round:
//   1. m_csStream, the stream lock (the former receive lock): the pin's
//      Receive, EndOfStream and EndFlush, and so every open, header
//      refresh, sample write, switch and WMA encode; also Stop's rest,
//      Finalize and the destructor's finish. All disk I/O of an output runs
//      under this lock and no other lock of the writer;
//   2. the filter lock (CKaAudioWriter::m_csFilter, the lock of CBaseFilter
//      and of the pin's base class: state, connection, flushing). The pin
//      takes it inside lock 1 for its checks, without I/O; a control call
//      that holds it never takes lock 1;
//   3. m_csState, the state lock: the name in force, the pending/open flag,
//      the switch request, the chosen format, the options, the trailer, the
//      connection format and the report; held for copies and flag changes
//      only, never during I/O, so every control call answers at once;
//   4. a sink's own lock (the file sink, the WMA sink), taken by the I/O
//      under lock 1, and by SetAllSettings' hand-over under lock 3;
//   5. the comments store's lock;
//   6. the position pass-through's lock (innermost: it records times only).
// SetOutputFormat changes the format under locks 2 and 3. Every lock is a
// re-entrant CCritSec taken with CAutoLock.
class CKaOutputSession {
public:
    // Where the session's graph events go (the filter's NotifyEvent).
    class Events {
    public:
        virtual void SessionEvent(long code, LONG_PTR param1, LONG_PTR param2) = 0;
        // The graph's stream time now; false without a clock (or not running).
        // Called on the streaming side when an output opens, for its origin.
        virtual bool StreamTimeNow(REFERENCE_TIME * /*prtNow*/) { return false; }

    protected:
        ~Events() = default;
    };

    // One sample as the pin found it: the bytes, and the times if it has them.
    struct Sample {
        const BYTE *pData;
        ULONG cbData;
        bool bTimed;
        REFERENCE_TIME tStart;
        REFERENCE_TIME tStop;
    };

    // pComments is the store the formats read; pWmaComments the same store
    // as the WMA sink reads it. pOpener gives the byte sink of each output
    // and tries the names the application sets. None is owned; all outlive
    // the session.
    CKaOutputSession(Events *pEvents, CBaseCommonAudioComments *pComments,
                     IDSFCommonAudioComments *pWmaComments, CKaSinkOpener *pOpener);
    // Finishes an open output.
    ~CKaOutputSession();

    // The stream position the samples' times are recorded in (not owned).
    void SetPosition(CRendererPosPassThru *pPosition) { m_pPosition = pPosition; }

    // --- Streaming side: the pin -------------------------------------------
    // Lock 1, which the pin holds around its own checks and the call below,
    // so a flush or a Stop never falls between them.
    CCritSec *StreamLock() { return &m_csStream; }
    // A sample's bytes: lines up the first one, takes a pending switch,
    // opens the output, writes silence and bytes. The answer is Receive's.
    HRESULT Receive(const Sample &sample);
    void EndOfStream();
    void FlushEnded();
    // Connection (the filter lock held): may the pin be connected with this
    // block now; the block the outputs are begun with; no connection.
    HRESULT CheckConnection(const BYTE *pFormat, ULONG cbFormat);
    HRESULT ConnectionMade(const BYTE *pFormat, ULONG cbFormat);
    void ConnectionBroken();

    // --- Control side --------------------------------------------------------
    // The graph stopped: the open output is made complete as it is (waits for
    // a write in flight).
    void Rest();
    // Finishes the output (waits for a write in flight). bInRun: the graph is
    // paused or running, so the samples of this run are not written.
    HRESULT Finalize(bool bInRun);
    // Pause or Run from stopped: a new run may open an output again.
    void NewRun();
    HRESULT SetFileName(LPCOLESTR pszFileName);
    // The name in force as it was given, in CoTaskMemAlloc memory.
    HRESULT CopyFileName(LPOLESTR *ppszFileName);
    HRESULT SwitchToFile(LPCOLESTR pszFileName, DWORD *pdwCookie);
    HRESULT SetOutputFormat(REFGUID format);
    GUID OutputFormat();
    // The encoder settings changed (see CBaseOutputFormat::AcceptSettings).
    HRESULT AcceptSettings(const WAVEFORMATEX &format, LONG bitRate, LONG vbrMode, DWORD value4);
    // The file size of an encoder's output, else the sample bytes taken.
    LONGLONG BytesWritten() const;
    void SetMetadataOptions(const CMetadataOptions &options);
    CMetadataOptions MetadataOptions();
    DWORD WrittenParts();
    DWORD InfoFields();
    // Write-behind from the next output opened, and what the queue of the
    // open output (or of the last one) shows.
    void SetWriteBehind(const CKaWriteBehind::Options &options);
    CKaWriteBehind::Options WriteBehind();
    CKaWriteBehind::Stats WriteBehindStats() const;
    // IKaMp3Tags' trailer.
    void SetTrailer(const BYTE *pTag, ULONG cbTag);
    bool GetTrailer(BYTE *pTag, ULONG cbTag);
    // IKaAudioWriterMarkers. Markers are kept in frames of the series (the
    // files written one after another since the session began), so a marker
    // goes to whichever file its frame falls in.
    HRESULT AddMarker(LPCWSTR pszLabel, ULONGLONG *pullFrame);
    HRESULT AddMarkerAt(LONGLONG rtStream, LPCWSTR pszLabel);
    void SetMinFreeSpace(ULONGLONG cbMinFree);
    ULONGLONG MinFreeSpace();
    HRESULT SetTimeReference(WORD wYear, WORD wMonth, WORD wDay, ULONGLONG ullSamples);

    // A name made absolute against the current folder.
    static HRESULT FullPath(LPCOLESTR pszFileName, std::wstring *pPath);

private:
    CKaOutputSession(const CKaOutputSession &) = delete;
    CKaOutputSession &operator=(const CKaOutputSession &) = delete;

    // What an output's open or a switch found out, for the graph's events;
    // sent once the state lock is free.
    struct SwitchEvents {
        long codes[2];
        LONG_PTR results[2];
        DWORD dwCookie;
        int count;
    };

    // Streaming side (lock 1 held).
    HRESULT AlignFirstSample(const WAVEFORMAT &format, const Sample &sample, const BYTE *&pData,
                             ULONG &cbData, ULONG &cbSilence);
    static LONG SampleMilliseconds(const WAVEFORMAT &format, const Sample &sample);
    HRESULT WriteSilence(ULONG cbSilence, WORD nBlockAlign);
    HRESULT WriteBytes(const void *pData, ULONG cb);
    void TakeSwitch(SwitchEvents *pEvents, bool *pbDrop);
    bool DropsAfterFinish(LONG msSample);
    // Opens the sink and begins the current format; *pbWriteFailed tells a
    // failed write of the leading bytes.
    HRESULT OpenOutput(bool *pbWriteFailed);
    HRESULT OpenOutputIfPending();
    // Finishes the current format and closes the sinks; the first failure.
    // bSwitch: a switch follows, so a marker at the very end of this file
    // belongs to the next one.
    HRESULT FinishOutput(bool bSwitch = false);
    // The markers of the file being finished into m_Notes (lock 1 held).
    void TakeMarkers(bool bSwitch, ULONGLONG ullFrames);
    // The bext origin of the output about to begin into m_Notes.
    void NoteOrigin();
    // The free-space guard after a write: finishes the file below the
    // threshold. S_OK, or the finish's failure.
    void CheckDiskSpace(ULONGLONG cbMinFree); // the threshold read at the sample
    void NotifyWriteFailure(HRESULT hr);
    // Publishes the byte counts after a write, a begin or a finish.
    void PublishCounts();
    // Forgets a switch no sample has taken (state lock held).
    void CancelSwitch();
    // Makes the format object of a row (state lock held).
    std::unique_ptr<CBaseOutputFormat> MakeFormat(const CKaFormatRow &row);

    Events *const m_pEvents;
    CBaseCommonAudioComments *const m_pComments;
    CKaSinkOpener *const m_pOpener;
    CRendererPosPassThru *m_pPosition = nullptr;

    CCritSec m_csStream;
    CCritSec m_csState;

    // --- Lock 1 (the streaming side's own) ---
    CBaseByteSink *m_pSink = nullptr; // the open output's, while one is open
    CWmaFileWriter m_WmaSink;
    // The options and trailer the formats read while they begin and finish:
    // copied from the application's under lock 3 first.
    CMetadataOptions m_BeginOptions;
    CMp3Trailer m_WorkTrailer;
    std::vector<BYTE> m_BeginFormat; // the connection's block, as an output begins
    bool m_bFirstSample = true;      // alignment still to be applied
    bool m_bWriteFailureReported = false;
    CDSFSimpleBuffer m_Scratch; // zeros for silence
    // What the RIFF chunk writers read: the origin and the markers of the file.
    CRiffFileNotes m_Notes;
    // The stream time of the next output's first frame less the graph's
    // stream time when it arrived (0 without a clock), for its origin.
    REFERENCE_TIME m_rtFirstFrameFromNow = 0;
    CDiskSpaceGuard m_DiskGuard;
    // With write-behind on, the open output's writer thread: started after
    // the format began, stopped (drained) before it finishes. The format then
    // writes its file through it, and only its thread calls the format's
    // Write and Rest in between.
    CKaWriteBehind m_WriteBehind;

    // --- Lock 3 ---
    std::wstring m_FileName; // as the application gave it (GetCurFile)
    std::wstring m_FilePath; // m_FileName made absolute when it was set
    std::wstring m_OpenPath; // m_FilePath of the open output; empty while pending
    GUID m_FormatId;
    DWORD m_dwSettingsValue4 = 0; // the settings' value 4 last taken, for a new format object
    // The chosen format (the open output's while one is open), and the one
    // of the output opened last, which the report tells of, while it is not
    // the chosen one.
    std::unique_ptr<CBaseOutputFormat> m_pFormat;
    std::unique_ptr<CBaseOutputFormat> m_pLastFormat;
    CBaseOutputFormat *m_pReportFormat = nullptr;
    CMetadataOptions m_Options;
    CKaWriteBehind::Options m_WriteBehindOptions;
    CMp3Trailer m_Trailer;
    std::vector<BYTE> m_ConnectionFormat; // empty while unconnected
    WAVEFORMAT m_Wave = {};               // its leading fields, for the sample path
    bool m_bOpenPending = true;
    // The switch asked for and not yet taken (cookie 0: none), and the last
    // cookie given out.
    std::wstring m_SwitchName;
    std::wstring m_SwitchPath;
    DWORD m_dwSwitchCookie = 0;
    DWORD m_dwLastCookie = 0;
    // A switch could not open its file: samples go nowhere until the next
    // switch, SetFileName or Finalize.
    bool m_bSwitchOpenFailed = false;
    // Finalize ran while the filter was paused or running: the samples of the
    // same run are taken and not written until SetFileName, a switch, or the
    // next run. The event that says so went out in this run.
    bool m_bFinishedInRun = false;
    bool m_bNotWritingReported = false;
    // Markers in frames of the series; the series frame of the open (or
    // next) file's first frame; the one at the start of the current run.
    struct SeriesMarker {
        ULONGLONG ullFrame;
        std::wstring label;
    };
    std::vector<SeriesMarker> m_Markers;
    ULONGLONG m_ullFileStartFrame = 0;
    ULONGLONG m_ullRunStartFrame = 0;
    // The application's own origin: set and waiting for the next output, or
    // in force since the series frame m_ullOwnOriginFrame.
    bool m_bOwnOriginPending = false;
    bool m_bOwnOrigin = false;
    WORD m_wOwnYear = 0, m_wOwnMonth = 0, m_wOwnDay = 0;
    ULONGLONG m_ullOwnSamples = 0;
    ULONGLONG m_ullOwnOriginFrame = 0;
    // The free-space threshold (0: off), and whether it ended the last file:
    // samples are refused until SetFileName or a switch taken.
    ULONGLONG m_cbMinFree = 0;
    bool m_bDiskLow = false;

    // --- Published: written by the streaming side, read by anyone ---
    volatile LONGLONG m_llDataBytes = 0;
    volatile LONGLONG m_llFileBytes = -1; // an encoder's file size; -1 for the others
};
