// CWriteBehindQueue: the ring, the overflow policies, the barriers and the
// writer thread.
#include "common/fileio/CWriteBehindQueue.h"

#include <cstring>
#include <utility>

namespace {
const ULONG kMaxGaps = 64; // gap markers in flight; more drops wait in the pending gap

ULONGLONG Min64(ULONGLONG a, ULONGLONG b) {
    return a < b ? a : b;
}

// The ring for a bound: a whole number of alignment units, so with the bias
// its wrap falls on an aligned file offset and never splits a block.
ULONG RingBytes(ULONG cbBound, ULONG align) {
    return ((cbBound + align - 1) / align) * align;
}
} // namespace

CWriteBehindQueue::CWriteBehindQueue() {
    InitializeConditionVariable(&m_cvWork);
    InitializeConditionVariable(&m_cvProgress);
}

CWriteBehindQueue::~CWriteBehindQueue() {
    Stop();
    FreeRing();
    if (m_hDone != nullptr)
        CloseHandle(m_hDone);
}

// -- starting and stopping

HRESULT CWriteBehindQueue::Start(CBaseWriteBehindSink *pSink, const Settings &settings) {
    if (pSink == nullptr || settings.cbBound == 0)
        return E_INVALIDARG;
    CAutoLock lock(&m_Lock);
    if (m_Running)
        return E_UNEXPECTED;
    const ULONG cbRing = RingBytes(settings.cbBound, kAlign);
    if (m_pRing != nullptr && m_cbRing != cbRing)
        FreeRing();
    if (m_pRing == nullptr) {
        m_cbRing = cbRing;
        m_pRing = static_cast<BYTE *>(
            VirtualAlloc(nullptr, m_cbRing, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE));
        m_pSilence = static_cast<BYTE *>(
            VirtualAlloc(nullptr, kAlign, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE));
        m_pGaps = static_cast<Gap *>(VirtualAlloc(nullptr, kMaxGaps * sizeof(Gap),
                                                  MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE));
        if (m_pRing == nullptr || m_pSilence == nullptr || m_pGaps == nullptr) {
            FreeRing();
            return E_OUTOFMEMORY;
        }
        m_SilenceByte = 0; // fresh pages are zero
    }
    if (m_SilenceByte != settings.silenceByte) {
        std::memset(m_pSilence, settings.silenceByte, kAlign);
        m_SilenceByte = settings.silenceByte;
    }
    m_pSink = pSink;
    m_Settings = settings;
    m_RingBias = static_cast<ULONG>(settings.dataStart % kAlign);
    m_TailIndex = m_RingBias;
    m_Pushed = m_Taken = 0;
    m_PushedLow.store(0, std::memory_order_relaxed);
    m_TakenLow.store(0, std::memory_order_relaxed);
    m_HighWater.store(0, std::memory_order_relaxed);
    m_WriterSleeping.store(false, std::memory_order_relaxed);
    m_WakeAt.store(0, std::memory_order_relaxed);
    m_FileOffset = settings.dataStart;
    m_Align = settings.alignWrites;
    m_RebiasPending = false;
    m_cGaps = m_FirstGap = 0;
    m_PendingGap = 0;
    m_Barriers.clear();
    m_NextTicket = m_DoneTicket = 0;
    m_Stopping = false;
    m_PushWaiting = false;
    m_Failure = S_OK;
    m_Counters = Counters();
    m_LastFlushMs = pSink->WriterClockMs(); // the cadence counts from the start
    if (m_hDone == nullptr) {
        m_hDone = CreateEventW(nullptr, FALSE, FALSE, nullptr);
        if (m_hDone == nullptr)
            return HRESULT_FROM_WIN32(GetLastError());
    }
    // The thread holds the module that holds its code until it has ended,
    // so a filter released while the thread winds down unloads nothing
    // from under it.
    if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS,
                            reinterpret_cast<LPCWSTR>(&CWriteBehindQueue::ThreadMain),
                            &m_hThreadModule))
        return HRESULT_FROM_WIN32(GetLastError());
    m_hThread = CreateThread(nullptr, 0, ThreadMain, this, 0, &m_ThreadId);
    if (m_hThread == nullptr) {
        const HRESULT hr = HRESULT_FROM_WIN32(GetLastError());
        FreeLibrary(m_hThreadModule);
        m_hThreadModule = nullptr;
        m_ThreadId = 0;
        return hr;
    }
    m_Running = true;
    UpdateSlowPath();
    return S_OK;
}

