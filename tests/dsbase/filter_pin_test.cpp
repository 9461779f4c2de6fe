// CBaseFilter, the input pins and the enumerators, driven directly with
// stand-in peers and a stand-in graph.
#include "CCountingRenderer.h"
#include "CFakeGraph.h"
#include "CFakePeerPin.h"
#include "CProposingOutputPin.h"
#include "TestUtil.h"
#include "dsbase/MediaType.h"

#include <gtest/gtest.h>

#include <control.h>
#include <evcode.h>
#include <mmreg.h>
#include <uuids.h>

namespace {

// The derived fields have to agree: 2 channels of 16 bits make a 4-byte frame, and 44100 frames of
// 4 bytes make 176400 bytes per second.
WAVEFORMATEX g_wfx = {WAVE_FORMAT_PCM, 2, 44100, 176400, 4, 16, 0};

AM_MEDIA_TYPE AudioType() {
    AM_MEDIA_TYPE mt = {};
    mt.majortype = MEDIATYPE_Audio;
    mt.subtype = MEDIASUBTYPE_PCM;
    mt.formattype = FORMAT_WaveFormatEx;
    mt.cbFormat = sizeof(g_wfx);
    // The format block is the global g_wfx and not task memory, so a type made here must not go to
    // FreeMediaType. That is for the copies which the pins hand back.
    mt.pbFormat = reinterpret_cast<BYTE *>(&g_wfx);
    return mt;
}

class FilterPins : public ::testing::Test {
protected:
    void SetUp() override {
        m_pRenderer = new CCountingRenderer(2);
        m_pFilter = m_pRenderer;
        // The renderer starts with a count of 0 and needs this AddRef, whereas the peer and the
        // graph start with 1. TearDown relies on it: one Release of each has to reach 0.
        m_pFilter->AddRef();
        m_pPeer = new CFakePeerPin(PINDIR_OUTPUT);
        m_pGraph = new CFakeGraph;
    }
    void TearDown() override {
        // The order matters. The pins refuse to disconnect unless the filter is stopped, and
        // disconnecting makes them drop the peer and the allocator, so the releases below can be
        // the last ones.
        m_pFilter->Stop();
        for (int i = 0; i < 2; ++i)
            m_pRenderer->Pin(i)->Disconnect();
        m_pFilter->JoinFilterGraph(nullptr, nullptr);
        // Set just in tests that called ConnectWithAllocator. The pins have let go of it by now,
        // so the fixture holds the last reference.
        if (m_pAllocator) {
            m_pAllocator->Decommit();
            EXPECT_EQ(0u, m_pAllocator->Release());
        }
        EXPECT_EQ(0u, m_pFilter->Release());
        EXPECT_EQ(0u, m_pPeer->Release());
        EXPECT_EQ(0u, m_pGraph->Release());
    }

    CCountingPin *Pin(int n = 0) { return m_pRenderer->Pin(n); }

    // Connects pin 0 to the stand-in peer and hands it a committed allocator,
    // so that the filter can pause.
    void ConnectWithAllocator() {
        AM_MEDIA_TYPE mt = AudioType();
        ASSERT_EQ(S_OK, Pin()->ReceiveConnection(m_pPeer, &mt));
        m_pAllocator = CreateCommittedAllocator(4, 1024);
        ASSERT_NE(nullptr, m_pAllocator);
        // The pin takes its own reference, and the fixture keeps the one from creation for
        // GetSample and TearDown.
        ASSERT_EQ(S_OK, Pin()->NotifyAllocator(m_pAllocator, FALSE));
    }

    // Needs ConnectWithAllocator first, as m_pAllocator is null before it. Times are in units of
    // 100 ns and cb may be at most the 1024 bytes of a buffer. The caller releases the sample:
    // with all 4 buffers in use, GetBuffer would wait for one to come back.
    IMediaSample *GetSample(REFERENCE_TIME tStart, REFERENCE_TIME tStop, long cb) {
        IMediaSample *pSample = nullptr;
        if (FAILED(m_pAllocator->GetBuffer(&pSample, nullptr, nullptr, 0)))
            return nullptr;
        pSample->SetTime(&tStart, &tStop);
        pSample->SetActualDataLength(cb);
        return pSample;
    }

    CCountingRenderer *m_pRenderer = nullptr;
    IBaseFilter *m_pFilter = nullptr;
    CFakePeerPin *m_pPeer = nullptr;
    CFakeGraph *m_pGraph = nullptr;
    IMemAllocator *m_pAllocator = nullptr;
};

} // namespace

// ---- Connection

