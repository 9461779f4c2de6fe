// CSamplePathBench: set-up, paired rounds and their medians.
#include "CSamplePathBench.h"

#include "CBenchRun.h"

#include <mmreg.h>
#include <uuids.h>

#include <algorithm>
#include <vector>

#include "CAllocationCounter.h"
#include "CAxModule.h"
#include "CTestSourceFilter.h"

namespace {
// Times the writer filter against a plain WriteFile loop on the same bytes. Setup hooks the
// module's allocations, builds and runs the graph and fills one sample; it must succeed before
// Measure is called. Measure prepares both files, then runs FilterRound and BareRound in pairs and
// reduces their times to medians. Both sides share the sample's buffer through m_pData, and its
// kMaxBlock bytes are the largest block Measure accepts.
const DWORD kMaxBlock = 1024 * 1024;

template <class T> void SafeRelease(T *&p) {
    if (p != nullptr) {
        p->Release();
        p = nullptr;
    }
}

} // namespace

CSamplePathBench::CSamplePathBench()
    : m_FilterPath(CBenchRun::TempFile(L"filter")), m_BarePath(CBenchRun::TempFile(L"bare")) {
    QueryPerformanceFrequency(&m_Frequency);
}

// Also cleans up after a Setup that stopped halfway, hence the null checks. The graph stops before
// the output is finished, the sample goes back before its allocator is decommitted, and the files
// are deleted last, once nothing here holds them open.
CSamplePathBench::~CSamplePathBench() {
    if (m_pControl != nullptr)
        m_pControl->Stop();
    if (m_pAudio != nullptr)
        m_pAudio->Finalize();
    SafeRelease(m_pSample);
    if (m_pAllocator != nullptr)
        m_pAllocator->Decommit();
    SafeRelease(m_pAllocator);
    SafeRelease(m_pInput);
    SafeRelease(m_pAudio);
    SafeRelease(m_pControl);
    SafeRelease(m_pGraph);
    SafeRelease(m_pWriter);
    if (m_pSource != nullptr)
        m_pSource->Release();
    DeleteFileW(m_FilterPath.c_str());
    DeleteFileW(m_BarePath.c_str());
}

// Seconds since an arbitrary start, so only differences between two calls mean anything.
double CSamplePathBench::Now() const {
    LARGE_INTEGER t;
    QueryPerformanceCounter(&t);
    return static_cast<double>(t.QuadPart) / static_cast<double>(m_Frequency.QuadPart);
}

