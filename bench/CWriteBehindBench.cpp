// CWriteBehindBench: the paired rounds and their medians.
#include "CWriteBehindBench.h"

#include "CBenchRun.h"

#include <algorithm>
#include <vector>

#include "CWriteBehindFileSink.h"

namespace {
const DWORD kBareBlock = 65536;
const DWORD kHeader = 46;
const ULONG kBound = 176400 * 10;

} // namespace

CWriteBehindBench::CWriteBehindBench()
    : m_BarePath(CBenchRun::TempFile(L"wb_bare")), m_QueuePath(CBenchRun::TempFile(L"wb_queue")) {
    QueryPerformanceFrequency(&m_Frequency);
    m_pData = static_cast<BYTE *>(
        VirtualAlloc(nullptr, kBareBlock, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE));
    if (m_pData != nullptr)
        for (DWORD i = 0; i < kBareBlock; ++i)
            m_pData[i] = static_cast<BYTE>(i * 7);
}

CWriteBehindBench::~CWriteBehindBench() {
    if (m_pData != nullptr)
        VirtualFree(m_pData, 0, MEM_RELEASE);
    DeleteFileW(m_BarePath.c_str());
    DeleteFileW(m_QueuePath.c_str());
}

double CWriteBehindBench::Now() const {
    LARGE_INTEGER t;
    QueryPerformanceCounter(&t);
    return static_cast<double>(t.QuadPart) / static_cast<double>(m_Frequency.QuadPart);
}

bool CWriteBehindBench::BareRound(DWORD cbTotal, double *pSeconds, std::wstring *pWhy) {
    DeleteFileW(m_BarePath.c_str());
    const double t0 = Now();
    HANDLE h = CreateFileW(m_BarePath.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        *pWhy = L"cannot open the bare side's file";
        return false;
    }
    for (DWORD done = 0; done < cbTotal; done += kBareBlock) {
        DWORD written = 0;
        if (!WriteFile(h, m_pData, kBareBlock, &written, nullptr) || written != kBareBlock) {
            CloseHandle(h);
            *pWhy = L"the bare side's WriteFile failed";
            return false;
        }
    }
    CloseHandle(h);
    *pSeconds = Now() - t0;
    return true;
}

bool CWriteBehindBench::QueueRound(DWORD cbPush, DWORD cbTotal, double *pSeconds, ULONG *pHighWater,
                                   std::wstring *pWhy) {
    DeleteFileW(m_QueuePath.c_str());
    const double t0 = Now();
    CWriteBehindFileSink sink;
    HRESULT hr = sink.Open(m_QueuePath.c_str(), m_pData, kHeader);
    if (FAILED(hr)) {
        *pWhy = CBenchRun::Failure(L"opening the queue side's file", hr);
        return false;
    }
    // One queue for every round, as an output session keeps its own from
    // one file to the next.
    CWriteBehindQueue &queue = m_Queue;
    CWriteBehindQueue::Settings settings;
    settings.cbBound = kBound;
    settings.overflow = CWriteBehindQueue::Block;
    settings.dataStart = kHeader;
    settings.alignWrites = true;
    hr = queue.Start(&sink, settings);
    for (DWORD done = 0; SUCCEEDED(hr) && done < cbTotal; done += cbPush)
        hr = queue.Push(m_pData + done % kBareBlock, cbPush);
    if (SUCCEEDED(hr))
        hr = queue.RunAfterQueued([&sink] { return sink.RewriteHeader(); });
    const HRESULT hrStop = queue.Stop();
    sink.Close();
    *pSeconds = Now() - t0;
    if (SUCCEEDED(hr))
        hr = hrStop;
    if (FAILED(hr)) {
        *pWhy = CBenchRun::Failure(L"the queue side", hr);
        return false;
    }
    *pHighWater = std::max(*pHighWater, queue.GetCounters().highWater);
    return true;
}

bool CWriteBehindBench::Measure(DWORD cbRound, int cRounds, Result *pResult, std::wstring *pWhy) {
    if (m_pData == nullptr) {
        *pWhy = L"no memory for the sample bytes";
        return false;
    }
    const DWORD cbTotal = std::max<DWORD>(1, cbRound / kBareBlock) * kBareBlock;
    const double mib = static_cast<double>(cbTotal) / (1024.0 * 1024.0);
    std::vector<double> bareRates, rates64, rates4k, ratios64, ratios4k;
    for (int round = 0; round < cRounds; ++round) {
        double bare = 0, small = 0, page = 0;
        bool ok = true;
        // Rotating which side goes first spreads the page cache's drift.
        for (int k = 0; ok && k < 3; ++k) {
            switch ((round + k) % 3) {
            case 0:
                ok = BareRound(cbTotal, &bare, pWhy);
                break;
            case 1:
                ok = QueueRound(64, cbTotal, &small, &pResult->highWater64, pWhy);
                break;
            default:
                ok = QueueRound(4096, cbTotal, &page, &pResult->highWater4k, pWhy);
                break;
            }
        }
        if (!ok)
            return false;
        bareRates.push_back(mib / bare);
        rates64.push_back(mib / small);
        rates4k.push_back(mib / page);
        ratios64.push_back(bare / small);
        ratios4k.push_back(bare / page);
    }
    pResult->bareMBps = CBenchRun::Median(bareRates);
    pResult->small64MBps = CBenchRun::Median(rates64);
    pResult->push4kMBps = CBenchRun::Median(rates4k);
    pResult->ratio64 = CBenchRun::Median(ratios64);
    pResult->ratio4k = CBenchRun::Median(ratios4k);
    return true;
}
