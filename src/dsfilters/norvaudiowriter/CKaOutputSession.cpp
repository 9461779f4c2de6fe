// CKaOutputSession: the sample path with its first-sample alignment and
// silence, opening, switching and finishing the output, and what the
// control side reads of it.
#include "dsfilters/norvaudiowriter/CKaOutputSession.h"

#include "common/audio/CBaseCommonAudioComments.h"
#include "common/fileio/CBaseByteSink.h"
#include "dsbase/CRendererPosPassThru.h"
#include "dsfilters/norvaudiowriter/CKaSinkOpener.h"
#include "dsfilters/norvaudiowriter/formats/CBaseMilliClock.h"
#include "dsfilters/norvaudiowriter/formats/CBaseOutputFormat.h"
#include "dsfilters/norvaudiowriter/formats/CRiffBytes.h"

#include <evcode.h>
#include <vfwmsgs.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <new>

namespace {

constexpr double kUnitsPerSecond = 10000000.0; // REFERENCE_TIME is 100 ns

// The block of zeros that silence in front of a late first sample is cut from.
constexpr UINT32 kSilenceBlock = 65536;

constexpr LONGLONG kUnits = 10000000; // REFERENCE_TIME units in a second

// Formats whose bytes are whole sample frames, where a marker has a frame.
bool HasFrames(const WAVEFORMAT &format) {
    return format.nBlockAlign != 0 && format.nSamplesPerSec != 0 &&
           (format.wFormatTag == WAVE_FORMAT_PCM || format.wFormatTag == WAVE_FORMAT_IEEE_FLOAT ||
            format.wFormatTag == WAVE_FORMAT_EXTENSIBLE);
}

} // namespace

CKaOutputSession::CKaOutputSession(Events *pEvents, CBaseCommonAudioComments *pComments,
                                   IDSFCommonAudioComments *pWmaComments, CKaSinkOpener *pOpener)
    : m_pEvents(pEvents), m_pComments(pComments), m_pOpener(pOpener), m_WmaSink(pWmaComments),
      m_FormatId(WRITERFORMAT_WAV) {
    m_pFormat = MakeFormat(*CKaFormatRegistry::Find(WRITERFORMAT_WAV));
}

CKaOutputSession::~CKaOutputSession() {
    CAutoLock stream(&m_csStream);
    FinishOutput();
}

std::unique_ptr<CBaseOutputFormat> CKaOutputSession::MakeFormat(const CKaFormatRow &row) {
    CKaFormatContext context;
    context.pComments = m_pComments;
    context.pOptions = &m_BeginOptions;
    context.pTrailer = &m_WorkTrailer;
    context.pWmaSink = &m_WmaSink;
    context.dwSettingsValue4 = m_dwSettingsValue4;
    context.pNotes = &m_Notes;
    return row.pfnCreate(context);
}

// --- Streaming side ---------------------------------------------------------

HRESULT CKaOutputSession::Receive(const Sample &sample) {
    CAutoLock stream(&m_csStream);
    WAVEFORMAT format;
    bool bMayOpen, bSteady;
    ULONGLONG cbMinFree;
    {
        // One look at the state for the common case: an open output, no
        // switch asked for, nothing that stops the writing. Then the steps
        // below that would each find nothing to do are left out.
        CAutoLock state(&m_csState);
        format = m_Wave;
        bMayOpen = m_bOpenPending || m_dwSwitchCookie != 0;
        bSteady = !bMayOpen && !m_bSwitchOpenFailed && !m_bDiskLow && !m_bFinishedInRun;
        cbMinFree = m_cbMinFree;
    }
    // An untimed sample is written as it comes; the pass-through keeps the
    // last times it knew.
    if (sample.bTimed) {
        if (m_pPosition != nullptr)
            m_pPosition->RegisterMediaTime(sample.tStart, sample.tStop);
        // Pre-roll: it ends before time zero. It is taken (S_FALSE would tell
        // upstream to stop delivering) and not written.
        if (sample.tStop < 0)
            return S_OK;
    }

    const BYTE *pData = sample.pData;
    ULONG cbData = sample.cbData;
    ULONG cbSilence = 0;
    // Where the first frame of a file this sample opens lies in stream time:
    // the sample's start, or stream time zero once the alignment has put the
    // first sample there.
    REFERENCE_TIME rtFirstFrame = sample.tStart;
    if (m_bFirstSample && sample.bTimed && format.wFormatTag == WAVE_FORMAT_PCM)
        rtFirstFrame = 0;
    if (m_bFirstSample) {
        // An untimed first sample has nothing to line up: it starts the file.
        if (sample.bTimed) {
            const HRESULT hr = AlignFirstSample(format, sample, pData, cbData, cbSilence);
            if (FAILED(hr))
                return hr;
        }
        m_bFirstSample = false;
    }

    // A steady sample has nothing to do but be written.
    if (!bSteady || cbSilence != 0) {
        // A file switch falls here, between the previous sample and this one,
        // so every byte of this sample (and its silence) goes to the new file.
        bool bDrop = false;
        SwitchEvents events;
        TakeSwitch(&events, &bDrop);
        for (int i = 0; i < events.count; ++i)
            m_pEvents->SessionEvent(events.codes[i], events.results[i],
                                    static_cast<LONG_PTR>(events.dwCookie));
        if (bDrop)
            return S_OK;
        {
            // The free space ended the last file: nothing is written until the
            // application names another.
            CAutoLock state(&m_csState);
            if (m_bDiskLow)
                return HRESULT_FROM_WIN32(ERROR_DISK_FULL);
        }
        // Taken, not written, after a Finalize in this run: S_OK keeps a live
        // source delivering until the application names the next file.
        if (DropsAfterFinish(SampleMilliseconds(format, sample)))
            return S_OK;
        {
            // The origin of a file opened now: the graph's clock says how long ago
            // its first frame was due (a capture buffer arrives after it filled).
            REFERENCE_TIME rtNow = 0;
            m_rtFirstFrameFromNow = 0;
            if (bMayOpen && sample.bTimed && m_pEvents->StreamTimeNow(&rtNow))
                m_rtFirstFrameFromNow = rtFirstFrame - rtNow;
            const HRESULT hr = OpenOutputIfPending();
            if (FAILED(hr))
                return hr;
        }
        if (cbSilence != 0) {
            const HRESULT hr = WriteSilence(cbSilence, format.nBlockAlign);
            if (FAILED(hr))
                return hr;
        }
    }
    const HRESULT hr = WriteBytes(pData, cbData);
    if (SUCCEEDED(hr))
        CheckDiskSpace(cbMinFree);
    return hr;
}

