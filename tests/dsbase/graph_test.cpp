// The test renderer inside a real graph of the runtime: the file source and
// WAVE parser connect to it, run to completion and stop.
#include "CComEnvironment.h"
#include "CCountingRenderer.h"
#include "TestUtil.h"
#include "dsbase/MediaType.h"

#include <gtest/gtest.h>

#include <control.h>
#include <evcode.h>
#include <mmreg.h>
#include <uuids.h>

namespace {

// Plays a WAVE file written to the temp folder through a real filter graph into the counting
// renderer. The test adds the renderer and a file source, lets the graph connect them, then runs
// it and waits for completion. It reads the outcome from the renderer's pin, from its seeking
// interface and from its state. Register runs during static initialization, before any test body.
const ::testing::Environment *const g_ComEnvironment = CComEnvironment::Register();

// The reference that Next gives on the match passes to the caller, who must release it; pins that
// don't match are released here. Null means that there was no output pin or no enumerator.
IPin *FirstOutputPin(IBaseFilter *pFilter) {
    IEnumPins *pEnum = nullptr;
    if (FAILED(pFilter->EnumPins(&pEnum)))
        return nullptr;
    IPin *pFound = nullptr, *pPin = nullptr;
    while (!pFound && pEnum->Next(1, &pPin, nullptr) == S_OK) {
        PIN_DIRECTION dir;
        if (SUCCEEDED(pPin->QueryDirection(&dir)) && dir == PINDIR_OUTPUT)
            pFound = pPin;
        else
            pPin->Release();
    }
    pEnum->Release();
    return pFound;
}

} // namespace

TEST(RealGraph, WaveFileRunsThroughParserIntoRendererUntilComplete) {
    // 44100 bytes at 176400 bytes a second last 0.25 s, which is 2500000 units of 100 ns.
    const DWORD cbData = 44100; // 0.25 s of 16-bit stereo at 44.1 kHz
    const LONGLONG llDuration = 2500000;
    const std::wstring path = TempPath(L"graph.wav");
    ASSERT_TRUE(WriteWavFile(path, 44100, cbData));

    IGraphBuilder *pGraph = nullptr;
    ASSERT_EQ(S_OK, CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER,
                                     IID_IGraphBuilder, reinterpret_cast<void **>(&pGraph)));
    CCountingRenderer *pRenderer = new CCountingRenderer();
    IBaseFilter *pFilter = pRenderer;
    // The test's own reference keeps the renderer alive after the graph is gone, so the last
    // Release can check for zero.
    pFilter->AddRef();
    ASSERT_EQ(S_OK, pGraph->AddFilter(pFilter, L"Counting renderer"));

    FILTER_INFO fi = {};
    ASSERT_EQ(S_OK, pFilter->QueryFilterInfo(&fi));
    EXPECT_STREQ(L"Counting renderer", fi.achName);
    ASSERT_NE(nullptr, fi.pGraph);
    // QueryFilterInfo adds a reference to the graph; kept, it would stop the graph's final count
    // from reaching zero.
    fi.pGraph->Release();

    IBaseFilter *pSource = nullptr;
    ASSERT_EQ(S_OK, pGraph->AddSourceFilter(path.c_str(), L"Source", &pSource));
    IPin *pOut = FirstOutputPin(pSource);
    ASSERT_NE(nullptr, pOut);
    ASSERT_EQ(S_OK, pGraph->Connect(pOut, static_cast<IPin *>(pRenderer->Pin())));

    // The source gives a byte stream, which our pin refuses: the graph had to
    // put the parser in between.
    IPin *pPeer = nullptr;
    ASSERT_EQ(S_OK, pRenderer->Pin()->ConnectedTo(&pPeer));
    EXPECT_NE(pOut, pPeer);
    AM_MEDIA_TYPE mt = {};
    ASSERT_EQ(S_OK, pRenderer->Pin()->ConnectionMediaType(&mt));
    EXPECT_TRUE(IsEqualGUID(MEDIATYPE_Audio, mt.majortype));
    ASSERT_TRUE(IsEqualGUID(FORMAT_WaveFormatEx, mt.formattype));
    // A PCM format block may end before cbSize, so 18 - 2 = 16 bytes are enough.
    ASSERT_GE(mt.cbFormat, sizeof(WAVEFORMATEX) - 2);
    EXPECT_EQ(176400u, reinterpret_cast<WAVEFORMATEX *>(mt.pbFormat)->nAvgBytesPerSec);
    FreeMediaType(mt);

    // Seeking on the renderer reaches the parser's output pin.
    IMediaSeeking *pSeeking = nullptr;
    ASSERT_EQ(S_OK,
              pFilter->QueryInterface(IID_IMediaSeeking, reinterpret_cast<void **>(&pSeeking)));
    LONGLONG llValue = 0;
    ASSERT_EQ(S_OK, pSeeking->GetDuration(&llValue));
    EXPECT_EQ(llDuration, llValue);

    IMediaControl *pControl = nullptr;
    IMediaEvent *pEvent = nullptr;
    ASSERT_EQ(S_OK,
              pGraph->QueryInterface(IID_IMediaControl, reinterpret_cast<void **>(&pControl)));
    ASSERT_EQ(S_OK, pGraph->QueryInterface(IID_IMediaEvent, reinterpret_cast<void **>(&pEvent)));
    // Run may return S_FALSE while the filters are still changing state, so any success code will
    // do.
    ASSERT_TRUE(SUCCEEDED(pControl->Run()));
    long lCode = 0;
    EXPECT_EQ(S_OK, pEvent->WaitForCompletion(10000, &lCode));
    EXPECT_EQ(EC_COMPLETE, lCode);
    EXPECT_EQ(static_cast<LONGLONG>(cbData), pRenderer->Pin()->m_llBytes);
    EXPECT_TRUE(pRenderer->Pin()->AtEndOfStream());

    // After end of stream the current position is the stop position.
    ASSERT_EQ(S_OK, pSeeking->GetCurrentPosition(&llValue));
    EXPECT_EQ(llDuration, llValue);

    EXPECT_EQ(S_OK, pControl->Stop());
    FILTER_STATE fs = State_Running;
    EXPECT_EQ(S_OK, pFilter->GetState(0, &fs));
    EXPECT_EQ(State_Stopped, fs);

    // Everything taken from the graph goes first, so that its own Release returns zero and drops
    // its hold on the renderer.
    pSeeking->Release();
    pEvent->Release();
    pControl->Release();
    pPeer->Release();
    pOut->Release();
    pSource->Release();
    EXPECT_EQ(0u, pGraph->Release());
    EXPECT_EQ(0u, pFilter->Release());
    DeleteFileW(path.c_str());
}
