// What a delivery gets in each state of the writer: stopped, paused and
// running take and write it, a flush drops it (upstream has discarded it for
// a seek), and after a finish the next one begins a new output under the same
// name.
#include <gtest/gtest.h>

#include "CComEnvironment.h"

#include "CTempFile.h"
#include "CTestSourceFilter.h"
#include "CWavParse.h"
#include "CWriterRig.h"

#include <control.h>
#include <vfwmsgs.h>

#include <string>
#include <vector>

namespace {

const ::testing::Environment *const g_com = CComEnvironment::Register();

REFERENCE_TIME Duration(size_t cb) {
    return static_cast<REFERENCE_TIME>(cb) * 10000000 / 176400;
}

struct StateStep {
    const char *name;
    void (*enter)(CWriterRig &); // puts the writer into the state
    HRESULT expect;              // Receive's answer there
    bool written;
    void (*leave)(CWriterRig &); // NULL: stays for the next step
};

void Stop(CWriterRig &rig) {
    EXPECT_TRUE(SUCCEEDED(rig.Control->Stop()));
}
void Pause(CWriterRig &rig) {
    EXPECT_TRUE(SUCCEEDED(rig.Control->Pause()));
}
void Run(CWriterRig &rig) {
    EXPECT_TRUE(SUCCEEDED(rig.Control->Run()));
}
void BeginFlush(CWriterRig &rig) {
    EXPECT_EQ(S_OK, rig.Input->BeginFlush());
}
void EndFlush(CWriterRig &rig) {
    EXPECT_EQ(S_OK, rig.Input->EndFlush());
}
void Finalize(CWriterRig &rig) {
    EXPECT_EQ(S_OK, rig.Audio->Finalize());
}

// One stream through every state; the steps after "finished" go to the new
// output.
const StateStep kSteps[] = {
    {"stopped", Stop, S_OK, true, nullptr},
    {"paused", Pause, S_OK, true, nullptr},
    {"running", Run, S_OK, true, nullptr},
    {"flushing while running", BeginFlush, S_FALSE, false, EndFlush},
    {"running after the flush", nullptr, S_OK, true, nullptr},
    {"paused again", Pause, S_OK, true, nullptr},
    {"flushing while paused", BeginFlush, S_FALSE, false, EndFlush},
    {"stopped after running", Stop, S_OK, true, nullptr},
    {"finished", Finalize, S_OK, true, nullptr},
    {"running in the new output", Run, S_OK, true, Stop},
};

TEST(ReceiveState, EachStateTakesDropsOrWrites) {
    CWriterRig rig;
    ASSERT_TRUE(rig.Ok());
    const std::wstring path = CTempFile::Path(L"state", L".wav");
    CTempFile::Remove(path);
    ASSERT_EQ(S_OK, rig.ConnectPcm44k());
    ASSERT_EQ(S_OK, rig.Sink->SetFileName(path.c_str(), nullptr));

    std::vector<BYTE> expected;
    REFERENCE_TIME at = 0;
    int k = 0;
    for (const StateStep &s : kSteps) {
        SCOPED_TRACE(s.name);
        if (s.enter == Finalize) {
            // What the first output holds, then the finish.
            s.enter(rig);
            std::vector<BYTE> file;
            ASSERT_TRUE(CTempFile::Read(path, &file));
            CWavParse wav(file);
            ASSERT_TRUE(wav.Ok()) << wav.Error();
            ASSERT_EQ(expected.size(), wav.DataSize());
            ASSERT_EQ(wav.DataOffset() + expected.size(), file.size());
            EXPECT_TRUE(
                std::equal(expected.begin(), expected.end(), file.begin() + wav.DataOffset()));
            expected.clear();
        } else if (s.enter) {
            s.enter(rig);
        }
        const std::vector<BYTE> data = Pattern(4000, ++k);
        EXPECT_EQ(s.expect, rig.Send(data, at, at + Duration(data.size())));
        at += Duration(data.size());
        if (s.written)
            expected.insert(expected.end(), data.begin(), data.end());
        LONGLONG n = -1;
        EXPECT_EQ(S_OK, rig.Audio->GetBytesWritten(&n));
        EXPECT_EQ(static_cast<LONGLONG>(expected.size()), n);
        if (s.leave)
            s.leave(rig);
    }
    ASSERT_EQ(S_OK, rig.Audio->Finalize());
    std::vector<BYTE> file;
    ASSERT_TRUE(CTempFile::Read(path, &file));
    CWavParse wav(file);
    ASSERT_TRUE(wav.Ok()) << wav.Error();
    EXPECT_EQ(expected.size(), wav.DataSize()) << "the new output holds only its own samples";
    ASSERT_EQ(wav.DataOffset() + expected.size(), file.size());
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), file.begin() + wav.DataOffset()));

    ULONG writer = 0, source = 0;
    rig.Teardown(&writer, &source);
    EXPECT_EQ(0u, writer);
    EXPECT_EQ(0u, source);
    CTempFile::Remove(path);
}

} // namespace