bool CSamplePathBench::Setup(std::wstring *pWhy) {
    const CAxModule &module = CAxModule::Instance();
    if (!module.Loaded()) {
        *pWhy = L"cannot load " + module.Path();
        return false;
    }
    if (CAllocationCounter::Hook(module.Handle()) == 0) {
        *pWhy = L"the module imports no allocation function to count";
        return false;
    }
    HRESULT hr =
        module.CreateFilter(nullptr, IID_IBaseFilter, reinterpret_cast<void **>(&m_pWriter));
    if (FAILED(hr)) {
        *pWhy = CBenchRun::Failure(L"creating the writer", hr);
        return false;
    }
    m_pWriter->QueryInterface(IID_IKaAudioWriter, reinterpret_cast<void **>(&m_pAudio));
    IFileSinkFilter *pSink = nullptr;
    m_pWriter->QueryInterface(IID_IFileSinkFilter, reinterpret_cast<void **>(&pSink));
    if (m_pAudio == nullptr || pSink == nullptr) {
        SafeRelease(pSink);
        *pWhy = L"the writer lacks IKaAudioWriter or IFileSinkFilter";
        return false;
    }
    hr = m_pAudio->SetOutputFormat(WRITERFORMAT_RAW);
    if (SUCCEEDED(hr))
        hr = pSink->SetFileName(m_FilterPath.c_str(), nullptr);
    pSink->Release();
    if (FAILED(hr)) {
        *pWhy = CBenchRun::Failure(L"setting the format and file name", hr);
        return false;
    }

    hr = CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                          reinterpret_cast<void **>(&m_pGraph));
    if (FAILED(hr)) {
        *pWhy = CBenchRun::Failure(L"creating the filter graph", hr);
        return false;
    }
    m_pGraph->QueryInterface(IID_IMediaControl, reinterpret_cast<void **>(&m_pControl));
    m_pSource = CTestSourceFilter::Create();
    IPin *pWriterPin = nullptr;
    hr = m_pGraph->AddFilter(m_pWriter, L"Writer");
    if (SUCCEEDED(hr))
        hr = m_pGraph->AddFilter(m_pSource, L"Source");
    if (SUCCEEDED(hr))
        hr = m_pWriter->FindPin(L"Input", &pWriterPin);
    if (FAILED(hr)) {
        *pWhy = CBenchRun::Failure(L"building the graph", hr);
        return false;
    }
    WAVEFORMATEX wfx = {WAVE_FORMAT_PCM, 2, 44100, 176400, 4, 16, 0};
    AM_MEDIA_TYPE mt = {};
    mt.majortype = MEDIATYPE_Audio;
    mt.subtype = MEDIASUBTYPE_PCM;
    mt.bFixedSizeSamples = TRUE;
    mt.lSampleSize = 4;
    mt.formattype = FORMAT_WaveFormatEx;
    mt.cbFormat = sizeof(wfx);
    mt.pbFormat = reinterpret_cast<BYTE *>(&wfx);
    m_pSource->Pin().SetMediaType(mt);
    hr = m_pGraph->ConnectDirect(&m_pSource->Pin(), pWriterPin, &mt);
    if (SUCCEEDED(hr))
        hr = pWriterPin->QueryInterface(IID_IMemInputPin, reinterpret_cast<void **>(&m_pInput));
    pWriterPin->Release();
    if (FAILED(hr)) {
        *pWhy = CBenchRun::Failure(L"connecting the source to the writer", hr);
        return false;
    }
    // No clock: nothing in this graph schedules, and the run state is what
    // a recording has.
    IMediaFilter *pMediaFilter = nullptr;
    if (SUCCEEDED(
            m_pGraph->QueryInterface(IID_IMediaFilter, reinterpret_cast<void **>(&pMediaFilter)))) {
        pMediaFilter->SetSyncSource(nullptr);
        pMediaFilter->Release();
    }
    hr = m_pControl->Run();
    if (FAILED(hr)) {
        *pWhy = CBenchRun::Failure(L"running the graph", hr);
        return false;
    }

    hr = CoCreateInstance(CLSID_MemoryAllocator, nullptr, CLSCTX_INPROC_SERVER, IID_IMemAllocator,
                          reinterpret_cast<void **>(&m_pAllocator));
    ALLOCATOR_PROPERTIES want = {1, static_cast<long>(kMaxBlock), 1, 0};
    ALLOCATOR_PROPERTIES got = {};
    if (SUCCEEDED(hr))
        hr = m_pAllocator->SetProperties(&want, &got);
    if (SUCCEEDED(hr))
        hr = m_pAllocator->Commit();
    if (SUCCEEDED(hr))
        hr = m_pAllocator->GetBuffer(&m_pSample, nullptr, nullptr, 0);
    if (SUCCEEDED(hr))
        hr = m_pSample->GetPointer(&m_pData);
    if (FAILED(hr)) {
        *pWhy = CBenchRun::Failure(L"getting a sample from the memory allocator", hr);
        return false;
    }
    for (DWORD i = 0; i < kMaxBlock; ++i)
        m_pData[i] = static_cast<BYTE>(i * 7 + (i >> 10));
    return true;
}

