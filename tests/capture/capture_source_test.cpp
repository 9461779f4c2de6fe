// The test capture source against the writer's direct path: while the
// writer's file write is held, the source's fixed pool runs out and it drops
// what its "device" captures, then marks the next sample as a discontinuity.
#include <windows.h>
#include <gtest/gtest.h>

#include <control.h>
#include <strmif.h>
#include <uuids.h>

#include <string>

#include "CAxModule.h"
#include "CComEnvironment.h"
#include "CHeldWrites.h"
#include "CTempFile.h"
#include "CTestCaptureSource.h"
#include "NorvAudioWriter.h"

namespace {

const ::testing::Environment *const g_Com = CComEnvironment::Register();

// Waits for a condition the source's threads bring about; the guard only
// keeps a broken test from hanging.
template <typename Condition> bool WaitFor(Condition condition) {
    const ULONGLONG until = GetTickCount64() + 20000;
    while (!condition()) {
        if (GetTickCount64() > until)
            return false;
        SwitchToThread();
    }
    return true;
}

TEST(TestCaptureSource, DropsWhileDownstreamHoldsEveryBuffer) {
    CHeldWrites held(CAxModule::Instance().Handle());
    ASSERT_TRUE(held.Ok()) << "the module's WriteFile import was not found";
    IGraphBuilder *pGraph = nullptr;
    ASSERT_EQ(S_OK, CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER,
                                     IID_IGraphBuilder, reinterpret_cast<void **>(&pGraph)));
    IMediaControl *pControl = nullptr;
    ASSERT_EQ(S_OK,
              pGraph->QueryInterface(IID_IMediaControl, reinterpret_cast<void **>(&pControl)));
    IBaseFilter *pWriter = nullptr;
    ASSERT_EQ(S_OK, CAxModule::Instance().CreateFilter(nullptr, IID_IBaseFilter,
                                                       reinterpret_cast<void **>(&pWriter)));
    IFileSinkFilter *pSink = nullptr;
    ASSERT_EQ(S_OK,
              pWriter->QueryInterface(IID_IFileSinkFilter, reinterpret_cast<void **>(&pSink)));
    IPin *pInput = nullptr;
    ASSERT_EQ(S_OK, pWriter->FindPin(L"Input", &pInput));
    CTestCaptureSource *pSource = CTestCaptureSource::Create(48000, 1, 4);
    ASSERT_NE(nullptr, pSource);
    CTestCapturePin &pin = pSource->Pin();
    EXPECT_EQ(9600u, pin.BufferBytes()) << "100 ms of 48 kHz 16-bit mono";

    const std::wstring path = CTempFile::Path(L"capture_drops", L".wav");
    ASSERT_EQ(S_OK, pGraph->AddFilter(pWriter, L"Writer"));
    ASSERT_EQ(S_OK, pGraph->AddFilter(pSource, L"Capture"));
    ASSERT_EQ(S_OK, pSink->SetFileName(path.c_str(), nullptr));
    ASSERT_EQ(S_OK, pGraph->ConnectDirect(&pin, pInput, nullptr));
    ASSERT_TRUE(SUCCEEDED(pControl->Run()));

    ASSERT_TRUE(WaitFor([&] { return pin.Delivered() >= 2; }));
    held.HoldNext();
    ASSERT_TRUE(held.WaitHeld()) << "the writer never wrote";
    const LONG deliveredAtHold = pin.Delivered();
    const LONG droppedAtHold = pin.Dropped();
    // One buffer inside the held Receive, three queued behind it: from then
    // on every 100 ms the device captures has nowhere to go.
    ASSERT_TRUE(WaitFor([&] { return pin.Dropped() >= droppedAtHold + 3; }))
        << "captured " << pin.Captured() << ", delivered " << pin.Delivered();
    EXPECT_EQ(deliveredAtHold, pin.Delivered()) << "a Receive completed while the disk was held";
    EXPECT_EQ(0, pin.MarkedAfterDrop()) << "nothing has been delivered since the drops began";

    held.Release();
    ASSERT_TRUE(WaitFor([&] { return pin.MarkedAfterDrop() >= 1; }))
        << "no discontinuity after the drops";
    ASSERT_TRUE(WaitFor([&] { return pin.Delivered() >= deliveredAtHold + 5; }));
    EXPECT_TRUE(SUCCEEDED(pControl->Stop()));
    EXPECT_EQ(S_OK, pin.DeliveryResult());
    EXPECT_GE(pin.Dropped(), droppedAtHold + 3);
    EXPECT_GE(pin.Captured(), pin.Delivered() + pin.Dropped());

    IKaAudioWriter *pAudio = nullptr;
    ASSERT_EQ(S_OK,
              pWriter->QueryInterface(IID_IKaAudioWriter, reinterpret_cast<void **>(&pAudio)));
    EXPECT_EQ(S_OK, pAudio->Finalize());
    pAudio->Release();
    pInput->Release();
    pSink->Release();
    pControl->Release();
    EXPECT_EQ(0u, pGraph->Release());
    EXPECT_EQ(0u, pWriter->Release());
    EXPECT_EQ(0u, pSource->Release());
    CTempFile::Remove(path);
}

} // namespace