HRESULT CWriteBehindQueue::Stop() {
    HANDLE hDone = nullptr;
    {
        CAutoLock lock(&m_Lock);
        if (!m_Running)
            return S_OK;
        if (GetCurrentThreadId() == m_ThreadId)
            return E_UNEXPECTED; // an action cannot wait for its own thread
        // What was dropped at the very end still takes its time in the file.
        PlaceGap();
        m_Stopping = true;
        UpdateSlowPath();
        WakeWriter();
        hDone = m_hDone;
    }
    // The writer's last touch of this object; its thread ends on its own
    // (waiting for the end of a thread costs far more than the signal).
    WaitForSingleObject(hDone, INFINITE);
    CAutoLock lock(&m_Lock);
    CloseHandle(m_hThread);
    m_hThread = nullptr;
    m_ThreadId = 0;
    m_Running = false;
    m_Barriers.clear();
    // A Push that waited for room answers that the queue stopped; Stop
    // returns only once every such caller has left its wait.
    WakeAllConditionVariable(&m_cvProgress);
    while (m_cWaiters != 0) {
        m_Lock.Unlock();
        SwitchToThread();
        m_Lock.Lock();
    }
    m_Stopping = false;
    UpdateSlowPath();
    return m_Failure;
}

void CWriteBehindQueue::ReleaseMemory() {
    CAutoLock lock(&m_Lock);
    if (!m_Running)
        FreeRing();
}

void CWriteBehindQueue::FreeRing() {
    if (m_pRing != nullptr)
        VirtualFree(m_pRing, 0, MEM_RELEASE);
    if (m_pSilence != nullptr)
        VirtualFree(m_pSilence, 0, MEM_RELEASE);
    if (m_pGaps != nullptr)
        VirtualFree(m_pGaps, 0, MEM_RELEASE);
    m_pRing = m_pSilence = nullptr;
    m_pGaps = nullptr;
    m_cbRing = 0;
}

void CWriteBehindQueue::UpdateSlowPath() {
    m_SlowPath.store(!m_Running || m_Stopping || FAILED(m_Failure) || m_PendingGap != 0 ||
                         m_RebiasPending,
                     std::memory_order_release);
}

// -- the streaming side

void CWriteBehindQueue::CopyAcrossWrap(const BYTE *pBytes, ULONG cb, ULONG cbToEnd) {
    std::memcpy(m_pRing + m_TailIndex, pBytes, cbToEnd);
    std::memcpy(m_pRing, pBytes + cbToEnd, cb - cbToEnd);
    m_TailIndex = cb - cbToEnd;
}

void CWriteBehindQueue::WakeFromPush() {
    CAutoLock lock(&m_Lock);
    WakeWriter();
}