bool CSamplePathBench::FilterRound(REFGUID format, DWORD cSamples, Times *pTimes, LONG *pFirst,
                                   LONG *pSteady, LONG *pFinish, std::wstring *pWhy) {
    // The previous round finished its output, so the format may change.
    HRESULT hrFormat = m_pAudio->SetOutputFormat(format);
    if (FAILED(hrFormat)) {
        *pWhy = CBenchRun::Failure(L"SetOutputFormat", hrFormat);
        return false;
    }
    IKaAudioWriterWriteBehind *pBehind = nullptr;
    HRESULT hrBehind = m_pAudio->QueryInterface(IID_IKaAudioWriterWriteBehind,
                                                reinterpret_cast<void **>(&pBehind));
    if (SUCCEEDED(hrBehind)) {
        hrBehind = pBehind->SetWriteBehind(m_WriteBehindMs, 0, KAWRITER_OVERFLOW_BLOCK, 0);
        pBehind->Release();
    }
    if (FAILED(hrBehind)) {
        *pWhy = CBenchRun::Failure(L"SetWriteBehind", hrBehind);
        return false;
    }
    DeleteFileW(m_FilterPath.c_str());
    // A Finalize while the graph runs leaves the rest of the run unwritten
    // until a name is given again: each round names its file, untimed.
    IFileSinkFilter *pSink = nullptr;
    HRESULT hrName =
        m_pAudio->QueryInterface(IID_IFileSinkFilter, reinterpret_cast<void **>(&pSink));
    if (SUCCEEDED(hrName)) {
        hrName = pSink->SetFileName(m_FilterPath.c_str(), nullptr);
        pSink->Release();
    }
    if (FAILED(hrName)) {
        *pWhy = CBenchRun::Failure(L"SetFileName", hrName);
        return false;
    }
    CAllocationCounter::Reset();
    double t0 = Now();
    double tSteady = t0;
    for (DWORD i = 0; i < cSamples; ++i) {
        HRESULT hr = m_pInput->Receive(m_pSample);
        if (hr != S_OK) {
            *pWhy = CBenchRun::Failure(L"the writer's Receive", hr);
            return false;
        }
        if (i == 0) {
            *pFirst = CAllocationCounter::Count();
            CAllocationCounter::Reset();
            tSteady = Now();
        }
    }
    double tLoop = Now();
    *pSteady = CAllocationCounter::Count();
    CAllocationCounter::Reset();
    // Finalize ends and closes the file, as CloseHandle does on the bare side.
    HRESULT hr = m_pAudio->Finalize();
    double t1 = Now();
    *pFinish = CAllocationCounter::Count();
    if (FAILED(hr)) {
        *pWhy = CBenchRun::Failure(L"Finalize", hr);
        return false;
    }
    pTimes->whole = t1 - t0;
    pTimes->steady = tLoop - tSteady;
    pTimes->finish = t1 - tLoop;
    return true;
}

bool CSamplePathBench::BareRound(DWORD cbBlock, DWORD cSamples, DWORD cbLead, Times *pTimes,
                                 std::wstring *pWhy) {
    DeleteFileW(m_BarePath.c_str());
    double t0 = Now();
    double tSteady = t0;
    // The flags of the writer's file sink: write access, readers shared,
    // open or create, nothing else.
    HANDLE h = CreateFileW(m_BarePath.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        *pWhy = L"cannot open the bare side's file";
        return false;
    }
    DWORD cbHeader = 0;
    if (cbLead != 0 && !WriteFile(h, m_pData, cbLead, &cbHeader, nullptr)) {
        CloseHandle(h);
        *pWhy = L"the bare side's header write failed";
        return false;
    }
    for (DWORD i = 0; i < cSamples; ++i) {
        DWORD written = 0;
        if (!WriteFile(h, m_pData, cbBlock, &written, nullptr) || written != cbBlock) {
            CloseHandle(h);
            *pWhy = L"the bare side's WriteFile failed";
            return false;
        }
        if (i == 0)
            tSteady = Now();
    }
    double tLoop = Now();
    if (cbLead != 0) {
        LARGE_INTEGER zero = {};
        SetFilePointerEx(h, zero, nullptr, FILE_BEGIN);
        WriteFile(h, m_pData, cbLead, &cbHeader, nullptr);
    }
    CloseHandle(h);
    double t1 = Now();
    pTimes->whole = t1 - t0;
    pTimes->steady = tLoop - tSteady;
    pTimes->finish = t1 - tLoop;
    return true;
}

