// Runs where no wmvcore.dll can load (the test disables it): the sink and
// the generator answer the loader's error instead of crashing.
#include "dsfilters/norvaudiowriter/wma/CWmaFileWriter.h"
#include "dsfilters/norvaudiowriter/wma/CWmfProfileGenerator.h"
#include "wmsdk/CWmfRuntime.h"

#include <gtest/gtest.h>

namespace {

TEST(WmaNoRuntime, OpenAndProfilesAnswerModuleNotFound) {
    ASSERT_EQ(nullptr, GetModuleHandleW(L"wmvcore.dll"));
    const HRESULT hrMissing = HRESULT_FROM_WIN32(ERROR_MOD_NOT_FOUND);
    EXPECT_EQ(hrMissing, CWmfRuntime::Load());

    CWmaFileWriter sink(nullptr);
    WCHAR szTemp[MAX_PATH];
    GetTempPathW(MAX_PATH, szTemp);
    std::wstring path =
        std::wstring(szTemp) + L"wma_noruntime_" + std::to_wstring(GetCurrentProcessId()) + L".wma";
    EXPECT_EQ(hrMissing, sink.Open(path.c_str(), GENERIC_WRITE));
    EXPECT_EQ(-1, sink.GetSize64());
    BYTE block[4] = {};
    EXPECT_EQ(E_POINTER, sink.Write(block, sizeof(block)));

    WAVEFORMATEX wfx = {WAVE_FORMAT_PCM, 2, 44100, 176400, 4, 16, 0};
    EXPECT_EQ(hrMissing, sink.SetInputFormat(&wfx, 96000, 3));
    CWmfProfileGenerator generator;
    IWMProfile *pProfile = nullptr;
    LONG bitRate = 96000;
    EXPECT_EQ(hrMissing, generator.CreateProfile(&wfx, &pProfile, &bitRate, 3));
    EXPECT_EQ(nullptr, pProfile);
    EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesW(path.c_str())) << "no file is made";
}

} // namespace
