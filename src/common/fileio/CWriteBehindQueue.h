// CWriteBehindQueue: a bounded ring between the streaming thread and a writer
// thread of its own, so a slow disk delays the writer thread, not the source.
#pragma once

#include <windows.h>

#include <atomic>
#include <cstring>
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
// Threads: one producer at a time calls Push, Post, RunAfterQueued, Start
// and Stop (the caller serialises them; the session does so with its stream
// lock); the writer thread is the one consumer. The getters may be called
// from any thread.
//
// The steady path of Push takes no lock: it copies the bytes into the ring
// and publishes the new tail with a release store, and the writer thread
// publishes the head the same way after each block. A per-sample lock (and,
// under Wine, any call that reaches the system's server) would cost more
// than the copy. Push takes the lock only when the ring is short of room,
// when a drop or a new layout waits to be placed, after a failure, at the
// end, and to wake the writer once it has asked for a block's worth.
//
// m_Lock guards the markers (gaps and barriers), the slow-path counters,
// the failure and the writer's sleep. It is the innermost lock of the
// system: never held across a sink call, an action, or a wait other than
// the condition variables' own. A caller may hold its own locks around any
// call, except that an action (which runs on the writer thread) must not
// take a lock that the caller holds while it waits in Push, RunAfterQueued
// or Stop.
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
        DWORD holdMs = 200;       // how long a byte waits for company before it is written (twice
                            // that at worst, when the lock-free push misses a sleeping writer)
        ULONG byteRate = 0; // bytes per second for the dropped duration; 0 unknown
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
    ~CWriteBehindQueue(); // stops (drains) a running queue and frees the ring

    // Allocates the ring and starts the writer thread. E_INVALIDARG for a zero
    // bound or a null sink, E_UNEXPECTED when running, E_OUTOFMEMORY, or the
    // Win32 error of creating the events or the thread.
    HRESULT Start(CBaseWriteBehindSink *pSink, const Settings &settings);
    // Queues cb bytes. S_OK queued; S_FALSE refused by the Drop policy (and
    // counted); the kept failure; E_UNEXPECTED when not running;
    // HRESULT_FROM_WIN32(ERROR_OPERATION_ABORTED) once Stop has begun. Block
    // waits for room, also under Drop for a sample longer than the whole bound.
    // The steady path is inline: it is the one call made per sample.
    HRESULT Push(const void *pData, ULONG cb) {
        if (cb != 0 && !m_SlowPath.load(std::memory_order_acquire)) {
            // The writer's head tells how much of the ring is free; what it
            // has taken may be overwritten.
            const ULONG taken = m_TakenLow.load(std::memory_order_acquire);
            const ULONG queued = static_cast<ULONG>(m_Pushed) - taken;
            if (cb <= m_Settings.cbBound - queued) {
                CopyIn(static_cast<const BYTE *>(pData), cb, taken);
                return S_OK;
            }
        }
        return PushSlow(static_cast<const BYTE *>(pData), cb);
    }
    // Runs action on the writer thread behind the bytes pushed so far (and
    // behind the silence of a drop not yet followed by a sample), without
    // waiting. A failure it answers is kept as the queue's failure.
    HRESULT Post(Action action);
    // As Post, then waits until the action has run; answers what it answered.
    // E_UNEXPECTED from the writer thread itself, which would wait for ever.
    HRESULT RunAfterQueued(Action action);
    // Writes everything queued, runs every barrier and ends the writer
    // thread. Answers the kept failure (S_OK when none); S_OK when not
    // running. The queue can be started again afterwards; the ring's memory
    // is kept for a Start with the same bound (a switch to the next file
    // allocates nothing and touches no fresh page) until ReleaseMemory or
    // the destructor.
    HRESULT Stop();
    // Frees the ring of a stopped queue; nothing when running.
    void ReleaseMemory();

    // From an action on the writer thread only: the bytes that follow go to a
    // new layout (a switch to a new file, say). Where the ring is empty when
    // the next byte is pushed, its wrap moves onto an aligned offset of the
    // new layout; otherwise a block at the wrap may end off the alignment.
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
    // Locked: the bytes the writer waits for before it wants waking.
    ULONG WantedForBlock() const;
    // Producer: copies cb bytes at the tail and publishes them.
    inline void CopyIn(const BYTE *pBytes, ULONG cb, ULONG taken);
    static inline void CopyBytes(BYTE *pTo, const BYTE *pFrom, ULONG cb);
    void CopyAcrossWrap(const BYTE *pBytes, ULONG cb, ULONG cbToEnd); // the rare case
    void WakeFromPush();                                              // takes the lock
    HRESULT PushSlow(const BYTE *pBytes, ULONG cb);                   // locked inside
    HRESULT WriteSilence(ULONGLONG cb, bool *pRefreshed);
    void KeepFailure(HRESULT hr); // locked
    void Progress();              // locked: wakes the callers waiting for progress
    void WakeWriter();            // locked
    void PlaceGap();              // locked, producer: the pending gap goes in at the tail
    void UpdateSlowPath();        // locked: whether Push must take the lock
    // Locked, writer: sleeps until woken or ms pass; the writer asks for a
    // wake once the tail reaches wakeAt.
    void WriterSleep(ULONG wakeAt, ULONG pushedSeen, DWORD ms);
    HRESULT Enqueue(Action action, HRESULT *pResult, ULONGLONG *pTicket);
    void AfterWrite(bool refreshed);
    void FreeRing();

    mutable CCritSec m_Lock;
    CONDITION_VARIABLE m_cvWork;     // the writer has something to do
    CONDITION_VARIABLE m_cvProgress; // room, a barrier done, a failure, the end
    CBaseWriteBehindSink *m_pSink = nullptr;
    Settings m_Settings;
    BYTE *m_pRing =
        nullptr; // ring storage, a multiple of kAlign bytes, kept from one Start to the next
    ULONG m_cbRing = 0;
    BYTE *m_pSilence = nullptr; // kAlign bytes of silence for gaps
    BYTE m_SilenceByte = 0;     // what m_pSilence holds
    Gap *m_pGaps = nullptr;     // fixed ring of gap markers

    // The producer's own (read by the writer only through the atomics).
    ULONGLONG m_Pushed = 0; // stream bytes pushed (tail)
    ULONG m_TailIndex = 0;  // ring index of the next byte pushed
    // Published positions, the low 32 bits of the stream counts (the ring
    // is far smaller, so their differences are exact).
    std::atomic<ULONG> m_PushedLow{0}; // release: the bytes before it are in the ring
    std::atomic<ULONG> m_TakenLow{0};  // release: the ring before it may be reused
    std::atomic<ULONG> m_HighWater{0};
    std::atomic<bool> m_SlowPath{true};
    std::atomic<bool> m_WriterSleeping{false};
    std::atomic<ULONG> m_WakeAt{0}; // the tail at which a sleeping writer wants waking

    // Under m_Lock.
    ULONG m_RingBias = 0;       // ring index of stream byte 0 (aligns the wrap)
    ULONGLONG m_Taken = 0;      // stream bytes handed to the sink or discarded (head); writer's
    ULONGLONG m_FileOffset = 0; // file offset of the byte at the head
    bool m_Align = false;
    bool m_RebiasPending = false; // a new layout may move the wrap once the ring is empty
    ULONG m_cGaps = 0;
    ULONG m_FirstGap = 0;
    ULONGLONG m_PendingGap = 0; // dropped bytes not yet placed in the stream
    std::deque<Barrier> m_Barriers;
    ULONGLONG m_NextTicket = 0;
    ULONGLONG m_DoneTicket = 0; // barriers run so far
    bool m_Stopping = false;
    bool m_PushWaiting = false;         // a Push waits for room: write what there is
    ULONG m_cWaiters = 0;               // callers inside a wait on m_cvProgress
    std::atomic<bool> m_Running{false}; // changed under m_Lock; read without it
    HRESULT m_Failure = S_OK;
    Counters m_Counters; // the slow-path and writer counts; the rest is computed
    ULONGLONG m_LastFlushMs = 0;
    HANDLE m_hThread = nullptr;
    DWORD m_ThreadId = 0;
    HMODULE m_hThreadModule = nullptr; // the thread's hold on the module of its code
    HANDLE m_hDone = nullptr;          // auto reset: the writer thread is done with the queue
};