void CKaOutputSession::CheckDiskSpace(ULONGLONG cbMinFree) {
    if (cbMinFree == 0)
        return;
    // The guard asks the volume at most once a second; in between this is
    // a clock reading and a comparison.
    m_DiskGuard.SetThreshold(cbMinFree);
    bool bBelow = false;
    if (FAILED(m_DiskGuard.Check(CBaseMilliClock::System().NowMs(), &bBelow)) || !bBelow)
        return;
    // The file ends cleanly while there is room for its sizes and chunks.
    const HRESULT hrFinish = FinishOutput();
    {
        CAutoLock state(&m_csState);
        m_bDiskLow = true;
    }
    const ULONGLONG kib = m_DiskGuard.LastFreeBytes() / 1024;
    m_pEvents->SessionEvent(EC_KAWRITER_DISK_LOW,
                            static_cast<LONG_PTR>(std::min<ULONGLONG>(kib, 0x7FFFFFFF)),
                            static_cast<LONG_PTR>(hrFinish));
}

void CKaOutputSession::EndOfStream() {
    CAutoLock stream(&m_csStream);
    if (m_pPosition != nullptr)
        m_pPosition->EOS();
}

void CKaOutputSession::FlushEnded() {
    CAutoLock stream(&m_csStream);
    if (m_pPosition != nullptr)
        m_pPosition->ResetMediaTime();
}

LONG CKaOutputSession::SampleMilliseconds(const WAVEFORMAT &format, const Sample &sample) {
    // The time stamps when they say it, else the bytes at the format's rate
    // (0 for a compressed stream that gives none).
    if (sample.bTimed && sample.tStop > sample.tStart)
        return static_cast<LONG>(
            std::min<REFERENCE_TIME>((sample.tStop - sample.tStart) / 10000, LONG_MAX));
    if (format.nAvgBytesPerSec != 0)
        return static_cast<LONG>(static_cast<ULONGLONG>(sample.cbData) * 1000 /
                                 format.nAvgBytesPerSec);
    return 0;
}

HRESULT CKaOutputSession::WriteSilence(ULONG cbSilence, WORD nBlockAlign) {
    // One fixed block of zeros, written as often as the gap needs, so the
    // memory used does not depend on how late the stream starts. Each piece
    // is whole frames, so a failure leaves the accepted data on a frame.
    const UINT32 cbPiece = kSilenceBlock - kSilenceBlock % nBlockAlign;
    if (m_Scratch.Capacity() < cbPiece) {
        const HRESULT hr = m_Scratch.Reserve(cbPiece);
        if (FAILED(hr))
            return hr;
        std::memset(m_Scratch.Data(), 0, cbPiece);
    }
    while (cbSilence != 0) {
        const ULONG cb = std::min<ULONG>(cbSilence, cbPiece);
        const HRESULT hr = WriteBytes(m_Scratch.Data(), cb);
        if (FAILED(hr))
            return hr;
        cbSilence -= cb;
    }
    return S_OK;
}