TEST_F(FilterPins, ReceiveConnectionChecksPeerAndType) {
    CFakePeerPin *pInputPeer = new CFakePeerPin(PINDIR_INPUT);
    AM_MEDIA_TYPE audio = AudioType();
    AM_MEDIA_TYPE video = AudioType();
    video.majortype = MEDIATYPE_Video;
    AM_MEDIA_TYPE noFormat = AudioType();
    // The major type and subtype stay right and just the format block is gone, so the refusal has
    // to come from a check of the block itself.
    noFormat.cbFormat = 0;
    noFormat.pbFormat = nullptr;

    struct Case {
        const char *what;
        IPin *pPeer;
        const AM_MEDIA_TYPE *pmt;
        HRESULT hrExpected;
    } cases[] = {
        {"no peer", nullptr, &audio, E_POINTER},
        {"no type", m_pPeer, nullptr, E_POINTER},
        {"peer of the same direction", pInputPeer, &audio, VFW_E_INVALID_DIRECTION},
        {"video", m_pPeer, &video, VFW_E_TYPE_NOT_ACCEPTED},
        {"audio without format block", m_pPeer, &noFormat, VFW_E_TYPE_NOT_ACCEPTED},
        {"audio", m_pPeer, &audio, S_OK},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.hrExpected, Pin()->ReceiveConnection(c.pPeer, c.pmt));
        EXPECT_EQ(c.hrExpected == S_OK, Pin()->IsConnected());
        if (c.pPeer) {
            // A connected peer has 2 references, that of the test and that of the pin. A refused
            // one must be back at 1, or the attempt leaked.
            EXPECT_EQ(c.hrExpected == S_OK ? 2u : 1u, RefCount(c.pPeer));
        }
        // The cases share one pin, so each has to leave it unconnected. After a refused attempt
        // this call has nothing to undo.
        Pin()->Disconnect();
    }
    EXPECT_EQ(0u, pInputPeer->Release());
}

TEST_F(FilterPins, ConnectedPinAnswersPeerAndDeepCopyOfType) {
    AM_MEDIA_TYPE mt = AudioType();
    ASSERT_EQ(S_OK, Pin()->ReceiveConnection(m_pPeer, &mt));
    // The second attempt is refused although peer and type are the same, and the first connection
    // stays in place for the checks below.
    EXPECT_EQ(VFW_E_ALREADY_CONNECTED, Pin()->ReceiveConnection(m_pPeer, &mt));

    IPin *pConnected = nullptr;
    ASSERT_EQ(S_OK, Pin()->ConnectedTo(&pConnected));
    EXPECT_EQ(static_cast<IPin *>(m_pPeer), pConnected);
    pConnected->Release();

    AM_MEDIA_TYPE got = {};
    ASSERT_EQ(S_OK, Pin()->ConnectionMediaType(&got));
    EXPECT_TRUE(IsEqualGUID(MEDIASUBTYPE_PCM, got.subtype));
    ASSERT_EQ(sizeof(g_wfx), got.cbFormat);
    // The block must be neither the one passed in nor the one the pin keeps, while its bytes are
    // equal. The caller can then free it without harming the connection.
    EXPECT_NE(mt.pbFormat, got.pbFormat);
    EXPECT_NE(Pin()->CurrentMediaType().pbFormat, got.pbFormat);
    EXPECT_EQ(0, memcmp(&g_wfx, got.pbFormat, sizeof(g_wfx)));
    FreeMediaType(got);

    EXPECT_EQ(S_OK, Pin()->Disconnect());
    // Disconnecting an unconnected pin is a success code that says nothing was done, not an error.
    EXPECT_EQ(S_FALSE, Pin()->Disconnect());
    EXPECT_EQ(1u, RefCount(m_pPeer));
    EXPECT_EQ(VFW_E_NOT_CONNECTED, Pin()->ConnectedTo(&pConnected));
    EXPECT_EQ(nullptr, pConnected);
    // Filled with junk so that the checks below prove the failed call cleared the structure. A
    // stale pbFormat would otherwise be freed by a caller that cleans up regardless.
    memset(&got, 0xAB, sizeof(got));
    EXPECT_EQ(VFW_E_NOT_CONNECTED, Pin()->ConnectionMediaType(&got));
    EXPECT_TRUE(IsEqualGUID(GUID_NULL, got.majortype));
    EXPECT_EQ(nullptr, got.pbFormat);
}

TEST_F(FilterPins, FailedCompletionUndoesTheConnection) {
    // Makes the completion step of the connection fail. The pin then has to give everything back:
    // the peer returns to 1 reference, the format block is gone, and the same pin can connect
    // later.
    Pin()->m_hrCompleteConnect = E_ACCESSDENIED;
    AM_MEDIA_TYPE mt = AudioType();
    EXPECT_EQ(E_ACCESSDENIED, Pin()->ReceiveConnection(m_pPeer, &mt));
    EXPECT_FALSE(Pin()->IsConnected());
    EXPECT_EQ(1u, RefCount(m_pPeer));
    EXPECT_EQ(nullptr, Pin()->CurrentMediaType().pbFormat);

    Pin()->m_hrCompleteConnect = S_OK;
    EXPECT_EQ(S_OK, Pin()->ReceiveConnection(m_pPeer, &mt));
}

TEST_F(FilterPins, ConnectionChangesNeedAStoppedFilter) {
    ConnectWithAllocator();
    ASSERT_EQ(S_OK, m_pFilter->Pause());
    AM_MEDIA_TYPE mt = AudioType();
    // Pin 1 was never connected, yet it refuses too: what counts is the state of the whole filter,
    // not that of the pin.
    EXPECT_EQ(VFW_E_NOT_STOPPED, Pin(1)->ReceiveConnection(m_pPeer, &mt));
    EXPECT_EQ(VFW_E_NOT_STOPPED, Pin()->Disconnect());
    EXPECT_TRUE(Pin()->IsConnected());
    ASSERT_EQ(S_OK, m_pFilter->Stop());
    EXPECT_EQ(S_OK, Pin()->Disconnect());
}

