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
} // namespace

CWriteBehindQueue::CWriteBehindQueue() = default;

CWriteBehindQueue::~CWriteBehindQueue() {
    Stop();
}

// -- starting and stopping

HRESULT CWriteBehindQueue::Start(CBaseWriteBehindSink *pSink, const Settings &settings) {
    if (pSink == nullptr || settings.cbBound == 0)
        return E_INVALIDARG;
    CAutoLock lock(&m_Lock);
    if (m_Running)
        return E_UNEXPECTED;
    m_pSink = pSink;
    m_Settings = settings;
    // The ring is a whole number of alignment units, so with the bias below
    // its wrap falls on an aligned file offset and never splits a block.
    m_cbRing = ((settings.cbBound + kAlign - 1) / kAlign) * kAlign;
    m_pRing = static_cast<BYTE *>(
        VirtualAlloc(nullptr, m_cbRing, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE));
    m_pSilence = static_cast<BYTE *>(
        VirtualAlloc(nullptr, kAlign, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE));
    m_pGaps = static_cast<Gap *>(
        VirtualAlloc(nullptr, kMaxGaps * sizeof(Gap), MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE));
    if (m_pRing == nullptr || m_pSilence == nullptr || m_pGaps == nullptr) {
        FreeResources();
        return E_OUTOFMEMORY;
    }
    std::memset(m_pSilence, settings.silenceByte, kAlign);
    // Auto-reset: a wake that finds nothing to do costs one more look, and
    // no call resets it (every call into the system counts on this path).
    m_hWork = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    m_hProgress = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (m_hWork == nullptr || m_hProgress == nullptr) {
        const HRESULT hr = HRESULT_FROM_WIN32(GetLastError());
        FreeResources();
        return hr;
    }
    m_RingBias = static_cast<ULONG>(settings.dataStart % kAlign);
    m_TailIndex = m_RingBias;
    m_Pushed = m_Taken = 0;
    m_FileOffset = settings.dataStart;
    m_Align = settings.alignWrites;
    m_cGaps = m_FirstGap = 0;
    m_PendingGap = 0;
    m_Barriers.clear();
    m_NextTicket = m_DoneTicket = 0;
    m_Stopping = false;
    m_WriterWaiting = false;
    m_Failure = S_OK;
    m_Counters = Counters();
    m_LastFlushMs = pSink->WriterClockMs(); // the cadence counts from the start
    m_hThread = CreateThread(nullptr, 0, ThreadMain, this, 0, &m_ThreadId);
    if (m_hThread == nullptr) {
        const HRESULT hr = HRESULT_FROM_WIN32(GetLastError());
        FreeResources();
        return hr;
    }
    m_Running = true;
    return S_OK;
}

HRESULT CWriteBehindQueue::Stop() {
    HANDLE hThread = nullptr;
    {
        CAutoLock lock(&m_Lock);
        if (!m_Running)
            return S_OK;
        if (GetCurrentThreadId() == m_ThreadId)
            return E_UNEXPECTED; // an action cannot wait for its own thread
        // What was dropped at the very end still takes its time in the file.
        PlaceGap();
        m_Stopping = true;
        SetEvent(m_hWork);
        hThread = m_hThread;
    }
    WaitForSingleObject(hThread, INFINITE);
    CAutoLock lock(&m_Lock);
    // A Push that waited for room answers that the queue stopped; the events
    // close only once every such caller has left its wait.
    SetEvent(m_hProgress);
    while (m_cWaiters != 0) {
        m_Lock.Unlock();
        SwitchToThread();
        m_Lock.Lock();
    }
    FreeResources();
    m_Running = false;
    m_Stopping = false;
    return m_Failure;
}