HRESULT CKaOutputSession::AlignFirstSample(const WAVEFORMAT &format, const Sample &sample,
                                           const BYTE *&pData, ULONG &cbData, ULONG &cbSilence) {
    // Only PCM is lined up, and a PCM connection always has a usable rate and
    // block size (the pin's CheckMediaType); compressed streams (VBR MP3 says
    // 0 here) are written as they come.
    if (format.wFormatTag != WAVE_FORMAT_PCM)
        return S_OK;
    if (format.nAvgBytesPerSec == 0 || format.nBlockAlign == 0)
        return E_INVALIDARG;
    if (sample.tStart == 0)
        return S_OK;
    if (sample.tStop - sample.tStart < 0)
        return E_INVALIDARG;

    // The offset in bytes, truncated to whole blocks. Offsets beyond a signed
    // 32-bit count (hours of audio) are taken for a broken time stamp.
    const double offset = std::fabs(static_cast<double>(sample.tStart)) *
                          static_cast<double>(format.nAvgBytesPerSec) / kUnitsPerSecond;
    if (!(offset < 2147483648.0))
        return E_INVALIDARG;
    ULONG n = static_cast<ULONG>(static_cast<LONG>(offset));
    n -= n % format.nBlockAlign;

    if (sample.tStart < 0) {
        if (n > cbData)
            return E_INVALIDARG;
        pData += n;
        cbData -= n;
        return S_OK;
    }
    // Late start: n bytes of digital silence go in front of the sample.
    cbSilence = n;
    return S_OK;
}

HRESULT CKaOutputSession::WriteBytes(const void *pData, ULONG cb) {
    if (m_WriteBehind.Running()) {
        // The writer thread writes and publishes the counts; a failure it met
        // comes back here, and at every later sample.
        const HRESULT hr = m_WriteBehind.Push(pData, cb);
        if (hr == S_FALSE) {
            // Refused by the drop policy: taken, and silence takes its place
            // in the file once there is room.
            m_pEvents->SessionEvent(EC_KAWRITER_DROPPED,
                                    static_cast<LONG_PTR>(m_WriteBehind.Milliseconds(cb)), 0);
            return S_OK;
        }
        if (FAILED(hr))
            NotifyWriteFailure(hr);
        return hr;
    }
    // The format is the open output's: SetOutputFormat refuses while one is
    // open, so it does not change under the writes.
    const HRESULT hr = m_pFormat->Write(static_cast<const BYTE *>(pData), cb);
    // Bytes of a failed write are not counted; the format puts the next
    // write, a rest or the finish back at the end of what it took.
    PublishCounts();
    if (FAILED(hr))
        NotifyWriteFailure(hr);
    return hr;
}

void CKaOutputSession::PublishCounts() {
    InterlockedExchange64(&m_llDataBytes, static_cast<LONGLONG>(m_pFormat->DataBytes()));
    // An encoder's output has no relation to the PCM bytes taken in: the
    // file size is what the application wants to see growing.
    InterlockedExchange64(&m_llFileBytes, m_pFormat->FileBytes());
}

void CKaOutputSession::NotifyWriteFailure(HRESULT hr) {
    // The upstream filter may ignore what Receive answers and go on
    // delivering; the event tells the application that the recording is
    // losing data. Once per output: the answers of Receive carry the rest.
    if (m_bWriteFailureReported)
        return;
    m_bWriteFailureReported = true;
    m_pEvents->SessionEvent(EC_ERRORABORT, hr, 0);
}

bool CKaOutputSession::DropsAfterFinish(LONG msSample) {
    bool bReport = false;
    {
        CAutoLock state(&m_csState);
        if (!m_bFinishedInRun)
            return false;
        bReport = !m_bNotWritingReported;
        m_bNotWritingReported = true;
    }
    if (bReport)
        m_pEvents->SessionEvent(EC_KAWRITER_NOT_WRITING, msSample, 0);
    return true;
}

// --- Opening, switching and finishing (lock 1 held) ---------------------------

HRESULT CKaOutputSession::OpenOutputIfPending() {
    bool bPending;
    {
        CAutoLock state(&m_csState);
        bPending = m_bOpenPending;
    }
    if (!bPending)
        return S_OK;
    bool bWriteFailed = false;
    const HRESULT hr = OpenOutput(&bWriteFailed);
    if (bWriteFailed)
        NotifyWriteFailure(hr);
    return hr;
}