TEST_F(FilterPins, InputPinQueries) {
    IPin *pPin = Pin();
    // Connections start at the output pin, so an input pin refuses to be the caller.
    EXPECT_EQ(VFW_E_INVALID_DIRECTION, pPin->Connect(m_pPeer, nullptr));
    // Starts as the opposite of the expected answer, so an output that was never written cannot
    // pass.
    PIN_DIRECTION dir = PINDIR_OUTPUT;
    EXPECT_EQ(S_OK, pPin->QueryDirection(&dir));
    EXPECT_EQ(PINDIR_INPUT, dir);

    LPWSTR pId = nullptr;
    ASSERT_EQ(S_OK, pPin->QueryId(&pId));
    EXPECT_STREQ(L"Input", pId);
    CoTaskMemFree(pId);

    PIN_INFO info = {};
    ASSERT_EQ(S_OK, pPin->QueryPinInfo(&info));
    EXPECT_EQ(m_pFilter, info.pFilter);
    EXPECT_STREQ(L"Input", info.achName);
    EXPECT_EQ(PINDIR_INPUT, info.dir);
    // The filter pointer in the answer carries a reference, which the caller has to release.
    EXPECT_EQ(2u, RefCount(m_pFilter));
    info.pFilter->Release();

    AM_MEDIA_TYPE audio = AudioType(), video = AudioType();
    video.majortype = MEDIATYPE_Video;
    EXPECT_EQ(S_OK, pPin->QueryAccept(&audio));
    EXPECT_EQ(S_FALSE, pPin->QueryAccept(&video));
    ULONG n = 0;
    EXPECT_EQ(E_NOTIMPL, pPin->QueryInternalConnections(nullptr, &n));

    // Pins live as long as the filter and share its count.
    EXPECT_EQ(2u, pPin->AddRef());
    EXPECT_EQ(2u, RefCount(m_pFilter));
    EXPECT_EQ(1u, pPin->Release());
    IMemInputPin *pMem = nullptr;
    ASSERT_EQ(S_OK, pPin->QueryInterface(IID_IMemInputPin, reinterpret_cast<void **>(&pMem)));
    // A reference to the pin's transport interface counts on the filter as well, so holding it
    // keeps the filter and its pins alive.
    EXPECT_EQ(2u, RefCount(m_pFilter));
    IQualityControl *pQc = nullptr;
    ASSERT_EQ(S_OK, pMem->QueryInterface(IID_IQualityControl, reinterpret_cast<void **>(&pQc)));
    pQc->Release();
    EXPECT_EQ(1u, pMem->Release());
}

TEST_F(FilterPins, OutputConnectFindsATypeBothSidesAccept) {
    // The output pin lives on a second filter, as it would in a graph.
    CCountingRenderer *pHost = new CCountingRenderer(1);
    IBaseFilter *pHostFilter = pHost;
    pHostFilter->AddRef();
    CCritSec csHost;
    HRESULT hr = S_OK;
    // The pin is built on pHost but is not one of the pins the renderer made, so this test owns it
    // and deletes it itself.
    CProposingOutputPin *pOut = new CProposingOutputPin(pHost, &csHost, &hr);
    IPin *pIn = Pin();

    const AM_MEDIA_TYPE audio = AudioType();
    AM_MEDIA_TYPE video = AudioType();
    video.majortype = MEDIATYPE_Video;
    AM_MEDIA_TYPE anyAudio = {}, anyVideo = {};
    // With just the major type set, the subtype and format type stay GUID_NULL and act as
    // wildcards. Such a partial type filters the proposals and is not tried as it stands.
    anyAudio.majortype = MEDIATYPE_Audio;
    anyVideo.majortype = MEDIATYPE_Video;

    struct Case {
        const char *what;
        std::vector<AM_MEDIA_TYPE> proposed;
        int cInputProposes; // 8000 Hz audio
        bool bOutputRefusesAudio;
        const AM_MEDIA_TYPE *pmt;
        HRESULT hrExpected;
        // The rate tells whose proposal won: 44100 comes from the output pin's list and 8000 from
        // the receiver.
        DWORD nRateExpected;
    } cases[] = {
        {"first own proposal the receiver takes", {video, audio}, 0, false, nullptr, S_OK, 44100},
        {"own proposals before the receiver's", {audio}, 1, false, &anyAudio, S_OK, 44100},
        {"the receiver's proposal when ours fail", {video}, 1, false, nullptr, S_OK, 8000},
        {"the partial type rules out every proposal",
         {audio},
         1,
         false,
         &anyVideo,
         VFW_E_NO_ACCEPTABLE_TYPES,
         0},
        {"no type both sides accept", {video}, 1, true, nullptr, VFW_E_NO_ACCEPTABLE_TYPES, 0},
        {"a full type is tried alone", {}, 0, false, &audio, S_OK, 44100},
        {"a full type the receiver refuses", {audio}, 0, false, &video, VFW_E_TYPE_NOT_ACCEPTED, 0},
    };
    // The two error codes differ by the kind of type asked for. With anyVideo, the audio proposals
    // of both sides are ruled out and the search ends in VFW_E_NO_ACCEPTABLE_TYPES. The full video
    // type skips the search, so the refusal of the receiver comes back as VFW_E_TYPE_NOT_ACCEPTED,
    // even though the output pin could have proposed audio.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Both pins are reused from case to case, so each setting is written anew and nothing
        // carries over.
        pOut->m_Proposed = c.proposed;
        pOut->m_RefusedMajorTypes.clear();
        if (c.bOutputRefusesAudio)
            pOut->m_RefusedMajorTypes.push_back(MEDIATYPE_Audio);
        Pin()->m_cProposedTypes = c.cInputProposes;

        EXPECT_EQ(c.hrExpected, pOut->Connect(pIn, c.pmt));
        EXPECT_EQ(c.hrExpected == S_OK, pOut->IsConnected());
        EXPECT_EQ(c.hrExpected == S_OK, Pin()->IsConnected());
        if (c.hrExpected == S_OK) {
            EXPECT_EQ(pIn, pOut->GetConnected());
            AM_MEDIA_TYPE got = {};
            ASSERT_EQ(S_OK, pIn->ConnectionMediaType(&got));
            EXPECT_EQ(c.nRateExpected,
                      reinterpret_cast<WAVEFORMATEX *>(got.pbFormat)->nSamplesPerSec);
            // Both ends have to keep the same format, whichever side proposed it.
            EXPECT_EQ(0, memcmp(got.pbFormat, pOut->CurrentMediaType().pbFormat, got.cbFormat));
            FreeMediaType(got);
            EXPECT_EQ(VFW_E_ALREADY_CONNECTED, pOut->Connect(pIn, nullptr));
            // Disconnect works on one side only, so each pin needs its own call.
            EXPECT_EQ(S_OK, pOut->Disconnect());
            EXPECT_EQ(S_OK, pIn->Disconnect());
        }
        // Checked after failures as well: a type that was tried and refused must not leave a
        // reference on either filter.
        EXPECT_EQ(1u, RefCount(pHostFilter));
        EXPECT_EQ(1u, RefCount(m_pFilter));
    }
    // The pin was given pointers to pHost and csHost, so it has to go before the host filter is
    // released.
    delete pOut;
    EXPECT_EQ(0u, pHostFilter->Release());
}