void CWriteBehindQueue::FreeResources() {
    if (m_hThread != nullptr) {
        CloseHandle(m_hThread);
        m_hThread = nullptr;
    }
    m_ThreadId = 0;
    if (m_hWork != nullptr) {
        CloseHandle(m_hWork);
        m_hWork = nullptr;
    }
    if (m_hProgress != nullptr) {
        CloseHandle(m_hProgress);
        m_hProgress = nullptr;
    }
    if (m_pRing != nullptr)
        VirtualFree(m_pRing, 0, MEM_RELEASE);
    if (m_pSilence != nullptr)
        VirtualFree(m_pSilence, 0, MEM_RELEASE);
    if (m_pGaps != nullptr)
        VirtualFree(m_pGaps, 0, MEM_RELEASE);
    m_pRing = m_pSilence = nullptr;
    m_pGaps = nullptr;
    m_cbRing = 0;
    m_Barriers.clear();
}

// -- the streaming side

HRESULT CWriteBehindQueue::Push(const void *pData, ULONG cb) {
    const BYTE *pBytes = static_cast<const BYTE *>(pData);
    CAutoLock lock(&m_Lock);
    if (!m_Running)
        return E_UNEXPECTED;
    if (m_Stopping)
        return HRESULT_FROM_WIN32(ERROR_OPERATION_ABORTED);
    if (FAILED(m_Failure))
        return m_Failure;
    if (cb == 0)
        return S_OK;
    const ULONG cbBound = m_Settings.cbBound;
    bool waited = false;
    for (;;) {
        const ULONG cbFree = cbBound - m_Counters.bytesQueued;
        const bool gapRoom = m_PendingGap == 0 || m_cGaps < kMaxGaps || !m_Settings.fillSilence;
        // A sample longer than the whole bound goes in parts, as room comes.
        const ULONG cbNow = cb <= cbBound ? (cb <= cbFree ? cb : 0) : cbFree;
        if (cbNow != 0 && gapRoom) {
            PlaceGap();
            const ULONG index = m_TailIndex;
            const ULONG cbFirst = cbNow < m_cbRing - index ? cbNow : m_cbRing - index;
            std::memcpy(m_pRing + index, pBytes, cbFirst);
            std::memcpy(m_pRing, pBytes + cbFirst, cbNow - cbFirst);
            m_Pushed += cbNow;
            m_TailIndex = cbNow < m_cbRing - index ? index + cbNow : cbNow - (m_cbRing - index);
            m_Counters.bytesAccepted += cbNow;
            m_Counters.bytesQueued += cbNow;
            if (m_Counters.bytesQueued > m_Counters.highWater)
                m_Counters.highWater = m_Counters.bytesQueued;
            // Waking the writer costs a call into the system; only do it when
            // it sleeps with nothing to write (so its hold time starts), or
            // when it has a longest block (or half the ring) to write. Less
            // waits for the hold time.
            if (m_WriterWaiting && (m_WriterIdle || m_Counters.bytesQueued >= kMaxBlock ||
                                    m_Counters.bytesQueued * 2ULL >= cbBound)) {
                m_WriterWaiting = false;
                SetEvent(m_hWork);
            }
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
            return S_FALSE;
        }
        if (!waited)
            ++m_Counters.blockedPushes;
        waited = true;
        m_PushWaiting = true;
        if (m_WriterWaiting) {
            m_WriterWaiting = false;
            SetEvent(m_hWork);
        }
        ResetEvent(m_hProgress);
        HANDLE hProgress = m_hProgress;
        ++m_cWaiters;
        m_Lock.Unlock();
        WaitForSingleObject(hProgress, INFINITE);
        m_Lock.Lock();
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
    if (m_WriterWaiting) {
        m_WriterWaiting = false;
        SetEvent(m_hWork);
    }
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
    m_WriterWaiting = false;
    SetEvent(m_hWork);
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
        ResetEvent(m_hProgress);
        HANDLE hProgress = m_hProgress;
        ++m_cWaiters;
        m_Lock.Unlock();
        WaitForSingleObject(hProgress, INFINITE);
        m_Lock.Lock();
        --m_cWaiters;
    }
    return result;
}