HRESULT CKaOutputSession::OpenOutput(bool *pbWriteFailed) {
    *pbWriteFailed = false;
    CKaWriteBehind::Options wbOptions;
    WAVEFORMAT wave = {};
    {
        // The output counts as open from here, so the control side sees it
        // so while the open runs without this lock: SetOutputFormat refuses,
        // GetBytesWritten reads 0, SetFileName of this name needs no trial.
        CAutoLock state(&m_csState);
        if (!m_bOpenPending)
            return S_OK;
        if (m_FilePath.empty())
            return HRESULT_FROM_WIN32(ERROR_FILENAME_EXCED_RANGE);
        try {
            // Only the streaming side changes m_OpenPath, so it reads it
            // below without the state lock.
            m_OpenPath = m_FilePath;
            m_BeginFormat.assign(m_ConnectionFormat.begin(), m_ConnectionFormat.end());
        } catch (const std::bad_alloc &) {
            m_OpenPath.clear();
            return E_OUTOFMEMORY;
        }
        m_BeginOptions = m_Options;
        wbOptions = m_WriteBehindOptions;
        wave = m_Wave;
        m_bOpenPending = false;
        // IKaAudioWriterReport now tells of this output.
        m_pReportFormat = m_pFormat.get();
        m_pLastFormat.reset();
    }
    InterlockedExchange64(&m_llDataBytes, 0);
    NoteOrigin();

    CBaseByteSink *pFile = nullptr; // the file, from the opener
    CBaseByteSink *pSink = nullptr; // what the format writes through
    HRESULT hr = S_OK;
    // Write-behind needs a file of its own to write; an encoder's runtime
    // writes its file itself and keeps the direct path.
    const bool bBehind = wbOptions.Enabled() && m_pFormat->WritesThroughSink();
    if (m_pFormat->WritesThroughSink()) {
        hr = m_pOpener->OpenSink(m_OpenPath.c_str(), &pFile);
        if (FAILED(hr)) {
            pFile = nullptr;
        } else if (bBehind) {
            m_WriteBehind.UseFile(pFile);
            pSink = &m_WriteBehind;
        } else {
            pSink = pFile;
        }
    }
    if (SUCCEEDED(hr)) {
        const BYTE *pFormat = m_BeginFormat.empty() ? nullptr : m_BeginFormat.data();
        hr = m_pFormat->Begin(pFormat, static_cast<ULONG>(m_BeginFormat.size()), pSink,
                              m_OpenPath.c_str());
        if (FAILED(hr)) {
            // A format that wrote nothing failed for want of something else
            // (a format block, memory); one whose leading bytes did not go in
            // lost them to the file, as a sample write would.
            *pbWriteFailed = pFile != nullptr && pFile->LastSinkError() != NO_ERROR;
            if (pFile != nullptr)
                pFile->CloseOutput();
            pFile = nullptr;
            if (pFormat == nullptr && hr == E_POINTER)
                hr = VFW_E_NOT_CONNECTED;
        }
    }
    if (SUCCEEDED(hr) && bBehind) {
        hr = m_WriteBehind.Start(m_pFormat.get(), wbOptions, wave, [this]() { PublishCounts(); });
        if (FAILED(hr)) {
            m_pFormat->Finish();
            pFile->CloseOutput();
            pFile = nullptr;
        }
    }
    if (FAILED(hr)) {
        CAutoLock state(&m_csState);
        m_bOpenPending = true;
        m_OpenPath.clear();
        return hr;
    }
    // A path the guard cannot take leaves it without a volume to ask; the
    // writes go on regardless.
    m_DiskGuard.SetOutputPath(m_OpenPath.c_str());
    m_pSink = pFile;
    PublishCounts();
    return S_OK;
}

void CKaOutputSession::NoteOrigin() {
    m_Notes.bOrigin = false;
    m_Notes.markers.clear();
    bool bOwn;
    WORD wYear, wMonth, wDay;
    ULONGLONG ullSamples;
    {
        CAutoLock state(&m_csState);
        if (m_bOwnOriginPending) {
            m_bOwnOriginPending = false;
            m_bOwnOrigin = true;
            m_ullOwnOriginFrame = m_ullFileStartFrame;
        }
        bOwn = m_bOwnOrigin;
        wYear = m_wOwnYear;
        wMonth = m_wOwnMonth;
        wDay = m_wOwnDay;
        // A later file of the series starts that many frames later.
        ullSamples = m_ullOwnSamples + (m_ullFileStartFrame - m_ullOwnOriginFrame);
    }
    if (!m_BeginOptions.Has(KAWRITER_META_BEXT) || m_BeginFormat.size() < sizeof(WAVEFORMAT))
        return;
    const DWORD nSamplesPerSec = CRiffBytes::Get32(m_BeginFormat.data() + 4);
    if (nSamplesPerSec == 0)
        return;
    HRESULT hr;
    if (bOwn) {
        hr = CBextChunkBuilder::OriginFromTimeReference(wYear, wMonth, wDay, ullSamples,
                                                        nSamplesPerSec, &m_Notes.origin);
    } else {
        SYSTEMTIME now;
        GetLocalTime(&now);
        hr = CBextChunkBuilder::OriginFromClock(now, m_rtFirstFrameFromNow, nSamplesPerSec,
                                                &m_Notes.origin);
    }
    // Without an origin of its own the chunk takes the clock as it begins.
    m_Notes.bOrigin = SUCCEEDED(hr);
}

void CKaOutputSession::TakeMarkers(bool bSwitch, ULONGLONG ullFrames) {
    m_Notes.markers.clear();
    CAutoLock state(&m_csState);
    const ULONGLONG ullStart = m_ullFileStartFrame;
    const ULONGLONG ullEnd = ullStart + ullFrames;
    try {
        std::vector<SeriesMarker> later;
        for (const SeriesMarker &marker : m_Markers) {
            if (marker.ullFrame < ullStart)
                continue;
            // A marker at the very end belongs to the next file of a switch,
            // and to this one when nothing follows.
            if (marker.ullFrame < ullEnd || (!bSwitch && marker.ullFrame == ullEnd)) {
                CCueChunkBuilder::Marker mine;
                mine.ullFrame = marker.ullFrame - ullStart;
                mine.label = marker.label;
                m_Notes.markers.push_back(mine);
            } else if (bSwitch) {
                later.push_back(marker);
            }
        }
        // Markers beyond the end of a recording that ends here never came.
        m_Markers.swap(later);
    } catch (const std::bad_alloc &) {
        m_Notes.markers.clear();
        m_Markers.clear();
    }
    m_ullFileStartFrame = ullEnd;
}