// ---- Allocator and streaming state

TEST_F(FilterPins, PauseNeedsAnAllocatorOnConnectedPins) {
    AM_MEDIA_TYPE mt = AudioType();
    ASSERT_EQ(S_OK, Pin()->ReceiveConnection(m_pPeer, &mt));
    // Pin 0 has a peer but no allocator yet. The failed Pause must also leave the filter stopped,
    // which the query below checks.
    EXPECT_EQ(VFW_E_NO_ALLOCATOR, m_pFilter->Pause());
    FILTER_STATE fs = State_Running;
    EXPECT_EQ(S_OK, m_pFilter->GetState(0, &fs));
    EXPECT_EQ(State_Stopped, fs);

    // GetAllocator creates the runtime's allocator once and keeps it.
    IMemAllocator *pFirst = nullptr, *pSecond = nullptr;
    ASSERT_EQ(S_OK, Pin()->GetAllocator(&pFirst));
    ASSERT_EQ(S_OK, Pin()->GetAllocator(&pSecond));
    EXPECT_EQ(pFirst, pSecond);
    pSecond->Release();

    // A notified allocator replaces it and is held until disconnection.
    IMemAllocator *pOther = CreateCommittedAllocator(1, 512);
    ASSERT_NE(nullptr, pOther);
    ASSERT_EQ(S_OK, Pin()->NotifyAllocator(pOther, TRUE));
    // One reference belongs to the test and one to the pin.
    EXPECT_EQ(2u, RefCount(pOther));
    // Reaching 0 shows that the pin dropped the allocator it had made when it was told of another
    // one.
    EXPECT_EQ(0u, pFirst->Release());
    EXPECT_EQ(S_OK, m_pFilter->Pause());
    EXPECT_EQ(S_OK, m_pFilter->Stop());
    EXPECT_EQ(S_OK, Pin()->Disconnect());
    // Stopping alone does not give the allocator back to its owner; the disconnection does.
    EXPECT_EQ(1u, RefCount(pOther));
    EXPECT_EQ(0u, pOther->Release());
}