HRESULT CWriteBehindQueue::PushSlow(const BYTE *pBytes, ULONG cb) {
    CAutoLock lock(&m_Lock);
    if (!m_Running)
        return E_UNEXPECTED;
    if (m_Stopping)
        return HRESULT_FROM_WIN32(ERROR_OPERATION_ABORTED);
    if (FAILED(m_Failure))
        return m_Failure;
    if (cb == 0)
        return S_OK;
    if (m_RebiasPending) {
        // Only with the ring empty can its wrap move: no byte in it has a
        // place yet that the move would change.
        m_RebiasPending = false;
        if (static_cast<ULONG>(m_Pushed) == m_TakenLow.load(std::memory_order_acquire)) {
            m_RingBias =
                static_cast<ULONG>((m_FileOffset % kAlign + kAlign - m_Pushed % kAlign) % kAlign);
            m_TailIndex = static_cast<ULONG>((m_RingBias + m_Pushed) % m_cbRing);
        }
        UpdateSlowPath();
    }
    const ULONG cbBound = m_Settings.cbBound;
    bool waited = false;
    for (;;) {
        const ULONG taken = m_TakenLow.load(std::memory_order_acquire);
        const ULONG cbFree = cbBound - (static_cast<ULONG>(m_Pushed) - taken);
        const bool gapRoom = m_PendingGap == 0 || m_cGaps < kMaxGaps || !m_Settings.fillSilence;
        // Under Block a sample goes in parts, as room comes (a long one need
        // not wait for the ring to empty); under Drop it goes in whole or
        // not at all, unless it is longer than the whole bound.
        const ULONG cbNow =
            cb <= cbFree ? cb : (m_Settings.overflow == Block || cb > cbBound ? cbFree : 0);
        if (cbNow != 0 && gapRoom) {
            PlaceGap();
            CopyIn(pBytes, cbNow, taken);
            pBytes += cbNow;
            cb -= cbNow;
            if (cb == 0)
                return S_OK;
            continue;
        }
        if (m_Settings.overflow == Drop && cb <= cbBound) {
            if (m_PendingGap == 0)
                ++m_Counters.gaps;
            ++m_Counters.drops;
            m_PendingGap += cb;
            m_Counters.droppedBytes += cb;
            if (m_Settings.byteRate != 0)
                m_Counters.droppedMs = m_Counters.droppedBytes * 1000 / m_Settings.byteRate;
            UpdateSlowPath();
            return S_FALSE;
        }
        if (!waited)
            ++m_Counters.blockedPushes;
        waited = true;
        m_PushWaiting = true;
        WakeWriter();
        ++m_cWaiters;
        SleepConditionVariableCS(&m_cvProgress, m_Lock.Native(), INFINITE);
        --m_cWaiters;
        m_PushWaiting = false;
        if (FAILED(m_Failure))
            return m_Failure;
        if (!m_Running || m_Stopping)
            return HRESULT_FROM_WIN32(ERROR_OPERATION_ABORTED);
    }
}

void CWriteBehindQueue::PlaceGap() {
    if (m_PendingGap == 0)
        return;
    if (!m_Settings.fillSilence) {
        m_PendingGap = 0; // a compressed stream: the gap is only counted
        UpdateSlowPath();
        return;
    }
    if (m_cGaps == kMaxGaps)
        return;
    Gap &gap = m_pGaps[(m_FirstGap + m_cGaps) % kMaxGaps];
    gap.at = m_Pushed;
    gap.cb = m_PendingGap;
    gap.afterBarrier = m_NextTicket;
    ++m_cGaps;
    m_PendingGap = 0;
    UpdateSlowPath();
    WakeWriter();
}

// -- barriers

HRESULT CWriteBehindQueue::Enqueue(Action action, HRESULT *pResult, ULONGLONG *pTicket) {
    if (!action)
        return E_INVALIDARG;
    CAutoLock lock(&m_Lock);
    if (!m_Running)
        return E_UNEXPECTED;
    if (m_Stopping)
        return HRESULT_FROM_WIN32(ERROR_OPERATION_ABORTED);
    PlaceGap();
    Barrier barrier = {m_Pushed, std::move(action), ++m_NextTicket, pResult};
    m_Barriers.push_back(std::move(barrier));
    *pTicket = m_NextTicket;
    WakeWriter();
    return S_OK;
}

HRESULT CWriteBehindQueue::Post(Action action) {
    ULONGLONG ticket = 0;
    return Enqueue(std::move(action), nullptr, &ticket);
}