HRESULT CKaOutputSession::FinishOutput(bool bSwitch) {
    bool bPending;
    {
        CAutoLock state(&m_csState);
        bPending = m_bOpenPending;
        if (bPending) {
            // No output: the format has no file to finish, only its notes (the
            // MP3 trailer follows the comments at every finish), and no I/O,
            // so it runs here, where the format cannot change under it.
            m_WorkTrailer = m_Trailer;
            const HRESULT hr = m_pFormat->Finish();
            m_Trailer = m_WorkTrailer;
            InterlockedExchange64(&m_llDataBytes, 0);
            m_bWriteFailureReported = false;
            return hr;
        }
        m_WorkTrailer = m_Trailer;
    }
    // Everything queued goes into this file first, so the markers and the
    // format's finish see every byte taken. The format does every step it
    // can and answers the first failure, so the application learns that the
    // file is not whole.
    const HRESULT hrDrain = m_WriteBehind.Stop();
    PublishCounts();
    {
        const WORD nBlockAlign = m_BeginFormat.size() >= sizeof(WAVEFORMAT)
                                     ? CRiffBytes::Get16(m_BeginFormat.data() + 12)
                                     : 0;
        TakeMarkers(bSwitch, nBlockAlign != 0 ? m_pFormat->DataBytes() / nBlockAlign : 0);
    }
    HRESULT hr = m_pFormat->Finish();
    if (FAILED(hrDrain))
        hr = hrDrain;
    m_Notes.markers.clear();
    if (m_pSink != nullptr) {
        m_pSink->CloseOutput();
        m_pSink = nullptr;
    }
    {
        CAutoLock state(&m_csState);
        m_Trailer = m_WorkTrailer;
        m_bOpenPending = true;
        m_OpenPath.clear();
    }
    InterlockedExchange64(&m_llDataBytes, 0);
    InterlockedExchange64(&m_llFileBytes, m_pFormat->FileBytes() < 0 ? -1 : 0);
    m_bWriteFailureReported = false;
    return hr;
}

void CKaOutputSession::TakeSwitch(SwitchEvents *pEvents, bool *pbDrop) {
    pEvents->count = 0;
    pEvents->dwCookie = 0;
    bool bOpenNamed = false;
    std::wstring name, path; // the request taken; a later one waits for the next sample
    {
        CAutoLock state(&m_csState);
        if (m_dwSwitchCookie == 0) {
            *pbDrop = m_bSwitchOpenFailed;
            return;
        }
        pEvents->dwCookie = m_dwSwitchCookie;
        m_dwSwitchCookie = 0;
        name.swap(m_SwitchName);
        path.swap(m_SwitchPath);
        // A named file that no sample reached yet is opened here, so it is
        // finished as a valid empty file rather than left as the zero bytes
        // of SetFileName's trial; but not the file a Finalize of this run
        // finished, which opening would shorten to nothing.
        bOpenNamed = m_bOpenPending && !m_bSwitchOpenFailed && !m_bFinishedInRun && !m_bDiskLow &&
                     !m_FilePath.empty();
    }
    auto add = [pEvents](long code, HRESULT hr) {
        pEvents->codes[pEvents->count] = code;
        pEvents->results[pEvents->count] = hr;
        ++pEvents->count;
    };

    HRESULT hrFinish = S_OK;
    bool bFinished = false;
    if (bOpenNamed) {
        bool bWriteFailed = false;
        hrFinish = OpenOutput(&bWriteFailed);
        bFinished = FAILED(hrFinish);
    }
    bool bOpen;
    {
        CAutoLock state(&m_csState);
        bOpen = !m_bOpenPending;
    }
    if (bOpen) {
        hrFinish = FinishOutput(true);
        bFinished = true;
    }
    if (bFinished)
        add(EC_KAWRITER_FILE_FINISHED, hrFinish);

    {
        // The next file has the same format and comments: nothing but the
        // name changed. The first-sample alignment is spent and stays so;
        // the stream goes on where it was.
        CAutoLock state(&m_csState);
        m_FileName.swap(name);
        m_FilePath.swap(path);
        m_bSwitchOpenFailed = false;
        m_bFinishedInRun = false;
        m_bDiskLow = false;
    }
    bool bWriteFailed = false;
    const HRESULT hrOpen = OpenOutput(&bWriteFailed);
    if (FAILED(hrOpen)) {
        // The graph keeps running: the samples go nowhere until the
        // application names another file, and the event says why.
        CAutoLock state(&m_csState);
        m_bSwitchOpenFailed = true;
        add(EC_KAWRITER_FILE_OPEN_FAILED, hrOpen);
    }
    CAutoLock state(&m_csState);
    *pbDrop = m_bSwitchOpenFailed;
}

// --- Connection -----------------------------------------------------------

HRESULT CKaOutputSession::CheckConnection(const BYTE *pFormat, ULONG cbFormat) {
    CAutoLock state(&m_csState);
    // One header never describes two formats.
    return m_bOpenPending ? S_OK : m_pFormat->CheckReconnection(pFormat, cbFormat);
}