TEST_F(FilterPins, ReceiveFollowsTheStreamingState) {
    IMemInputPin *pMem = Pin();
    ConnectWithAllocator();
    IMediaSample *pSample = GetSample(100, 200, 10);
    ASSERT_NE(nullptr, pSample);
    // Shows up below as AM_SAMPLE_SPLICEPOINT in the properties that the pin records.
    pSample->SetSyncPoint(TRUE);

    EXPECT_EQ(VFW_E_WRONG_STATE, pMem->Receive(pSample));
    // Pin 1 is both stopped and unconnected, and the missing connection is the answer that wins.
    EXPECT_EQ(VFW_E_NOT_CONNECTED, Pin(1)->Receive(pSample));
    ASSERT_EQ(S_OK, m_pFilter->Pause());
    EXPECT_EQ(S_OK, pMem->Receive(pSample));
    const AM_SAMPLE2_PROPERTIES &props = Pin()->LastProps();
    EXPECT_EQ(100, props.tStart);
    EXPECT_EQ(200, props.tStop);
    EXPECT_EQ(10, props.lActual);
    EXPECT_TRUE(props.dwSampleFlags & AM_SAMPLE_TIMEVALID);
    EXPECT_TRUE(props.dwSampleFlags & AM_SAMPLE_STOPVALID);
    EXPECT_TRUE(props.dwSampleFlags & AM_SAMPLE_SPLICEPOINT);

    EXPECT_EQ(S_OK, Pin()->BeginFlush());
    // During a flush the sample is turned away with S_FALSE, a success code that tells the sender
    // to stop sending, not that something broke.
    EXPECT_EQ(S_FALSE, pMem->Receive(pSample));
    EXPECT_EQ(S_OK, Pin()->EndFlush());
    EXPECT_EQ(S_OK, pMem->Receive(pSample));
    // Two of the deliveries so far were accepted, at 10 bytes each. Those made while stopped and
    // while flushing must not count.
    EXPECT_EQ(20, Pin()->m_llBytes);
    EXPECT_EQ(E_POINTER, pMem->Receive(nullptr));
    EXPECT_EQ(S_OK, pMem->ReceiveCanBlock());
    pSample->Release();
}

TEST_F(FilterPins, ReceiveMultipleStopsAtFirstAnswerOtherThanOk) {
    IMemInputPin *pMem = Pin();
    ConnectWithAllocator();
    ASSERT_EQ(S_OK, m_pFilter->Pause());
    IMediaSample *pSample = GetSample(0, 10, 4);
    ASSERT_NE(nullptr, pSample);
    // The same sample can stand in all three places, since the test looks at how many were taken
    // and not at their content.
    IMediaSample *samples[3] = {pSample, pSample, pSample};

    struct Case {
        LONG lFalseFrom;
        HRESULT hrExpected;
        long cExpected;
    } cases[] = {{-1, S_OK, 3}, {1, S_FALSE, 1}, {0, S_FALSE, 0}};
    // lFalseFrom is the index of the first sample answered with S_FALSE, and -1 means none. With
    // 1, sample 0 is taken and sample 1 is turned away, so the count is 1: the sample that ended
    // the loop is left out.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.lFalseFrom);
        Pin()->m_cSamples = 0;
        Pin()->m_lFalseFrom = c.lFalseFrom;
        // Starts at -1 so that the 0 expected in the last case has to be written by the call.
        long cDone = -1;
        EXPECT_EQ(c.hrExpected, pMem->ReceiveMultiple(samples, 3, &cDone));
        EXPECT_EQ(c.cExpected, cDone);
    }
    pSample->Release();
}

// ---- Graph membership, events and end of stream

TEST_F(FilterPins, JoiningKeepsTheGraphWeakAndNamesTheFilter) {
    ASSERT_EQ(S_OK, m_pFilter->JoinFilterGraph(m_pGraph, L"Renderer"));
    // The filter takes no reference on the graph. A graph holds its filters, so a counted pointer
    // back would keep both alive for good.
    EXPECT_EQ(1u, RefCount(static_cast<IFilterGraph *>(m_pGraph)));
    FILTER_INFO fi = {};
    ASSERT_EQ(S_OK, m_pFilter->QueryFilterInfo(&fi));
    EXPECT_STREQ(L"Renderer", fi.achName);
    EXPECT_EQ(static_cast<IFilterGraph *>(m_pGraph), fi.pGraph);
    // Unlike the pointer kept inside the filter, the one handed out is counted, and releasing it
    // brings the graph back to 1.
    EXPECT_EQ(1u, fi.pGraph->Release());

    EXPECT_EQ(S_OK, m_pRenderer->NotifyEvent(EC_COMPLETE, S_OK, 0));
    EXPECT_EQ(S_OK, m_pRenderer->NotifyEvent(EC_ERRORABORT, E_FAIL, 0));
    ASSERT_EQ(2u, m_pGraph->m_Events.size());
    // NotifyEvent was given 0 here: for EC_COMPLETE the filter puts its own pointer in its place,
    // so the graph can tell which renderer has finished. Other events pass through unchanged, as
    // the next check shows.
    EXPECT_EQ(reinterpret_cast<LONG_PTR>(m_pFilter), m_pGraph->m_Events[0].lParam2);
    EXPECT_EQ(0, m_pGraph->m_Events[1].lParam2);

    ASSERT_EQ(S_OK, m_pFilter->JoinFilterGraph(nullptr, nullptr));
    // Without a graph there is nobody to tell, and the caller learns that from the result.
    EXPECT_EQ(E_NOTIMPL, m_pRenderer->NotifyEvent(EC_COMPLETE, S_OK, 0));
    ASSERT_EQ(S_OK, m_pFilter->QueryFilterInfo(&fi));
    EXPECT_STREQ(L"", fi.achName);
    EXPECT_EQ(nullptr, fi.pGraph);
}

