// CWriteBehindQueue: a bounded ring between the streaming thread and a writer
// thread of its own, so a slow disk delays the writer thread, not the source.
#pragma once

#include <windows.h>

#include <deque>
#include <functional>

#include "common/fileio/CBaseWriteBehindSink.h"
#include "dsbase/CCritSec.h"

// The streaming side copies each sample into a ring allocated once at Start
// (Push allocates nothing) and returns; the writer thread takes the bytes out
// in large blocks and hands them to the sink. Small samples are coalesced,
// and where the layout allows, every block but the first ends on a 64 KiB
// boundary of the file (the caller tells where the first byte lies).
//
// When the ring is full, the overflow policy decides: Block waits for room,
// Drop refuses the sample and counts it; at the next sample that fits, a gap
// of the dropped length goes in front of it, written as silence (PCM) or
// only counted (compressed), so every later sample keeps its place in time.
//
// Barriers are ordered behind the bytes pushed before them: an action posted
// (Post) or run (RunAfterQueued) executes on the writer thread once every
// byte pushed before it is with the sink. That is how header refreshes, the
// rest at Stop, a switch (drain into the old file, then open the new one)
// and the finish keep their place in the stream.
//
// The first failure of the sink (or of an action) is kept; every later Push
// answers it, queued bytes behind it are discarded, and actions still run so
// a finish can describe what reached the disk.
//
// Locks: m_Lock guards the ring indices, the markers, the counters and the
// failure. It is the innermost lock of the system: taken briefly by Push,
// Post, the getters and the writer thread, never held across a sink call, an
// action, or a wait. A caller may hold its own locks around any call, except
// that an action (which runs on the writer thread) must not take a lock that
// the caller holds while it waits in Push, RunAfterQueued or Stop.
class CWriteBehindQueue {
public:
    enum Overflow { Block, Drop };

    struct Settings {
        ULONG cbBound = 0; // most bytes the ring holds (from ms x byte rate)
        Overflow overflow = Block;
        bool fillSilence = true;  // Drop: write a gap as silence (PCM) or only count it
        BYTE silenceByte = 0;     // 0x80 for unsigned 8-bit PCM
        ULONGLONG dataStart = 0;  // file offset of the first byte the sink writes
        bool alignWrites = false; // the layout allows 64 KiB-aligned blocks
        DWORD flushEveryMs = 0;   // FlushToDevice after a size refresh at most this often; 0 never
        DWORD holdMs = 200;       // longest a byte waits for company before it is written
        ULONG byteRate = 0;       // bytes per second for the dropped duration; 0 unknown
    };

    struct Counters {
        ULONGLONG bytesAccepted = 0; // pushed and queued, over the whole run
        ULONGLONG bytesWritten = 0;  // taken by the sink (gaps of silence included)
        ULONG bytesQueued = 0;       // in the ring now
        ULONG highWater = 0;         // most bytes the ring has held
        ULONG blockedPushes = 0;     // Push calls that waited for room
        ULONG drops = 0;             // samples refused by the Drop policy
        ULONG gaps = 0;              // runs of refused samples that became one gap
        ULONGLONG droppedBytes = 0;
        ULONGLONG droppedMs = 0; // by byteRate; 0 when it is unknown
        ULONG flushes = 0;       // FlushToDevice calls
    };

    typedef std::function<HRESULT()> Action;

    static const ULONG kAlign = 65536;      // file offsets blocks are aligned to
    static const ULONG kMaxBlock = 1048576; // longest block handed to the sink

    CWriteBehindQueue();
    ~CWriteBehindQueue(); // stops (drains) a running queue

    // Allocates the ring and starts the writer thread. E_INVALIDARG for a zero
    // bound or a null sink, E_UNEXPECTED when running, E_OUTOFMEMORY, or the
    // Win32 error of creating the events or the thread.
    HRESULT Start(CBaseWriteBehindSink *pSink, const Settings &settings);
    // Queues cb bytes. S_OK queued; S_FALSE refused by the Drop policy (and
    // counted); the kept failure; E_UNEXPECTED when not running;
    // HRESULT_FROM_WIN32(ERROR_OPERATION_ABORTED) once Stop has begun. Block
    // waits for room, also under Drop for a sample longer than the whole bound.
    HRESULT Push(const void *pData, ULONG cb);
    // Runs action on the writer thread behind the bytes pushed so far (and
    // behind the silence of a drop not yet followed by a sample), without
    // waiting. A failure it answers is kept as the queue's failure.
    HRESULT Post(Action action);
    // As Post, then waits until the action has run; answers what it answered.
    // E_UNEXPECTED from the writer thread itself, which would wait for ever.
    HRESULT RunAfterQueued(Action action);
    // Writes everything queued, runs every barrier, ends the writer thread and
    // frees the ring. Answers the kept failure (S_OK when none); S_OK when
    // not running. The queue can be started again afterwards.
    HRESULT Stop();