HRESULT CKaOutputSession::ConnectionMade(const BYTE *pFormat, ULONG cbFormat) {
    CAutoLock state(&m_csState);
    try {
        if (pFormat != nullptr)
            m_ConnectionFormat.assign(pFormat, pFormat + cbFormat);
        else
            m_ConnectionFormat.clear();
    } catch (const std::bad_alloc &) {
        m_ConnectionFormat.clear();
        return E_OUTOFMEMORY;
    }
    m_Wave = WAVEFORMAT();
    if (pFormat != nullptr && cbFormat >= sizeof(WAVEFORMAT))
        std::memcpy(&m_Wave, pFormat, sizeof(m_Wave));
    return m_pFormat->AcceptConnection(pFormat, cbFormat);
}

void CKaOutputSession::ConnectionBroken() {
    CAutoLock state(&m_csState);
    m_ConnectionFormat.clear();
    m_Wave = WAVEFORMAT();
}

// --- Control side -----------------------------------------------------------

void CKaOutputSession::Rest() {
    // A late sample must not land in the middle of the rest (a header rewrite
    // and the seek back). The file is complete and readable now; the next
    // run appends.
    CAutoLock stream(&m_csStream);
    bool bOpen;
    {
        CAutoLock state(&m_csState);
        bOpen = !m_bOpenPending;
    }
    if (!bOpen) {
        // The write-behind ring waits for the next output only while the
        // graph runs (a switch or the next name); a stopped graph gives it back.
        m_WriteBehind.ReleaseMemory();
        return;
    }
    // Behind the queued bytes, on the writer thread.
    if (m_WriteBehind.Running())
        m_WriteBehind.Rest();
    else
        m_pFormat->Rest();
}

HRESULT CKaOutputSession::Finalize(bool bInRun) {
    // The stream lock first, so the finish waits for a sample write that is
    // under way and no sample lands in a closing file.
    CAutoLock stream(&m_csStream);
    {
        CAutoLock state(&m_csState);
        // A switch no sample has taken ends with the output it was meant to
        // follow. While the graph runs a source keeps delivering: the next
        // sample must not open the same name again and shorten the file just
        // finished.
        CancelSwitch();
        if (bInRun)
            m_bFinishedInRun = true;
    }
    const HRESULT hr = FinishOutput();
    if (!bInRun)
        m_WriteBehind.ReleaseMemory();
    return hr;
}

void CKaOutputSession::NewRun() {
    CAutoLock state(&m_csState);
    m_bFinishedInRun = false;
    m_bNotWritingReported = false;
    // Stream time zero of this run is where the series stands now.
    const ULONGLONG cbData =
        m_bOpenPending ? 0
                       : static_cast<ULONGLONG>(InterlockedCompareExchange64(&m_llDataBytes, 0, 0));
    m_ullRunStartFrame =
        m_ullFileStartFrame + (m_Wave.nBlockAlign != 0 ? cbData / m_Wave.nBlockAlign : 0);
}

HRESULT CKaOutputSession::SetFileName(LPCOLESTR pszFileName) {
    // The name is made absolute now, so a later change of the working folder
    // cannot send the recording somewhere other than the file tried here.
    std::wstring name, path;
    try {
        name = pszFileName;
    } catch (const std::bad_alloc &) {
        return E_OUTOFMEMORY;
    }
    const HRESULT hrPath = FullPath(pszFileName, &path);
    if (FAILED(hrPath))
        return hrPath;
    bool bOpenHere;
    {
        CAutoLock state(&m_csState);
        bOpenHere = !m_OpenPath.empty() && lstrcmpiW(path.c_str(), m_OpenPath.c_str()) == 0;
    }
    // The file this filter is writing needs no trial: the trial open would
    // only collide with the filter's own handle. The trial holds no lock: it
    // is the caller's own wait for the disk.
    if (!bOpenHere) {
        // Creating the file now tells the application at once whether the
        // name is usable; an existing file keeps its content until the output
        // opens. A refused name leaves the previous one in place.
        const HRESULT hr = m_pOpener->TryName(path.c_str());
        if (FAILED(hr))
            return hr;
    }
    CAutoLock state(&m_csState);
    m_FileName.swap(name);
    m_FilePath.swap(path);
    // The name given last is the one the recording goes on in, and the next
    // sample opens it even after a Finalize in this run.
    CancelSwitch();
    m_bFinishedInRun = false;
    m_bDiskLow = false;
    return S_OK;
}

HRESULT CKaOutputSession::FullPath(LPCOLESTR pszFileName, std::wstring *pPath) {
    try {
        const DWORD cch = GetFullPathNameW(pszFileName, 0, nullptr, nullptr);
        if (cch == 0)
            return HRESULT_FROM_WIN32(GetLastError());
        std::wstring path(cch, L'\0');
        const DWORD cchPath = GetFullPathNameW(pszFileName, cch, &path[0], nullptr);
        if (cchPath == 0 || cchPath >= cch)
            return HRESULT_FROM_WIN32(cchPath == 0 ? GetLastError() : ERROR_FILENAME_EXCED_RANGE);
        path.resize(cchPath);
        pPath->swap(path);
    } catch (const std::bad_alloc &) {
        return E_OUTOFMEMORY;
    }
    return S_OK;
}