TEST_F(FilterPins, EndOfStreamCompletesOnceWhileRunning) {
    ConnectWithAllocator();
    ASSERT_EQ(S_OK, m_pFilter->JoinFilterGraph(m_pGraph, L"Renderer"));
    // Checks every event recorded so far and returns the total since the start of the test, so the
    // numbers below add up: 0, 1, 1, 2 and 3.
    auto completions = [this] {
        size_t n = 0;
        for (const CFakeGraph::Event &e : m_pGraph->m_Events) {
            EXPECT_EQ(EC_COMPLETE, e.lCode);
            EXPECT_EQ(S_OK, e.lParam1);
            EXPECT_EQ(reinterpret_cast<LONG_PTR>(m_pFilter), e.lParam2);
            ++n;
        }
        return n;
    };

    EXPECT_EQ(VFW_E_WRONG_STATE, Pin()->EndOfStream());
    ASSERT_EQ(S_OK, m_pFilter->Pause());
    EXPECT_EQ(S_OK, Pin()->EndOfStream());
    EXPECT_EQ(0u, completions()); // paused: waits for Run
    ASSERT_EQ(S_OK, m_pFilter->Run(0));
    EXPECT_EQ(1u, completions());
    // A pause and another run without new data must not report the same end of stream twice.
    ASSERT_EQ(S_OK, m_pFilter->Pause());
    ASSERT_EQ(S_OK, m_pFilter->Run(0));
    EXPECT_EQ(1u, completions());

    // A flush starts the stream again.
    EXPECT_EQ(S_OK, Pin()->BeginFlush());
    // An end of stream that arrives during a flush belongs to the data being thrown away, so it is
    // not kept, as the check after EndFlush shows.
    EXPECT_EQ(S_FALSE, Pin()->EndOfStream());
    EXPECT_EQ(S_OK, Pin()->EndFlush());
    EXPECT_FALSE(Pin()->AtEndOfStream());
    EXPECT_EQ(S_OK, Pin()->EndOfStream());
    EXPECT_EQ(2u, completions());

    // So does a restart from Stopped.
    ASSERT_EQ(S_OK, m_pFilter->Stop());
    // Goes from Stopped to Run without a Pause of its own, and the end of stream seen before has
    // to be forgotten on this path too.
    ASSERT_EQ(S_OK, m_pFilter->Run(0));
    EXPECT_FALSE(Pin()->AtEndOfStream());
    EXPECT_EQ(S_OK, Pin()->EndOfStream());
    EXPECT_EQ(3u, completions());
}

// ---- Filter answers

TEST_F(FilterPins, FilterInterfacesAndPlainAnswers) {
    IMediaFilter *pMediaFilter = nullptr;
    IPersist *pPersist = nullptr;
    IAMovieSetup *pSetup = nullptr;
    ASSERT_EQ(S_OK, m_pFilter->QueryInterface(IID_IMediaFilter,
                                              reinterpret_cast<void **>(&pMediaFilter)));
    ASSERT_EQ(S_OK, m_pFilter->QueryInterface(IID_IPersist, reinterpret_cast<void **>(&pPersist)));
    ASSERT_EQ(S_OK,
              m_pFilter->QueryInterface(IID_IAMovieSetup, reinterpret_cast<void **>(&pSetup)));
    // The fixture's reference plus the three queries: each of these interfaces counts on the
    // filter.
    EXPECT_EQ(4u, RefCount(m_pFilter));
    CLSID clsid = GUID_NULL;
    EXPECT_EQ(S_OK, pPersist->GetClassID(&clsid));
    EXPECT_FALSE(IsEqualGUID(GUID_NULL, clsid));
    // No setup data: registering through the filter does nothing.
    EXPECT_EQ(S_FALSE, pSetup->Register());
    EXPECT_EQ(S_FALSE, pSetup->Unregister());
    pSetup->Release();
    pPersist->Release();
    pMediaFilter->Release();

    LPWSTR pVendor = nullptr;
    EXPECT_EQ(E_NOTIMPL, m_pFilter->QueryVendorInfo(&pVendor));
    EXPECT_EQ(E_POINTER, m_pFilter->GetState(0, nullptr));

    REFERENCE_TIME rt = 0;
    // Stream time is the clock's time less the start time, so there is no answer without a clock.
    EXPECT_EQ(VFW_E_NO_CLOCK, m_pRenderer->StreamTime(rt));
    IReferenceClock *pClock = nullptr;
    ASSERT_EQ(S_OK, CoCreateInstance(CLSID_SystemClock, nullptr, CLSCTX_INPROC_SERVER,
                                     IID_IReferenceClock, reinterpret_cast<void **>(&pClock)));
    ASSERT_EQ(S_OK, m_pFilter->SetSyncSource(pClock));
    EXPECT_EQ(2u, RefCount(pClock));
    IReferenceClock *pGot = nullptr;
    ASSERT_EQ(S_OK, m_pFilter->GetSyncSource(&pGot));
    EXPECT_EQ(pClock, pGot);
    pGot->Release();
    REFERENCE_TIME rtNow = 0;
    ASSERT_EQ(S_OK, pClock->GetTime(&rtNow));
    // Times are in units of 100 ns, so 10000000 is one second. No pin is connected in this test,
    // so no allocator is needed to run.
    ASSERT_EQ(S_OK, m_pFilter->Run(rtNow - 10000000)); // started a second ago
    EXPECT_TRUE(SUCCEEDED(m_pRenderer->StreamTime(rt)));
    EXPECT_GE(rt, 10000000);
    // At least one second must have passed. The upper limit leaves five more, so a slow machine
    // does not fail the test.
    EXPECT_LT(rt, 10000000 + 50000000);
    ASSERT_EQ(S_OK, m_pFilter->Stop());
    // The filter holds a reference on its clock until it is replaced, so this has to come before
    // the final Release is expected to reach 0.
    ASSERT_EQ(S_OK, m_pFilter->SetSyncSource(nullptr));
    EXPECT_EQ(0u, pClock->Release());
}