HRESULT CWriteBehindQueue::RunAfterQueued(Action action) {
    if (GetCurrentThreadId() == WriterThreadId())
        return E_UNEXPECTED; // it would wait for itself
    HRESULT result = E_PENDING;
    ULONGLONG ticket = 0;
    HRESULT hr = Enqueue(std::move(action), &result, &ticket);
    if (FAILED(hr))
        return hr;
    CAutoLock lock(&m_Lock);
    while (m_DoneTicket < ticket) {
        ++m_cWaiters;
        SleepConditionVariableCS(&m_cvProgress, m_Lock.Native(), INFINITE);
        --m_cWaiters;
    }
    return result;
}

void CWriteBehindQueue::SetLayout(ULONGLONG dataStart, bool alignWrites) {
    CAutoLock lock(&m_Lock);
    m_FileOffset = dataStart;
    m_Align = alignWrites;
    // The producer owns the tail, so the wrap moves at its next push, and
    // only if the ring is still empty then.
    if (m_cbRing != 0) {
        m_RebiasPending = true;
        UpdateSlowPath();
    }
}

// -- readers

CWriteBehindQueue::Counters CWriteBehindQueue::GetCounters() const {
    CAutoLock lock(&m_Lock);
    Counters counters = m_Counters;
    // The head moves only under this lock; the tail is the producer's.
    const ULONG queued = m_PushedLow.load(std::memory_order_acquire) - static_cast<ULONG>(m_Taken);
    counters.bytesQueued = queued;
    counters.bytesAccepted = m_Taken + queued;
    counters.highWater = m_HighWater.load(std::memory_order_relaxed);
    return counters;
}

HRESULT CWriteBehindQueue::Failure() const {
    CAutoLock lock(&m_Lock);
    return m_Failure;
}

DWORD CWriteBehindQueue::FailureWin32() const {
    const HRESULT hr = Failure();
    if (SUCCEEDED(hr))
        return NO_ERROR;
    if (HRESULT_FACILITY(hr) == FACILITY_WIN32)
        return HRESULT_CODE(hr);
    return hr == E_OUTOFMEMORY ? ERROR_OUTOFMEMORY : ERROR_GEN_FAILURE;
}

bool CWriteBehindQueue::Running() const {
    // Asked at every sample; only Start and Stop change it.
    return m_Running.load(std::memory_order_acquire);
}

DWORD CWriteBehindQueue::WriterThreadId() const {
    CAutoLock lock(&m_Lock);
    return m_ThreadId;
}

// -- the writer thread

DWORD WINAPI CWriteBehindQueue::ThreadMain(void *pThis) {
    CWriteBehindQueue *pQueue = static_cast<CWriteBehindQueue *>(pThis);
    pQueue->WriterLoop();
    // Stop may return, and the queue go, as soon as the event is set.
    HANDLE hDone;
    HMODULE hModule;
    {
        CAutoLock lock(&pQueue->m_Lock);
        hDone = pQueue->m_hDone;
        hModule = pQueue->m_hThreadModule;
        pQueue->m_hThreadModule = nullptr;
    }
    SetEvent(hDone);
    FreeLibraryAndExitThread(hModule, 0);
}

void CWriteBehindQueue::KeepFailure(HRESULT hr) {
    if (SUCCEEDED(m_Failure))
        m_Failure = hr;
    UpdateSlowPath();
    Progress();
}

void CWriteBehindQueue::Progress() {
    // Waiters count themselves under the lock before they wait, so none is
    // missed; without them the wake is saved.
    if (m_cWaiters != 0)
        WakeAllConditionVariable(&m_cvProgress);
}

void CWriteBehindQueue::WakeWriter() {
    if (m_WriterSleeping.load(std::memory_order_relaxed)) {
        m_WriterSleeping.store(false, std::memory_order_relaxed);
        WakeConditionVariable(&m_cvWork);
    }
}

void CWriteBehindQueue::WriterSleep(ULONG wakeAt, ULONG pushedSeen, DWORD ms) {
    m_WakeAt.store(wakeAt, std::memory_order_relaxed);
    m_WriterSleeping.store(true, std::memory_order_seq_cst);
    // A push that came after the look but before the flag was up did not
    // see it; looking again here catches it.
    if (m_PushedLow.load(std::memory_order_seq_cst) == pushedSeen)
        SleepConditionVariableCS(&m_cvWork, m_Lock.Native(), ms);
    m_WriterSleeping.store(false, std::memory_order_relaxed);
}