HRESULT CKaOutputSession::CopyFileName(LPOLESTR *ppszFileName) {
    CAutoLock state(&m_csState);
    const size_t cch = m_FileName.size() + 1;
    WCHAR *pszCopy = static_cast<WCHAR *>(CoTaskMemAlloc(cch * sizeof(WCHAR)));
    if (!pszCopy)
        return E_OUTOFMEMORY;
    std::memcpy(pszCopy, m_FileName.c_str(), cch * sizeof(WCHAR));
    *ppszFileName = pszCopy;
    return S_OK;
}

HRESULT CKaOutputSession::SwitchToFile(LPCOLESTR pszFileName, DWORD *pdwCookie) {
    std::wstring name, path;
    try {
        name = pszFileName;
    } catch (const std::bad_alloc &) {
        return E_OUTOFMEMORY;
    }
    // Absolute now, as SetFileName makes its names: the streaming thread
    // opens it later, whatever the working folder is by then.
    HRESULT hr = FullPath(pszFileName, &path);
    if (FAILED(hr))
        return hr;

    CAutoLock state(&m_csState);
    // The file the switch finishes is opened again by nobody: a switch to
    // it would truncate the one file a switch promises to keep. That is the
    // open output, or the named one the next sample opens (and finishes at
    // once). While samples are dropped after a failed switch nothing is
    // current, so the same name may be tried again.
    const std::wstring &current = m_bOpenPending ? m_FilePath : m_OpenPath;
    if (!m_bSwitchOpenFailed && !current.empty() && lstrcmpiW(path.c_str(), current.c_str()) == 0)
        return E_INVALIDARG;

    // A later request before any sample replaces the earlier one, whose
    // cookie then never shows in an event.
    if (++m_dwLastCookie == 0)
        ++m_dwLastCookie;
    m_SwitchName.swap(name);
    m_SwitchPath.swap(path);
    m_dwSwitchCookie = m_dwLastCookie;
    *pdwCookie = m_dwSwitchCookie;
    return S_OK;
}

void CKaOutputSession::CancelSwitch() {
    m_dwSwitchCookie = 0;
    m_SwitchName.clear();
    m_SwitchPath.clear();
    m_bSwitchOpenFailed = false;
}

HRESULT CKaOutputSession::SetOutputFormat(REFGUID format) {
    CAutoLock state(&m_csState);
    // The streaming side uses the current format while an output is open.
    if (!m_bOpenPending)
        return E_FAIL;
    const CKaFormatRow *pRow = CKaFormatRegistry::Find(format);
    // An unknown GUID is written like a raw stream and reads as GUID_NULL.
    const CKaFormatRow &row = pRow != nullptr ? *pRow : *CKaFormatRegistry::Find(WRITERFORMAT_RAW);
    std::unique_ptr<CBaseOutputFormat> pFormat;
    try {
        pFormat = MakeFormat(row);
    } catch (const std::bad_alloc &) {
        return E_OUTOFMEMORY;
    }
    if (pRow != nullptr && !m_ConnectionFormat.empty()) {
        // A pin that is already connected hands its format over now, as a
        // connection does; a format that refuses it leaves the previous
        // choice in place.
        const HRESULT hr = pFormat->AcceptConnection(m_ConnectionFormat.data(),
                                                     static_cast<ULONG>(m_ConnectionFormat.size()));
        if (FAILED(hr))
            return hr;
    }
    // The report goes on telling of the output opened last.
    if (m_pReportFormat == m_pFormat.get())
        m_pLastFormat = std::move(m_pFormat);
    m_pFormat = std::move(pFormat);
    m_FormatId = pRow != nullptr ? format : GUID_NULL;
    InterlockedExchange64(&m_llFileBytes, m_pFormat->FileBytes() < 0 ? -1 : 0);
    return pRow != nullptr ? S_OK : E_FAIL;
}

GUID CKaOutputSession::OutputFormat() {
    CAutoLock state(&m_csState);
    return m_FormatId;
}

HRESULT CKaOutputSession::AcceptSettings(const WAVEFORMATEX &format, LONG bitRate, LONG vbrMode,
                                         DWORD value4) {
    CAutoLock state(&m_csState);
    const HRESULT hr = m_pFormat->AcceptSettings(format, bitRate, vbrMode, value4);
    if (SUCCEEDED(hr))
        m_dwSettingsValue4 = value4;
    return hr;
}

LONGLONG CKaOutputSession::BytesWritten() const {
    // Both are written on the streaming thread; the reads are atomic so a
    // 32-bit process never sees half an update.
    LONGLONG *pFile = const_cast<LONGLONG *>(&m_llFileBytes);
    LONGLONG *pData = const_cast<LONGLONG *>(&m_llDataBytes);
    const LONGLONG cbFile = InterlockedCompareExchange64(pFile, 0, 0);
    return cbFile >= 0 ? cbFile : InterlockedCompareExchange64(pData, 0, 0);
}

void CKaOutputSession::SetMetadataOptions(const CMetadataOptions &options) {
    CAutoLock state(&m_csState);
    m_Options = options;
}