// ---- Enumerators

TEST_F(FilterPins, PinEnumeratorWalksAndFollowsThePinVersion) {
    IEnumPins *pEnum = nullptr;
    ASSERT_EQ(S_OK, m_pFilter->EnumPins(&pEnum));
    // The enumerator keeps its filter alive for as long as it exists.
    EXPECT_EQ(2u, RefCount(m_pFilter));

    IPin *pins[3] = {};
    ULONG cFetched = 0;
    // Asking for 3 when there are 2 gives S_FALSE, yet the 2 are handed out with references, and
    // the caller has to release them.
    EXPECT_EQ(S_FALSE, pEnum->Next(3, pins, &cFetched));
    ASSERT_EQ(2u, cFetched);
    EXPECT_EQ(static_cast<IPin *>(Pin(0)), pins[0]);
    EXPECT_EQ(static_cast<IPin *>(Pin(1)), pins[1]);
    pins[0]->Release();
    pins[1]->Release();
    // The count may be left out just when one item is asked for; otherwise the caller could not
    // tell how many pointers are valid.
    EXPECT_EQ(E_INVALIDARG, pEnum->Next(2, pins, nullptr));

    EXPECT_EQ(S_OK, pEnum->Reset());
    EXPECT_EQ(S_OK, pEnum->Skip(1));
    IEnumPins *pClone = nullptr;
    ASSERT_EQ(S_OK, pEnum->Clone(&pClone));
    IPin *pPin = nullptr;
    // A clone starts where its source stands, here after the Skip, so its first pin is Pin(1).
    ASSERT_EQ(S_OK, pClone->Next(1, &pPin, nullptr));
    EXPECT_EQ(static_cast<IPin *>(Pin(1)), pPin);
    pPin->Release();
    EXPECT_EQ(S_FALSE, pClone->Skip(1));
    EXPECT_EQ(0u, pClone->Release());

    // The filter's set of pins changes.
    m_pRenderer->SetPinCount(1);
    // The enumerator notices a change through the version, so the new pin count has to be followed
    // by this call.
    m_pRenderer->IncrementPinVersion();
    EXPECT_EQ(VFW_E_ENUM_OUT_OF_SYNC, pEnum->Next(1, &pPin, nullptr));
    EXPECT_EQ(VFW_E_ENUM_OUT_OF_SYNC, pEnum->Skip(1));
    // A junk value, so the check for null proves that the failed Clone cleared the output.
    pClone = reinterpret_cast<IEnumPins *>(1);
    EXPECT_EQ(VFW_E_ENUM_OUT_OF_SYNC, pEnum->Clone(&pClone));
    EXPECT_EQ(nullptr, pClone);
    // Reset takes over the current version and starts from the first pin, after which the
    // enumerator works again and finds one pin.
    EXPECT_EQ(S_OK, pEnum->Reset());
    EXPECT_EQ(S_FALSE, pEnum->Next(3, pins, &cFetched));
    EXPECT_EQ(1u, cFetched);
    pins[0]->Release();
    EXPECT_EQ(0u, pEnum->Release());
    EXPECT_EQ(1u, RefCount(m_pFilter));
}

TEST_F(FilterPins, FindPinByName) {
    IPin *pPin = nullptr;
    ASSERT_EQ(S_OK, m_pFilter->FindPin(L"Input 2", &pPin));
    EXPECT_EQ(static_cast<IPin *>(Pin(1)), pPin);
    pPin->Release();
    pPin = reinterpret_cast<IPin *>(1);
    EXPECT_EQ(VFW_E_NOT_FOUND, m_pFilter->FindPin(L"Output", &pPin));
    EXPECT_EQ(nullptr, pPin);
}

TEST_F(FilterPins, MediaTypeEnumeratorWalksProposalsAndFollowsTheTypeVersion) {
    IEnumMediaTypes *pEnum = nullptr;
    AM_MEDIA_TYPE *types[3] = {};
    // Starts at 7 so that the expected 0 has to be written by the call.
    ULONG cFetched = 7;
    // The base pin proposes nothing.
    ASSERT_EQ(S_OK, Pin(1)->EnumMediaTypes(&pEnum));
    EXPECT_EQ(S_FALSE, pEnum->Next(1, types, &cFetched));
    EXPECT_EQ(0u, cFetched);
    EXPECT_EQ(0u, pEnum->Release());

    Pin()->m_cProposedTypes = 2;
    ASSERT_EQ(S_OK, Pin()->EnumMediaTypes(&pEnum));
    EXPECT_EQ(S_FALSE, pEnum->Next(3, types, &cFetched));
    ASSERT_EQ(2u, cFetched);
    EXPECT_EQ(16000u, reinterpret_cast<WAVEFORMATEX *>(types[1]->pbFormat)->nSamplesPerSec);
    // The enumerator allocates both the structure and its format block, so DeleteMediaType is
    // needed where FreeMediaType would free the block alone.
    DeleteMediaType(types[0]);
    DeleteMediaType(types[1]);

    EXPECT_EQ(S_OK, pEnum->Reset());
    // Skipping exactly to the end is still S_OK. Just a step beyond it gives S_FALSE.
    EXPECT_EQ(S_OK, pEnum->Skip(2));
    EXPECT_EQ(S_FALSE, pEnum->Skip(1));
    Pin()->IncrementTypeVersion();
    EXPECT_EQ(VFW_E_ENUM_OUT_OF_SYNC, pEnum->Next(1, types, nullptr));
    EXPECT_EQ(S_OK, pEnum->Reset());
    ASSERT_EQ(S_OK, pEnum->Next(1, types, nullptr));
    // The walk starts again at the first proposal, 8000 Hz, and not at the position before the
    // version changed.
    EXPECT_EQ(8000u, reinterpret_cast<WAVEFORMATEX *>(types[0]->pbFormat)->nSamplesPerSec);
    DeleteMediaType(types[0]);
    EXPECT_EQ(0u, pEnum->Release());
}