ULONG CWriteBehindQueue::NextBlock(ULONG cbReady, bool force) const {
    if (!force && cbReady < WantedForBlock())
        return 0;
    const ULONG index = static_cast<ULONG>((m_RingBias + m_Taken) % m_cbRing);
    ULONG cb = cbReady;
    // Bytes past the ring's end follow in the next block; a short piece up to
    // the end cannot wait for company (only after a new layout is the wrap
    // off an aligned file offset).
    const bool wraps = cb > m_cbRing - index;
    if (wraps)
        cb = m_cbRing - index;
    if (cb > kMaxBlock)
        cb = kMaxBlock;
    if (m_Align) {
        const ULONGLONG end = (m_FileOffset + cb) & ~static_cast<ULONGLONG>(kAlign - 1);
        if (end > m_FileOffset)
            return static_cast<ULONG>(end - m_FileOffset);
        return force || wraps ? cb : 0;
    }
    if (wraps)
        return cb;
    return cb >= kAlign || force ? cb : 0;
}

ULONG CWriteBehindQueue::WantedForBlock() const {
    // A longest block, not the next aligned one: every wake costs the
    // pushing thread a call into the system, and a stream that comes more
    // slowly than that is written at the hold time anyway.
    const ULONG half = m_Settings.cbBound / 2 + m_Settings.cbBound % 2;
    return kMaxBlock < half ? kMaxBlock : half;
}

HRESULT CWriteBehindQueue::WriteSilence(ULONGLONG cb, bool *pRefreshed) {
    ULONGLONG offset = m_FileOffset; // only the writer thread moves it
    const bool align = m_Align;
    while (cb != 0) {
        ULONG piece = kAlign;
        if (align && offset % kAlign != 0)
            piece = static_cast<ULONG>(kAlign - offset % kAlign);
        piece = static_cast<ULONG>(Min64(piece, cb));
        bool refreshed = false;
        HRESULT hr = m_pSink->WriteBehind(m_pSilence, piece, &refreshed);
        if (FAILED(hr))
            return hr;
        *pRefreshed = *pRefreshed || refreshed;
        cb -= piece;
        offset += piece;
        CAutoLock lock(&m_Lock);
        m_FileOffset += piece;
        m_Counters.bytesWritten += piece;
    }
    return S_OK;
}

void CWriteBehindQueue::AfterWrite(bool refreshed) {
    if (!refreshed || m_Settings.flushEveryMs == 0)
        return;
    const ULONGLONG now = m_pSink->WriterClockMs();
    if (now - m_LastFlushMs < m_Settings.flushEveryMs)
        return;
    m_LastFlushMs = now;
    const HRESULT hr = m_pSink->FlushToDevice();
    CAutoLock lock(&m_Lock);
    ++m_Counters.flushes;
    if (FAILED(hr))
        KeepFailure(hr);
}