CMetadataOptions CKaOutputSession::MetadataOptions() {
    CAutoLock state(&m_csState);
    return m_Options;
}

DWORD CKaOutputSession::WrittenParts() {
    // The format notes each part as it writes it and the notes stay until
    // its next output begins.
    CAutoLock state(&m_csState);
    return m_pReportFormat != nullptr ? m_pReportFormat->WrittenParts() : 0;
}

void CKaOutputSession::SetWriteBehind(const CKaWriteBehind::Options &options) {
    CAutoLock state(&m_csState);
    m_WriteBehindOptions = options;
}

CKaWriteBehind::Options CKaOutputSession::WriteBehind() {
    CAutoLock state(&m_csState);
    return m_WriteBehindOptions;
}

CKaWriteBehind::Stats CKaOutputSession::WriteBehindStats() const {
    // The queue's own lock only: answers at once while the disk stalls.
    return m_WriteBehind.GetStats();
}

DWORD CKaOutputSession::InfoFields() {
    CAutoLock state(&m_csState);
    return m_pReportFormat != nullptr ? m_pReportFormat->InfoFields() : 0;
}

void CKaOutputSession::SetTrailer(const BYTE *pTag, ULONG cbTag) {
    CAutoLock state(&m_csState);
    if (cbTag == CMp3Trailer::kShort)
        m_Trailer.Set125(pTag);
    else
        m_Trailer.Set128(pTag);
}

bool CKaOutputSession::GetTrailer(BYTE *pTag, ULONG cbTag) {
    CAutoLock state(&m_csState);
    return cbTag == CMp3Trailer::kShort ? m_Trailer.Get125(pTag) : m_Trailer.Get128(pTag);
}

// --- Markers, time reference, free space --------------------------------------

HRESULT CKaOutputSession::AddMarker(LPCWSTR pszLabel, ULONGLONG *pullFrame) {
    SeriesMarker marker;
    try {
        if (pszLabel != nullptr)
            marker.label = pszLabel;
        CAutoLock state(&m_csState);
        if (m_ConnectionFormat.empty())
            return VFW_E_NOT_CONNECTED;
        if (!HasFrames(m_Wave))
            return VFW_E_WRONG_STATE;
        const ULONGLONG cbData =
            m_bOpenPending
                ? 0
                : static_cast<ULONGLONG>(InterlockedCompareExchange64(&m_llDataBytes, 0, 0));
        const ULONGLONG ullInFile = cbData / m_Wave.nBlockAlign;
        marker.ullFrame = m_ullFileStartFrame + ullInFile;
        m_Markers.push_back(marker);
        if (pullFrame != nullptr)
            *pullFrame = ullInFile;
    } catch (const std::bad_alloc &) {
        return E_OUTOFMEMORY;
    }
    return S_OK;
}

HRESULT CKaOutputSession::AddMarkerAt(LONGLONG rtStream, LPCWSTR pszLabel) {
    if (rtStream < 0)
        return E_INVALIDARG;
    SeriesMarker marker;
    try {
        if (pszLabel != nullptr)
            marker.label = pszLabel;
        CAutoLock state(&m_csState);
        if (m_ConnectionFormat.empty())
            return VFW_E_NOT_CONNECTED;
        if (!HasFrames(m_Wave))
            return VFW_E_WRONG_STATE;
        // Whole seconds and the rest apart, so no product overflows.
        const ULONGLONG rate = m_Wave.nSamplesPerSec;
        const ULONGLONG ullFrames = static_cast<ULONGLONG>(rtStream / kUnits) * rate +
                                    static_cast<ULONGLONG>(rtStream % kUnits) * rate / kUnits;
        marker.ullFrame = m_ullRunStartFrame + ullFrames;
        // A file already finished cannot take it any more.
        if (marker.ullFrame < m_ullFileStartFrame)
            return E_INVALIDARG;
        m_Markers.push_back(marker);
    } catch (const std::bad_alloc &) {
        return E_OUTOFMEMORY;
    }
    return S_OK;
}

void CKaOutputSession::SetMinFreeSpace(ULONGLONG cbMinFree) {
    CAutoLock state(&m_csState);
    m_cbMinFree = cbMinFree;
}

ULONGLONG CKaOutputSession::MinFreeSpace() {
    CAutoLock state(&m_csState);
    return m_cbMinFree;
}

HRESULT CKaOutputSession::SetTimeReference(WORD wYear, WORD wMonth, WORD wDay,
                                           ULONGLONG ullSamples) {
    if (wYear != 0) {
        SYSTEMTIME st = {};
        st.wYear = wYear;
        st.wMonth = wMonth;
        st.wDay = wDay;
        FILETIME ft;
        if (!SystemTimeToFileTime(&st, &ft))
            return E_INVALIDARG;
    }
    CAutoLock state(&m_csState);
    m_bOwnOriginPending = wYear != 0;
    m_bOwnOrigin = false;
    m_wOwnYear = wYear;
    m_wOwnMonth = wMonth;
    m_wOwnDay = wDay;
    m_ullOwnSamples = ullSamples;
    return S_OK;
}