// ---- Position pass-through

TEST_F(FilterPins, PassThroughForwardsOrAnswersTheRecordedTime) {
    IMediaSeeking *pSeeking = nullptr;
    ASSERT_EQ(S_OK,
              m_pFilter->QueryInterface(IID_IMediaSeeking, reinterpret_cast<void **>(&pSeeking)));
    IMediaPosition *pPosition = nullptr;
    ASSERT_EQ(S_OK,
              pSeeking->QueryInterface(IID_IMediaPosition, reinterpret_cast<void **>(&pPosition)));
    // IDispatch is the pass-through's own answer (the filter routes only the
    // two position interfaces to it).
    CRendererPosPassThru *pPass = m_pRenderer->Position();
    IDispatch *pDispatch = nullptr;
    ASSERT_EQ(S_OK, pPass->NonDelegatingQueryInterface(IID_IDispatch,
                                                       reinterpret_cast<void **>(&pDispatch)));
    // IMediaPosition derives from IDispatch, so one pointer serves both.
    EXPECT_EQ(static_cast<void *>(pPosition), static_cast<void *>(pDispatch));
    EXPECT_EQ(4u, RefCount(m_pFilter)); // all share the filter's count
    UINT cTypeInfo = 9;
    EXPECT_EQ(S_OK, pDispatch->GetTypeInfoCount(&cTypeInfo));
    EXPECT_EQ(0u, cTypeInfo);
    pDispatch->Release();

    LONGLONG ll = 0;
    REFTIME rt = 0;
    // Seeking is passed upstream through the input pin, so without a connection there is nobody to
    // ask.
    EXPECT_EQ(VFW_E_NOT_CONNECTED, pSeeking->GetDuration(&ll));
    EXPECT_EQ(VFW_E_NOT_CONNECTED, pPosition->get_Duration(&rt));

    // The stand-in peer offers no seeking.
    ConnectWithAllocator();
    EXPECT_EQ(E_NOTIMPL, pSeeking->GetDuration(&ll));
    EXPECT_EQ(E_NOTIMPL, pSeeking->GetCurrentPosition(&ll));
    EXPECT_EQ(E_NOTIMPL, pPosition->get_Duration(&rt));
    EXPECT_EQ(E_POINTER, pSeeking->GetDuration(nullptr));

    IMediaSample *pUntimed = nullptr;
    ASSERT_EQ(S_OK, m_pAllocator->GetBuffer(&pUntimed, nullptr, nullptr, 0));
    // A fresh buffer carries no times. It is refused and must leave nothing recorded, so the
    // position below is still unknown.
    EXPECT_EQ(VFW_E_SAMPLE_TIME_NOT_SET, pPass->RegisterMediaTime(pUntimed));
    pUntimed->Release();
    EXPECT_EQ(E_NOTIMPL, pSeeking->GetCurrentPosition(&ll));

    IMediaSample *pTimed = GetSample(5000000, 6000000, 4);
    ASSERT_NE(nullptr, pTimed);
    EXPECT_EQ(S_OK, pPass->RegisterMediaTime(pTimed));
    pTimed->Release();
    // The peer cannot answer, so the start time of the registered sample takes its place.
    EXPECT_EQ(S_OK, pSeeking->GetCurrentPosition(&ll));
    EXPECT_EQ(5000000, ll);
    EXPECT_EQ(S_OK, pPosition->get_CurrentPosition(&rt));
    // IMediaPosition counts in seconds: 5000000 units of 100 ns are 0.5.
    EXPECT_DOUBLE_EQ(0.5, rt);

    // At the end, with no upstream stop position, the last stop time is current.
    EXPECT_EQ(S_OK, pPass->EOS());
    EXPECT_EQ(S_OK, pSeeking->GetCurrentPosition(&ll));
    EXPECT_EQ(6000000, ll);

    // Forgets the recorded times, so the question goes upstream again and gets the same refusal as
    // before.
    EXPECT_EQ(S_OK, pPass->ResetMediaTime());
    EXPECT_EQ(E_NOTIMPL, pSeeking->GetCurrentPosition(&ll));

    pPosition->Release();
    // The count that comes back is the filter's own: the 1 that is left is the fixture's
    // reference.
    EXPECT_EQ(1u, pSeeking->Release());
}