bool CSamplePathBench::Measure(DWORD cbBlock, DWORD cbRound, int cRounds, Result *pResult,
                               std::wstring *pWhy) {
    if (cbBlock == 0 || cbBlock > kMaxBlock) {
        *pWhy = L"block size out of range";
        return false;
    }
    DWORD cSamples = std::max<DWORD>(1, cbRound / cbBlock);
    DWORD cbTotal = cSamples * cbBlock;
    HRESULT hr = m_pSample->SetActualDataLength(static_cast<long>(cbBlock));
    REFERENCE_TIME start = 0;
    REFERENCE_TIME stop = static_cast<REFERENCE_TIME>(cbBlock) * 10000000 / 176400;
    if (SUCCEEDED(hr))
        hr = m_pSample->SetTime(&start, &stop);
    if (FAILED(hr)) {
        *pWhy = CBenchRun::Failure(L"preparing the sample", hr);
        return false;
    }

    std::vector<double> filterRates, wavRates, bareRates, bareWavRates, ratios, wavRatios,
        wavBareRatios, steadyRatios, filterFinish, bareClose;
    double worstSteady = 0;
    const double mib = static_cast<double>(cbTotal) / (1024.0 * 1024.0);
    for (int round = 0; round < cRounds; ++round) {
        Times filter, wav, bare, bareWav;
        LONG first = 0, steady = 0, finish = 0;
        LONG wavFirst = 0, wavSteady = 0, wavFinish = 0;
        // Rotating which side goes first spreads the page cache's and the
        // disk's drift over all four.
        bool ok = true;
        for (int k = 0; ok && k < 4; ++k) {
            switch ((round + k) % 4) {
            case 0:
                ok = FilterRound(WRITERFORMAT_RAW, cSamples, &filter, &first, &steady, &finish,
                                 pWhy);
                break;
            case 1:
                ok = FilterRound(WRITERFORMAT_WAV, cSamples, &wav, &wavFirst, &wavSteady,
                                 &wavFinish, pWhy);
                break;
            case 2:
                ok = BareRound(cbBlock, cSamples, 0, &bare, pWhy);
                break;
            default:
                ok = BareRound(cbBlock, cSamples, 46, &bareWav, pWhy);
                break;
            }
        }
        if (!ok)
            return false;
        filterRates.push_back(mib / filter.whole);
        wavRates.push_back(mib / wav.whole);
        bareRates.push_back(mib / bare.whole);
        ratios.push_back(bare.whole / filter.whole);
        wavRatios.push_back(filter.whole / wav.whole);
        bareWavRates.push_back(mib / bareWav.whole);
        wavBareRatios.push_back(bareWav.whole / wav.whole);
        if (cSamples > 1 && filter.steady > 0)
            steadyRatios.push_back(bare.steady / filter.steady);
        filterFinish.push_back(filter.finish * 1000);
        bareClose.push_back(bare.finish * 1000);
        if (cSamples > 1)
            worstSteady = std::max(worstSteady, static_cast<double>(std::max(steady, wavSteady)) /
                                                    (cSamples - 1));
        pResult->allocsFirstSample = std::max(pResult->allocsFirstSample, first);
        pResult->allocsFinish = std::max(pResult->allocsFinish, finish);
    }
    pResult->wavMBps = CBenchRun::Median(wavRates);
    pResult->wavRatio = CBenchRun::Median(wavRatios);
    pResult->bareWavMBps = CBenchRun::Median(bareWavRates);
    pResult->wavBareRatio = CBenchRun::Median(wavBareRatios);
    pResult->steadyRatio = CBenchRun::Median(steadyRatios);
    pResult->filterFinishMs = CBenchRun::Median(filterFinish);
    pResult->bareCloseMs = CBenchRun::Median(bareClose);
    pResult->filterMBps = CBenchRun::Median(filterRates);
    pResult->bareMBps = CBenchRun::Median(bareRates);
    pResult->ratio = CBenchRun::Median(ratios);
    pResult->allocsPerSample = worstSteady;
    return true;
}