void CWriteBehindQueue::SetLayout(ULONGLONG dataStart, bool alignWrites) {
    CAutoLock lock(&m_Lock);
    m_FileOffset = dataStart;
    m_Align = alignWrites;
    // With the ring empty its wrap can move onto an aligned offset of the new
    // file, as at the start.
    if (m_Pushed == m_Taken && m_cbRing != 0) {
        m_RingBias = static_cast<ULONG>((dataStart + kAlign - m_Taken % kAlign) % kAlign);
        m_TailIndex = static_cast<ULONG>((m_RingBias + m_Pushed) % m_cbRing);
    }
}

// -- readers

CWriteBehindQueue::Counters CWriteBehindQueue::GetCounters() const {
    CAutoLock lock(&m_Lock);
    return m_Counters;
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
    CAutoLock lock(&m_Lock);
    return m_Running;
}

DWORD CWriteBehindQueue::WriterThreadId() const {
    CAutoLock lock(&m_Lock);
    return m_ThreadId;
}

// -- the writer thread

DWORD WINAPI CWriteBehindQueue::ThreadMain(void *pThis) {
    static_cast<CWriteBehindQueue *>(pThis)->WriterLoop();
    return 0;
}

void CWriteBehindQueue::KeepFailure(HRESULT hr) {
    if (SUCCEEDED(m_Failure))
        m_Failure = hr;
    Progress();
}

void CWriteBehindQueue::Progress() {
    // Waiters count themselves under the lock before they wait, so none is
    // missed; without them the call into the system is saved.
    if (m_cWaiters != 0)
        SetEvent(m_hProgress);
}

ULONG CWriteBehindQueue::NextBlock(ULONG cbReady, bool force) const {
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

HRESULT CWriteBehindQueue::WriteRing(ULONGLONG from, ULONG cb, bool *pRefreshed) {
    const ULONG index = static_cast<ULONG>((m_RingBias + from) % m_cbRing);
    return m_pSink->WriteBehind(m_pRing + index, cb, pRefreshed);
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
        ULONGLONG cbReady = m_Pushed - m_Taken;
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
            m_Counters.bytesQueued -= static_cast<ULONG>(cbReady);
            Progress();
            continue;
        }
        if (cbReady == 0) {
            if (m_Stopping && !marker)
                break;
            m_WriterWaiting = m_WriterIdle = true;
            HANDLE hWork = m_hWork;
            m_Lock.Unlock();
            WaitForSingleObject(hWork, INFINITE);
            m_Lock.Lock();
            m_WriterWaiting = m_WriterIdle = false;
            holdSince = 0;
            continue;
        }
        const ULONGLONG now = GetTickCount64();
        const bool held = holdSince != 0 && now - holdSince >= m_Settings.holdMs;
        const bool force = marker || m_Stopping || held || m_PushWaiting ||
                           m_Counters.bytesQueued * 2ULL >= m_Settings.cbBound;
        const ULONG cb = NextBlock(static_cast<ULONG>(Min64(cbReady, kMaxBlock)), force);
        if (cb == 0) {
            // Too little for a good block: wait a while for more.
            if (holdSince == 0)
                holdSince = now;
            const ULONGLONG waited = now - holdSince;
            const DWORD wait =
                waited >= m_Settings.holdMs ? 0 : static_cast<DWORD>(m_Settings.holdMs - waited);
            m_WriterWaiting = true;
            HANDLE hWork = m_hWork;
            m_Lock.Unlock();
            WaitForSingleObject(hWork, wait);
            m_Lock.Lock();
            m_WriterWaiting = false;
            continue;
        }
        holdSince = 0;
        const ULONGLONG from = m_Taken;
        bool refreshed = false;
        m_Lock.Unlock();
        HRESULT hr = WriteRing(from, cb, &refreshed);
        if (SUCCEEDED(hr))
            AfterWrite(refreshed);
        m_Lock.Lock();
        m_Taken += cb;
        m_Counters.bytesQueued -= cb;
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