    // From an action on the writer thread only: the bytes that follow go to a
    // new layout (a switch to a new file, say).
    void SetLayout(ULONGLONG dataStart, bool alignWrites);

    // Read from any thread; never waits on the disk.
    Counters GetCounters() const;
    HRESULT Failure() const;
    // The Win32 error of the kept failure, NO_ERROR when none.
    DWORD FailureWin32() const;
    bool Running() const;
    DWORD WriterThreadId() const;

private:
    CWriteBehindQueue(const CWriteBehindQueue &) = delete;
    CWriteBehindQueue &operator=(const CWriteBehindQueue &) = delete;

    // A point of the stream (in pushed bytes) where something other than ring
    // bytes goes to the sink first.
    struct Gap {
        ULONGLONG at;
        ULONGLONG cb;
        ULONGLONG afterBarrier; // barriers posted before it
    };
    struct Barrier {
        ULONGLONG at;
        Action action;
        ULONGLONG ticket;
        HRESULT *pResult; // the waiting caller's slot; null when posted
    };

    static DWORD WINAPI ThreadMain(void *pThis);
    void WriterLoop();
    // Locked: how many bytes from the head the writer should hand over now;
    // 0 to wait. force when a barrier, a gap, a stop or the hold time calls.
    ULONG NextBlock(ULONG cbReady, bool force) const;
    HRESULT WriteRing(ULONGLONG from, ULONG cb, bool *pRefreshed);
    HRESULT WriteSilence(ULONGLONG cb, bool *pRefreshed);
    void KeepFailure(HRESULT hr); // locked
    void Progress();              // locked: wakes the callers waiting on m_hProgress
    void PlaceGap();              // locked: the pending gap goes in at the tail
    HRESULT Enqueue(Action action, HRESULT *pResult, ULONGLONG *pTicket);
    void AfterWrite(bool refreshed);
    void FreeResources();

    mutable CCritSec m_Lock;
    CBaseWriteBehindSink *m_pSink = nullptr;
    Settings m_Settings;
    BYTE *m_pRing = nullptr; // ring storage, a multiple of kAlign bytes
    ULONG m_cbRing = 0;
    BYTE *m_pSilence = nullptr; // kAlign bytes of silence for gaps
    ULONG m_RingBias = 0;       // ring index of stream byte 0 (aligns the wrap)
    ULONG m_TailIndex = 0;      // ring index of the next byte pushed
    ULONGLONG m_Pushed = 0;     // stream bytes pushed (tail)
    ULONGLONG m_Taken = 0;      // stream bytes handed to the sink or discarded (head)
    ULONGLONG m_FileOffset = 0; // file offset of the byte at the head
    bool m_Align = false;
    Gap *m_pGaps = nullptr; // fixed ring of gap markers
    ULONG m_cGaps = 0;
    ULONG m_FirstGap = 0;
    ULONGLONG m_PendingGap = 0; // dropped bytes not yet placed in the stream
    std::deque<Barrier> m_Barriers;
    ULONGLONG m_NextTicket = 0;
    ULONGLONG m_DoneTicket = 0; // barriers run so far
    bool m_Stopping = false;
    bool m_WriterWaiting = false; // the writer sleeps on m_hWork
    bool m_WriterIdle = false;    // ... with nothing queued, without a time limit
    bool m_PushWaiting = false;   // a Push waits for room: write what there is
    ULONG m_cWaiters = 0;         // callers inside a wait on m_hProgress
    bool m_Running = false;
    HRESULT m_Failure = S_OK;
    Counters m_Counters;
    ULONGLONG m_LastFlushMs = 0;
    HANDLE m_hThread = nullptr;
    DWORD m_ThreadId = 0;
    HANDLE m_hWork = nullptr;     // auto reset: the writer has something to do
    HANDLE m_hProgress = nullptr; // manual reset: room, a barrier done, or a failure
};
