// The output's name through a recording: a refused name leaves the previous
// one working, the file being written may be named again, a relative name is
// fixed when it is set; and an odd-sized format block still gives a header
// that a strict reader walks to the data.
#include <gtest/gtest.h>

#include "CComEnvironment.h"

#include "CTempFile.h"
#include "CTestSourceFilter.h"
#include "CWavParse.h"
#include "CWriterRig.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

const ::testing::Environment *const g_com = CComEnvironment::Register();

REFERENCE_TIME Duration(size_t cb) {
    return static_cast<REFERENCE_TIME>(cb) * 10000000 / 176400;
}

std::wstring CurFile(IFileSinkFilter *pSink) {
    LPOLESTR name = nullptr;
    EXPECT_EQ(S_OK, pSink->GetCurFile(&name, nullptr));
    std::wstring s = name ? name : L"<null>";
    CoTaskMemFree(name);
    return s;
}

// The WAV file at path holds exactly expected behind a header a strict
// reader accepts.
void ExpectWav(const std::wstring &path, const std::vector<BYTE> &expected) {
    std::vector<BYTE> file;
    ASSERT_TRUE(CTempFile::Read(path, &file));
    CWavParse wav(file);
    ASSERT_TRUE(wav.Ok()) << wav.Error();
    EXPECT_EQ(file.size() - 8, wav.RiffSize());
    EXPECT_EQ(expected.size(), wav.DataSize());
    ASSERT_EQ(wav.DataOffset() + expected.size(), file.size());
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), file.begin() + wav.DataOffset()));
}

class FileName : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_Rig.Ok());
        m_Path = CTempFile::Path(L"name", L".wav");
        CTempFile::Remove(m_Path);
    }
    void TearDown() override {
        ULONG writer = 0, source = 0;
        m_Rig.Teardown(&writer, &source);
        EXPECT_EQ(0u, writer);
        EXPECT_EQ(0u, source);
        CTempFile::Remove(m_Path);
    }
    HRESULT Send(const std::vector<BYTE> &data) {
        const HRESULT hr = m_Rig.Send(data, m_At, m_At + Duration(data.size()));
        m_At += Duration(data.size());
        return hr;
    }

    CWriterRig m_Rig;
    std::wstring m_Path;
    REFERENCE_TIME m_At = 0;
};

// A name that cannot be created is refused with the system's reason, and
// the name set before it still receives the recording (it used to be
// emptied, so the next output failed with "file name too long").
TEST_F(FileName, RefusedNameLeavesThePreviousOneWorking) {
    const std::wstring folder = CTempFile::Path(L"name_folder", L"");
    ASSERT_TRUE(CreateDirectoryW(folder.c_str(), nullptr) ||
                GetLastError() == ERROR_ALREADY_EXISTS);
    // The file sink's open answers E_FAIL for a file it cannot create; a
    // name with no full path at all is refused with the system's error.
    const struct {
        const char *name;
        std::wstring path;
        HRESULT expect; // S_OK: any failure
    } refused[] = {
        {"in a missing folder", CTempFile::Path(L"name_missing", L"\\out.wav"), E_FAIL},
        {"a folder", folder, E_FAIL},
        {"empty", L"", S_OK},
    };
    ASSERT_EQ(S_OK, m_Rig.ConnectPcm44k());
    ASSERT_EQ(S_OK, m_Rig.Sink->SetFileName(m_Path.c_str(), nullptr));
    for (const auto &r : refused) {
        SCOPED_TRACE(r.name);
        const HRESULT hr = m_Rig.Sink->SetFileName(r.path.c_str(), nullptr);
        EXPECT_TRUE(FAILED(hr));
        if (r.expect != S_OK) {
            EXPECT_EQ(r.expect, hr);
        }
        EXPECT_EQ(m_Path, CurFile(m_Rig.Sink));
    }
    const std::vector<BYTE> a = Pattern(4000, 1);
    EXPECT_EQ(S_OK, Send(a));
    ASSERT_EQ(S_OK, m_Rig.Audio->Finalize());
    ExpectWav(m_Path, a);
    RemoveDirectoryW(folder.c_str());
}

// Naming the file that is being written, in any spelling of it, is taken
// without a trial open (which would collide with the writer's own handle),
// and the recording goes on in it.
TEST_F(FileName, TheOpenFileMayBeNamedAgain) {
    ASSERT_EQ(S_OK, m_Rig.ConnectPcm44k());
    ASSERT_EQ(S_OK, m_Rig.Sink->SetFileName(m_Path.c_str(), nullptr));
    const std::vector<BYTE> a = Pattern(4000, 1), b = Pattern(4000, 2);
    ASSERT_EQ(S_OK, Send(a));
    std::wstring upper = m_Path;
    for (wchar_t &c : upper)
        c = static_cast<wchar_t>(towupper(c));
    for (const std::wstring &same : {m_Path, upper}) {
        EXPECT_EQ(S_OK, m_Rig.Sink->SetFileName(same.c_str(), nullptr));
        EXPECT_EQ(same, CurFile(m_Rig.Sink));
    }
    ASSERT_EQ(S_OK, Send(b));
    ASSERT_EQ(S_OK, m_Rig.Audio->Finalize());
    std::vector<BYTE> both = a;
    both.insert(both.end(), b.begin(), b.end());
    ExpectWav(m_Path, both);
}