// -- the steady path, inline

inline void CWriteBehindQueue::CopyBytes(BYTE *pTo, const BYTE *pFrom, ULONG cb) {
    // A few bytes (a capture device's short buffers) cost less copied here
    // than through a call into the runtime's memcpy.
    if (cb <= 64) {
        while (cb >= 16) {
            __builtin_memcpy(pTo, pFrom, 16);
            pTo += 16;
            pFrom += 16;
            cb -= 16;
        }
        while (cb-- != 0)
            *pTo++ = *pFrom++;
        return;
    }
    std::memcpy(pTo, pFrom, cb);
}

inline void CWriteBehindQueue::CopyIn(const BYTE *pBytes, ULONG cb, ULONG taken) {
    const ULONG index = m_TailIndex;
    const ULONG cbToEnd = m_cbRing - index;
    if (cb < cbToEnd) {
        CopyBytes(m_pRing + index, pBytes, cb);
        m_TailIndex = index + cb;
    } else {
        CopyAcrossWrap(pBytes, cb, cbToEnd);
    }
    m_Pushed += cb;
    const ULONG pushed = static_cast<ULONG>(m_Pushed);
    m_PushedLow.store(pushed, std::memory_order_release);
    const ULONG queued = pushed - taken;
    if (queued > m_HighWater.load(std::memory_order_relaxed))
        m_HighWater.store(queued, std::memory_order_relaxed);
    // The writer says how far the tail must come before it wants waking.
    // Reading its flag without a fence may miss a writer that has just gone
    // to sleep; its sleep is timed, so that costs at most the hold time.
    if (m_WriterSleeping.load(std::memory_order_relaxed) &&
        static_cast<LONG>(pushed - m_WakeAt.load(std::memory_order_relaxed)) >= 0)
        WakeFromPush();
}