void CWriteBehindQueue::WriterLoop() {
    ULONGLONG holdSince = 0; // when the writer began waiting for a fuller block
    CAutoLock lock(&m_Lock);
    for (;;) {
        // The tail first, then the markers: a gap or barrier placed at a
        // point is in the lists before any byte behind it is published.
        const ULONG pushed = m_PushedLow.load(std::memory_order_acquire);
        // A barrier at the head: every byte before it is with the sink.
        // At the same point, the one placed first goes first.
        if (!m_Barriers.empty() && m_Barriers.front().at <= m_Taken &&
            (m_cGaps == 0 || m_pGaps[m_FirstGap].at > m_Taken ||
             m_Barriers.front().ticket <= m_pGaps[m_FirstGap].afterBarrier)) {
            Barrier barrier = std::move(m_Barriers.front());
            m_Barriers.pop_front();
            m_Lock.Unlock();
            const HRESULT hr = barrier.action();
            m_Lock.Lock();
            if (FAILED(hr))
                KeepFailure(hr);
            if (barrier.pResult != nullptr)
                *barrier.pResult = hr;
            m_DoneTicket = barrier.ticket;
            Progress();
            continue;
        }
        // A gap at the head: silence of the dropped length, before the
        // sample that followed the drops.
        if (m_cGaps != 0 && m_pGaps[m_FirstGap].at <= m_Taken) {
            const ULONGLONG cbGap = m_pGaps[m_FirstGap].cb;
            m_FirstGap = (m_FirstGap + 1) % kMaxGaps;
            --m_cGaps;
            if (FAILED(m_Failure))
                continue;
            bool refreshed = false;
            m_Lock.Unlock();
            HRESULT hr = WriteSilence(cbGap, &refreshed);
            if (SUCCEEDED(hr))
                AfterWrite(refreshed);
            m_Lock.Lock();
            if (FAILED(hr))
                KeepFailure(hr);
            continue;
        }
        ULONGLONG cbReady = pushed - static_cast<ULONG>(m_Taken);
        bool marker = false;
        if (!m_Barriers.empty()) {
            cbReady = Min64(cbReady, m_Barriers.front().at - m_Taken);
            marker = true;
        }
        if (m_cGaps != 0) {
            cbReady = Min64(cbReady, m_pGaps[m_FirstGap].at - m_Taken);
            marker = true;
        }
        if (cbReady != 0 && FAILED(m_Failure)) {
            // Nothing more reaches the file after a failure; the bytes go.
            m_Taken += cbReady;
            m_TakenLow.store(static_cast<ULONG>(m_Taken), std::memory_order_release);
            Progress();
            continue;
        }
        if (cbReady == 0) {
            if (m_Stopping && !marker)
                break;
            // Nothing to write: the first byte pushed wakes the writer, so
            // its hold time starts then.
            // (A hold time of 0 still sleeps a little: the sleep is the
            // backstop for a wake the lock-free push missed.)
            WriterSleep(pushed + 1, pushed, m_Settings.holdMs != 0 ? m_Settings.holdMs : 1);
            holdSince = 0;
            continue;
        }
        const ULONGLONG now = GetTickCount64();
        const bool held = holdSince != 0 && now - holdSince >= m_Settings.holdMs;
        const ULONG queued = pushed - static_cast<ULONG>(m_Taken);
        const bool force =
            marker || m_Stopping || held || m_PushWaiting || queued * 2ULL >= m_Settings.cbBound;
        const ULONG cb = NextBlock(static_cast<ULONG>(Min64(cbReady, kMaxBlock)), force);
        if (cb == 0) {
            // Too little for a good block: wait a while for more.
            if (holdSince == 0)
                holdSince = now;
            const ULONGLONG waited = now - holdSince;
            const DWORD wait =
                waited >= m_Settings.holdMs ? 0 : static_cast<DWORD>(m_Settings.holdMs - waited);
            if (wait != 0)
                WriterSleep(static_cast<ULONG>(m_Taken) + WantedForBlock(), pushed, wait);
            continue;
        }
        holdSince = 0;
        const BYTE *pBlock = m_pRing + (m_RingBias + m_Taken) % m_cbRing;
        bool refreshed = false;
        m_Lock.Unlock();
        HRESULT hr = m_pSink->WriteBehind(pBlock, cb, &refreshed);
        if (SUCCEEDED(hr))
            AfterWrite(refreshed);
        m_Lock.Lock();
        m_Taken += cb;
        m_TakenLow.store(static_cast<ULONG>(m_Taken), std::memory_order_release);
        // The room just made may be enough; a Push that still finds too
        // little says so again.
        m_PushWaiting = false;
        if (SUCCEEDED(hr)) {
            m_FileOffset += cb;
            m_Counters.bytesWritten += cb;
        } else {
            KeepFailure(hr);
        }
        Progress();
    }
}