// A relative name is made absolute when it is set: a change of working
// folder before the first sample cannot send the recording somewhere other
// than where the trial open created the file. GetCurFile answers the name as
// it was given.
TEST_F(FileName, RelativeNameIsFixedWhenSet) {
    const std::wstring first = CTempFile::Path(L"name_first", L"");
    const std::wstring second = CTempFile::Path(L"name_second", L"");
    for (const std::wstring &dir : {first, second})
        ASSERT_TRUE(CreateDirectoryW(dir.c_str(), nullptr) ||
                    GetLastError() == ERROR_ALREADY_EXISTS);
    WCHAR cwd[MAX_PATH] = {};
    ASSERT_NE(0u, GetCurrentDirectoryW(MAX_PATH, cwd));

    ASSERT_EQ(S_OK, m_Rig.ConnectPcm44k());
    ASSERT_TRUE(SetCurrentDirectoryW(first.c_str()));
    EXPECT_EQ(S_OK, m_Rig.Sink->SetFileName(L"take.wav", nullptr));
    ASSERT_TRUE(SetCurrentDirectoryW(second.c_str()));
    const std::vector<BYTE> a = Pattern(4000, 1);
    EXPECT_EQ(S_OK, Send(a));
    EXPECT_EQ(S_OK, m_Rig.Audio->Finalize());
    SetCurrentDirectoryW(cwd);

    EXPECT_EQ(L"take.wav", CurFile(m_Rig.Sink));
    ExpectWav(first + L"\\take.wav", a);
    EXPECT_FALSE(CTempFile::Exists(second + L"\\take.wav")) << "the recording split across folders";
    CTempFile::Remove(first + L"\\take.wav");
    CTempFile::Remove(second + L"\\take.wav");
    RemoveDirectoryW(first.c_str());
    RemoveDirectoryW(second.c_str());
}

// A format block of odd size (PCM with 1 or 5 extension bytes) is the "fmt "
// chunk as it is, its size field the block's own, followed by the pad byte
// RIFF asks for; without it a strict reader finds no "data" chunk.
TEST_F(FileName, OddFormatBlockIsPaddedInTheHeader) {
    for (ULONG cbFormat : {19u, 23u}) {
        SCOPED_TRACE(cbFormat);
        CWriterRig rig;
        ASSERT_TRUE(rig.Ok());
        std::vector<BYTE> block(cbFormat, 0);
        WAVEFORMATEX wfx = CWriterRig::Pcm44k();
        wfx.cbSize = static_cast<WORD>(cbFormat - sizeof(WAVEFORMATEX));
        std::memcpy(block.data(), &wfx, sizeof(wfx));
        for (ULONG i = sizeof(WAVEFORMATEX); i < cbFormat; ++i)
            block[i] = static_cast<BYTE>(0xA0 + i);
        ASSERT_EQ(S_OK, rig.Connect(CWriterRig::AudioType(
                            reinterpret_cast<const WAVEFORMATEX *>(block.data()), cbFormat)));
        ASSERT_EQ(S_OK, rig.Sink->SetFileName(m_Path.c_str(), nullptr));
        const std::vector<BYTE> a = Pattern(4000, 1);
        ASSERT_EQ(S_OK, rig.Send(a, 0, Duration(a.size())));
        ASSERT_EQ(S_OK, rig.Audio->Finalize());

        ExpectWav(m_Path, a);
        std::vector<BYTE> file;
        ASSERT_TRUE(CTempFile::Read(m_Path, &file));
        CWavParse wav(file);
        ASSERT_TRUE(wav.Ok()) << wav.Error();
        EXPECT_EQ(cbFormat, wav.FormatSize());
        EXPECT_TRUE(wav.Format() == block) << "the chunk is the connection's block";
        EXPECT_EQ(0, file[20 + cbFormat]) << "the pad byte";
        EXPECT_EQ(20 + cbFormat + 1 + 8, wav.DataOffset());
        ULONG writer = 0, source = 0;
        rig.Teardown(&writer, &source);
        EXPECT_EQ(0u, writer);
        EXPECT_EQ(0u, source);
        CTempFile::Remove(m_Path);
    }
}

} // namespace
