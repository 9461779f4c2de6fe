// The write-behind queue against a sink that stalls on command: the overflow
// policies, ordered barriers, kept failures, coalesced aligned blocks, the
// flush cadence, the writer thread's end and the allocation-free push.
#include <windows.h>
#include <gtest/gtest.h>

#include <vector>

#include "CAllocationCounter.h"
#include "CTestWriteBehindSink.h"
#include "common/fileio/CWriteBehindQueue.h"

namespace {

typedef std::vector<BYTE> Bytes;

// Bytes no two pushes share, so a lost, repeated or misplaced byte shows.
Bytes Pattern(ULONG cb, ULONG seed) {
    Bytes bytes(cb);
    for (ULONG i = 0; i < cb; ++i)
        bytes[i] = static_cast<BYTE>((i * 7 + seed * 31 + (i >> 8)) & 0xFF);
    return bytes;
}

Bytes Cat(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes &part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

CWriteBehindQueue::Settings SmallRing(CWriteBehindQueue::Overflow overflow) {
    CWriteBehindQueue::Settings settings;
    settings.cbBound = 4096;
    settings.overflow = overflow;
    return settings;
}

// Waits for a condition another thread brings about; the guard only keeps a
// broken test from hanging.
template <typename Condition> bool WaitFor(Condition condition) {
    const ULONGLONG until = GetTickCount64() + 20000;
    while (!condition()) {
        if (GetTickCount64() > until)
            return false;
        SwitchToThread();
    }
    return true;
}

struct PushArgs {
    CWriteBehindQueue *pQueue;
    const Bytes *pData;
    HRESULT hr;
};

DWORD WINAPI PushThread(void *pv) {
    PushArgs *pArgs = static_cast<PushArgs *>(pv);
    pArgs->hr = pArgs->pQueue->Push(pArgs->pData->data(), static_cast<ULONG>(pArgs->pData->size()));
    return 0;
}

// Pushes a then b while the sink holds the write of a: 4000 of 4096 bytes
// are then taken.
void FillWhileHeld(CWriteBehindQueue &queue, CTestWriteBehindSink &sink, const Bytes &a,
                   const Bytes &b) {
    sink.HoldNext();
    ASSERT_EQ(S_OK, queue.Push(a.data(), static_cast<ULONG>(a.size())));
    ASSERT_TRUE(sink.WaitHeld()) << "3000 of 4096 bytes are written at once";
    ASSERT_EQ(S_OK, queue.Push(b.data(), static_cast<ULONG>(b.size())));
}

TEST(WriteBehindQueue, BlockWaitsForRoomAndLosesNothing) {
    CTestWriteBehindSink sink;
    CWriteBehindQueue queue;
    ASSERT_EQ(S_OK, queue.Start(&sink, SmallRing(CWriteBehindQueue::Block)));
    const Bytes a = Pattern(3000, 1), b = Pattern(1000, 2), c = Pattern(1000, 3);
    FillWhileHeld(queue, sink, a, b);

    PushArgs args = {&queue, &c, E_PENDING};
    HANDLE hPusher = CreateThread(nullptr, 0, PushThread, &args, 0, nullptr);
    ASSERT_NE(nullptr, hPusher);
    ASSERT_TRUE(WaitFor([&] { return queue.GetCounters().blockedPushes == 1; }));
    EXPECT_EQ(static_cast<DWORD>(WAIT_TIMEOUT), WaitForSingleObject(hPusher, 0))
        << "the push returned while the disk held the ring full";
    EXPECT_EQ(4096u, queue.GetCounters().highWater) << "the part of c that fits went in";

    sink.Release();
    EXPECT_EQ(static_cast<DWORD>(WAIT_OBJECT_0), WaitForSingleObject(hPusher, 20000));
    CloseHandle(hPusher);
    EXPECT_EQ(S_OK, args.hr);
    EXPECT_EQ(S_OK, queue.Stop());
    EXPECT_EQ(Cat({a, b, c}), sink.Bytes());
    const CWriteBehindQueue::Counters counters = queue.GetCounters();
    EXPECT_EQ(0u, counters.drops);
    EXPECT_EQ(5000u, counters.bytesAccepted);
    EXPECT_EQ(5000u, counters.bytesWritten);
}

// Two samples (1000 and 500 bytes) are refused while the ring is full; what
// the file then holds in their place, and where.
TEST(WriteBehindQueue, DropCountsAndFillsTheGapInPlace) {
    struct Case {
        const char *name;
        bool fillSilence;
        BYTE silenceByte;
        bool pushAfter; // a sample that fits comes after the drops
        ULONG cbFill;   // bytes in place of the dropped ones
    };
    const Case cases[] = {
        {"16-bit PCM", true, 0x00, true, 1500},
        {"8-bit PCM", true, 0x80, true, 1500},
        {"compressed", false, 0x00, true, 0},
        {"drops at the end", true, 0x00, false, 1500},
    };
    for (const Case &test : cases) {
        SCOPED_TRACE(test.name);
        CTestWriteBehindSink sink;
        CWriteBehindQueue queue;
        CWriteBehindQueue::Settings settings = SmallRing(CWriteBehindQueue::Drop);
        settings.fillSilence = test.fillSilence;
        settings.silenceByte = test.silenceByte;
        settings.byteRate = 1000;
        ASSERT_EQ(S_OK, queue.Start(&sink, settings));
        const Bytes a = Pattern(3000, 1), b = Pattern(1000, 2), e = Pattern(800, 5);
        FillWhileHeld(queue, sink, a, b);
        const Bytes c = Pattern(1000, 3), d = Pattern(500, 4);
        EXPECT_EQ(S_FALSE, queue.Push(c.data(), 1000));
        EXPECT_EQ(S_FALSE, queue.Push(d.data(), 500));
        CWriteBehindQueue::Counters counters = queue.GetCounters();
        EXPECT_EQ(2u, counters.drops);
        EXPECT_EQ(1u, counters.gaps);
        EXPECT_EQ(1500u, counters.droppedBytes);
        EXPECT_EQ(1500u, counters.droppedMs);
        EXPECT_EQ(0u, counters.blockedPushes);

        sink.Release();
        ASSERT_EQ(S_OK, queue.RunAfterQueued([] { return S_OK; }));
        if (test.pushAfter) {
            EXPECT_EQ(S_OK, queue.Push(e.data(), 800));
        }
        EXPECT_EQ(S_OK, queue.Stop());
        const Bytes fill(test.cbFill, test.silenceByte);
        EXPECT_EQ(Cat({a, b, fill, test.pushAfter ? e : Bytes()}), sink.Bytes());
        counters = queue.GetCounters();
        EXPECT_EQ(4000u + (test.pushAfter ? 800u : 0u) + test.cbFill, counters.bytesWritten);
    }
}

TEST(WriteBehindQueue, BarriersRunInOrderBehindTheQueuedBytes) {
    CTestWriteBehindSink sink;
    CWriteBehindQueue queue;
    ASSERT_EQ(S_OK, queue.Start(&sink, SmallRing(CWriteBehindQueue::Block)));
    const Bytes a = Pattern(3000, 1), b = Pattern(1000, 2), c = Pattern(700, 3);
    std::vector<size_t> seen; // bytes with the sink when each action ran
    std::vector<int> order;
    const DWORD writer = queue.WriterThreadId();
    std::vector<DWORD> threads;
    auto action = [&](int id, HRESULT hr) {
        return [&, id, hr] {
            order.push_back(id);
            seen.push_back(sink.Bytes().size());
            threads.push_back(GetCurrentThreadId());
            return hr;
        };
    };
    FillWhileHeld(queue, sink, a, b);
    ASSERT_EQ(S_OK, queue.Post(action(1, S_OK)));
    EXPECT_TRUE(order.empty()) << "an action ran while bytes before it were held";
    ASSERT_EQ(S_OK, queue.Push(c.data(), 0)); // an empty push changes nothing
    sink.Release();
    ASSERT_EQ(S_OK, queue.Push(c.data(), 700));
    // RunAfterQueued answers the action's own result.
    EXPECT_EQ(S_FALSE, queue.RunAfterQueued(action(2, S_FALSE)));
    EXPECT_EQ(S_OK, queue.Stop());
    EXPECT_EQ((std::vector<int>{1, 2}), order);
    EXPECT_EQ((std::vector<size_t>{4000, 4700}), seen);
    EXPECT_EQ((std::vector<DWORD>{writer, writer}), threads);
    EXPECT_EQ(0u, sink.CallsFromOtherThreads(writer));
}

TEST(WriteBehindQueue, FailureIsKeptAndAnsweredToEveryPush) {
    const HRESULT kDiskFull = HRESULT_FROM_WIN32(ERROR_DISK_FULL);
    CTestWriteBehindSink sink;
    CWriteBehindQueue queue;
    ASSERT_EQ(S_OK, queue.Start(&sink, SmallRing(CWriteBehindQueue::Block)));
    const Bytes a = Pattern(3000, 1), b = Pattern(1000, 2);
    sink.FailNext(kDiskFull);
    FillWhileHeld(queue, sink, a, b); // b is queued behind the failing write
    sink.Release();
    bool ranAfter = false;
    EXPECT_EQ(S_OK, queue.RunAfterQueued([&] {
        ranAfter = true; // a finish still runs to describe what is on disk
        return S_OK;
    }));
    EXPECT_TRUE(ranAfter);
    EXPECT_EQ(kDiskFull, queue.Failure());
    EXPECT_EQ(static_cast<DWORD>(ERROR_DISK_FULL), queue.FailureWin32());
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(kDiskFull, queue.Push(b.data(), 10)) << "push " << i;
    EXPECT_EQ(kDiskFull, queue.Stop());
    EXPECT_TRUE(sink.Bytes().empty()) << "bytes behind a failed write reached the file";
    const CWriteBehindQueue::Counters counters = queue.GetCounters();
    EXPECT_EQ(0u, counters.bytesWritten);
    EXPECT_EQ(0u, counters.bytesQueued);
    EXPECT_EQ(4000u, counters.bytesAccepted);
}

// 64-byte samples behind a 46-byte header, through a ring smaller than the
// stream so it wraps: every block the sink gets but the last ends on a
// 64 KiB file offset, and a switch to a layout with its data at 100 starts
// the alignment again from there.
TEST(WriteBehindQueue, SmallSamplesBecomeFewAlignedBlocks) {
    CTestWriteBehindSink sink(46);
    CWriteBehindQueue queue;
    CWriteBehindQueue::Settings settings;
    settings.cbBound = 131072;
    settings.dataStart = 46;
    settings.alignWrites = true;
    settings.holdMs = 600000; // only whole blocks, the forced ones aside
    ASSERT_EQ(S_OK, queue.Start(&sink, settings));
    const Bytes stream = Pattern(1048576, 9);
    for (size_t at = 0; at < stream.size(); at += 64)
        ASSERT_EQ(S_OK, queue.Push(&stream[at], 64));
    size_t cFirstFile = 0;
    ASSERT_EQ(S_OK, queue.RunAfterQueued([&] {
        cFirstFile = sink.Writes().size();
        sink.NewFile(100);
        queue.SetLayout(100, true);
        return S_OK;
    }));
    const Bytes second = Pattern(200000, 10);
    for (size_t at = 0; at < second.size(); at += 4096)
        ASSERT_EQ(S_OK, queue.Push(&second[at], 4096 < second.size() - at
                                                    ? 4096
                                                    : static_cast<ULONG>(second.size() - at)));
    EXPECT_EQ(S_OK, queue.Stop());
    EXPECT_EQ(Cat({stream, second}), sink.Bytes());

    const std::vector<CTestWriteBehindSink::Write> writes = sink.Writes();
    ASSERT_GT(writes.size(), cFirstFile);
    // 1 MiB from offset 46 ends at 1048622: 16 aligned blocks at most, and the
    // rest that the switch forces out.
    EXPECT_LE(cFirstFile, 17u);
    for (size_t i = 0; i < writes.size(); ++i) {
        if (i + 1 == cFirstFile || i + 1 == writes.size())
            continue; // the forced ends of the two files
        EXPECT_EQ(0u, (writes[i].offset + writes[i].cb) % 65536)
            << "write " << i << " at " << writes[i].offset << ", " << writes[i].cb << " bytes";
    }
    EXPECT_EQ(100u, writes[cFirstFile].offset) << "the new file's first block";
}

// A slow stream never fills a block: what it pushes still reaches the sink
// within the hold time, without a barrier or a Stop to force it out.
TEST(WriteBehindQueue, AFewBytesGoOutWithinTheHoldTime) {
    CTestWriteBehindSink sink(46);
    CWriteBehindQueue queue;
    CWriteBehindQueue::Settings settings;
    settings.cbBound = 1764000;
    settings.dataStart = 46;
    settings.alignWrites = true;
    settings.holdMs = 50;
    ASSERT_EQ(S_OK, queue.Start(&sink, settings));
    const Bytes a = Pattern(100, 1), b = Pattern(300, 2);
    ASSERT_EQ(S_OK, queue.Push(a.data(), 100));
    EXPECT_TRUE(WaitFor([&] { return sink.Written() == 100; })) << sink.Written();
    ASSERT_EQ(S_OK, queue.Push(b.data(), 300));
    EXPECT_TRUE(WaitFor([&] { return sink.Written() == 400; })) << sink.Written();
    EXPECT_EQ(Cat({a, b}), sink.Bytes());
    EXPECT_EQ(S_OK, queue.Stop());
}

TEST(WriteBehindQueue, FlushesAfterARefreshAtTheCadence) {
    struct Step {
        ULONGLONG clockMs;
        bool refresh;
        ULONG flushes; // expected so far
    };
    const Step steps[] = {
        {500, true, 0},   // under a second since the start
        {1000, true, 1},  // due
        {1500, true, 1},  // half a second since the last
        {2600, false, 1}, // due, but the sizes were not refreshed
        {2700, true, 2},
    };
    CTestWriteBehindSink sink;
    CWriteBehindQueue queue;
    CWriteBehindQueue::Settings settings = SmallRing(CWriteBehindQueue::Block);
    settings.flushEveryMs = 1000;
    ASSERT_EQ(S_OK, queue.Start(&sink, settings));
    const Bytes a = Pattern(3000, 1);
    for (const Step &step : steps) {
        SCOPED_TRACE(step.clockMs);
        sink.SetClock(step.clockMs);
        sink.SetRefreshes(step.refresh);
        ASSERT_EQ(S_OK, queue.Push(a.data(), 3000));
        ASSERT_EQ(S_OK, queue.RunAfterQueued([] { return S_OK; }));
        EXPECT_EQ(step.flushes, sink.Flushes());
    }
    EXPECT_EQ(2u, queue.GetCounters().flushes);
    const DWORD writer = queue.WriterThreadId();
    EXPECT_EQ(S_OK, queue.Stop());
    EXPECT_EQ(0u, sink.CallsFromOtherThreads(writer)) << "a flush or write off the writer thread";
}

TEST(WriteBehindQueue, TheWriterThreadEndsAtStopAndWithTheQueue) {
    CTestWriteBehindSink sink;
    HANDLE hThread = nullptr;
    {
        CWriteBehindQueue queue;
        ASSERT_EQ(S_OK, queue.Start(&sink, SmallRing(CWriteBehindQueue::Block)));
        EXPECT_EQ(E_UNEXPECTED, queue.Start(&sink, SmallRing(CWriteBehindQueue::Block)));
        hThread = OpenThread(SYNCHRONIZE, FALSE, queue.WriterThreadId());
        ASSERT_NE(nullptr, hThread);
        const Bytes a = Pattern(100, 1);
        ASSERT_EQ(S_OK, queue.Push(a.data(), 100));
        EXPECT_EQ(S_OK, queue.Stop());
        // Stop returns once the thread is done with the queue; the thread
        // itself ends right after (the wait only guards a broken build).
        EXPECT_EQ(static_cast<DWORD>(WAIT_OBJECT_0), WaitForSingleObject(hThread, 20000));
        CloseHandle(hThread);
        EXPECT_FALSE(queue.Running());
        EXPECT_EQ(E_UNEXPECTED, queue.Push(a.data(), 100));
        EXPECT_EQ(a, sink.Bytes()) << "Stop wrote what was queued";

        // Started again, then destroyed with bytes queued: they are written
        // and the thread is gone.
        ASSERT_EQ(S_OK, queue.Start(&sink, SmallRing(CWriteBehindQueue::Block)));
        hThread = OpenThread(SYNCHRONIZE, FALSE, queue.WriterThreadId());
        ASSERT_NE(nullptr, hThread);
        ASSERT_EQ(S_OK, queue.Push(a.data(), 100));
    }
    EXPECT_EQ(static_cast<DWORD>(WAIT_OBJECT_0), WaitForSingleObject(hThread, 20000));
    CloseHandle(hThread);
    EXPECT_EQ(200u, sink.Bytes().size());

    CWriteBehindQueue queue;
    CWriteBehindQueue::Settings none;
    EXPECT_EQ(E_INVALIDARG, queue.Start(&sink, none)) << "no bound";
    EXPECT_EQ(E_INVALIDARG, queue.Start(nullptr, SmallRing(CWriteBehindQueue::Block)));
    EXPECT_EQ(S_OK, queue.Stop()) << "stopping a queue never started";
}

// The allocation counter sees this program's own heap calls (the runtime's
// malloc, the Win32 heap, virtual memory), the writer thread's included.
TEST(WriteBehindQueue, PushAllocatesNothing) {
    ASSERT_GT(CAllocationCounter::Hook(GetModuleHandleW(nullptr)), 0);
    CTestWriteBehindSink sink;
    sink.SetRecording(false);
    CWriteBehindQueue queue;
    CWriteBehindQueue::Settings settings;
    settings.cbBound = 262144;
    settings.overflow = CWriteBehindQueue::Block;
    settings.dataStart = 46;
    settings.alignWrites = true;
    ASSERT_EQ(S_OK, queue.Start(&sink, settings));
    const Bytes sample = Pattern(64, 1);
    CAllocationCounter::Reset();
    for (int i = 0; i < 40000; ++i)
        ASSERT_EQ(S_OK, queue.Push(sample.data(), 64));
    const LONG allocations = CAllocationCounter::Count();
    EXPECT_EQ(S_OK, queue.Stop());
    EXPECT_EQ(0, allocations) << "heap allocations over 40000 pushes";
    EXPECT_EQ(40000u * 64u, sink.Written());

    // The next output with the same bound (a switch) reuses the ring.
    CAllocationCounter::Reset();
    ASSERT_EQ(S_OK, queue.Start(&sink, settings));
    EXPECT_EQ(0, CAllocationCounter::Count()) << "heap allocations at a second Start";
    ASSERT_EQ(S_OK, queue.Push(sample.data(), 64));
    EXPECT_EQ(S_OK, queue.Stop());
    EXPECT_EQ(40001u * 64u, sink.Written());
}

} // namespace
