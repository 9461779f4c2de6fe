// The writer's metadata interface: Unicode comments in the shared store, the
// metadata options and the comment language, and what a new filter has.
#include <gtest/gtest.h>

#include "CAxModule.h"
#include "CRefCount.h"
#include "CTempFile.h"
#include "CTestSourceFilter.h"
#include "CWriterRig.h"

#include <uuids.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Drives the writer filter through its COM interfaces and checks both the return codes and the
// bytes of the files it leaves. Each test gets a new rig from the fixture, sets options and
// comments, then connects, names a file, sends samples and calls Finalize before it reads the
// finished file back. Comments, flags and language are state of the filter and last from one
// output to the next, so the order of calls within a test matters. The COM environment brackets
// the whole run, because the rig creates and releases its objects inside it.
class ComEnvironment : public ::testing::Environment {
public:
    void SetUp() override { CoInitializeEx(nullptr, COINIT_MULTITHREADED); }
    void TearDown() override { CoUninitialize(); }
};
// The initializer registers the environment before main starts the tests. GoogleTest takes
// ownership of the object, so nothing here deletes it; the pointer exists only to give the
// registration call a place at namespace scope.
const ::testing::Environment *const g_com = ::testing::AddGlobalTestEnvironment(new ComEnvironment);

// Holds one reference to each of two interfaces of the same writer. Both must be given back before
// the rig is torn down, since TearDown expects the last Release of the writer to return zero.
class Metadata : public ::testing::Test {
protected:
    // A failed ASSERT leaves this method early and skips the test body, but GoogleTest still calls
    // TearDown. That is why the interface pointers start as null and are tested there.
    void SetUp() override {
        ASSERT_TRUE(m_Rig.Ok());
        ASSERT_EQ(S_OK, m_Rig.Writer->QueryInterface(IID_IKaAudioWriterMetadata,
                                                     reinterpret_cast<void **>(&m_pMeta)));
        ASSERT_EQ(S_OK, m_Rig.Writer->QueryInterface(IID_IDSFCommonAudioComments,
                                                     reinterpret_cast<void **>(&m_pComments)));
        m_Path = CTempFile::Path(L"meta", L".out");
        // A file left by an interrupted run could otherwise be read as this test's result.
        CTempFile::Remove(m_Path);
    }
    void TearDown() override {
        if (m_pMeta)
            m_pMeta->Release();
        if (m_pComments)
            m_pComments->Release();
        // The rig reports what the final Release of the writer and of the source returned. A
        // reference leaked by a test, for example a queried interface it did not release, shows up
        // here as a nonzero count.
        ULONG writer = 0, source = 0;
        m_Rig.Teardown(&writer, &source);
        EXPECT_EQ(0u, writer) << "writer's last Release";
        EXPECT_EQ(0u, source) << "source's last Release";
        // Comes after the teardown, when the filter that wrote the file has been let go.
        CTempFile::Remove(m_Path);
    }

    CWriterRig m_Rig;
    IKaAudioWriterMetadata *m_pMeta = nullptr;
    IDSFCommonAudioComments *m_pComments = nullptr;
    std::wstring m_Path;
};

// COM identity requires that a query for IUnknown gives the same pointer whichever interface is
// asked. The test also needs a shared count: an AddRef through the metadata interface must raise
// the count read through the writer by exactly one.
TEST_F(Metadata, PartOfTheFilterObject) {
    IUnknown *pFromMeta = nullptr, *pFromFilter = nullptr;
    ASSERT_EQ(S_OK, m_pMeta->QueryInterface(IID_IUnknown, reinterpret_cast<void **>(&pFromMeta)));
    ASSERT_EQ(S_OK,
              m_Rig.Writer->QueryInterface(IID_IUnknown, reinterpret_cast<void **>(&pFromFilter)));
    EXPECT_EQ(pFromFilter, pFromMeta);
    const ULONG before = CRefCount::Of(m_Rig.Writer);
    m_pMeta->AddRef();
    EXPECT_EQ(before + 1, CRefCount::Of(m_Rig.Writer)) << "one reference count for the object";
    m_pMeta->Release();
    pFromMeta->Release();
    pFromFilter->Release();
}

TEST_F(Metadata, NewFilterHasNoOptionsAndEnglishComments) {
    // Starts with all bits set, so that the zero expected below can only come from the call.
    DWORD flags = 0xFFFFFFFF;
    EXPECT_EQ(S_OK, m_pMeta->GetMetadataFlags(&flags));
    EXPECT_EQ(0u, flags);
    char language[4] = {'x', 'x', 'x', 'x'};
    EXPECT_EQ(S_OK, m_pMeta->GetCommentLanguage(language));
    // Four bytes are compared, which includes the terminator. As the buffer was filled with 'x',
    // the call itself must have written the closing zero.
    EXPECT_EQ(0, std::memcmp(language, "eng", 4));
    EXPECT_EQ(E_POINTER, m_pMeta->GetMetadataFlags(nullptr));
    EXPECT_EQ(E_POINTER, m_pMeta->GetCommentLanguage(nullptr));
}

TEST_F(Metadata, OptionsAreStoredAndUnknownBitsRefused) {
    // The accepted values are combinations of the six low bits, 0x3F being all of them together.
    // Each set replaces the previous value instead of adding to it: 0x10 after 0xF reads back as
    // 0x10, not 0x1F.
    const DWORD valid[] = {0x1, 0x2, 0x4, 0x8, 0x9, 0xF, 0x10, 0x14, 0x1F, 0x20, 0x3F, 0x0};
    for (DWORD value : valid) {
        EXPECT_EQ(S_OK, m_pMeta->SetMetadataFlags(value)) << value;
        DWORD flags = 0xFFFFFFFF;
        EXPECT_EQ(S_OK, m_pMeta->GetMetadataFlags(&flags));
        EXPECT_EQ(value, flags);
    }
    ASSERT_EQ(S_OK, m_pMeta->SetMetadataFlags(0x5));
    // 0x40 is the first bit above the accepted range. 0x7F holds every accepted bit plus that one,
    // and must be refused as a whole, not masked down to 0x3F; the 0x5 set before has to survive
    // each refusal.
    for (DWORD value : {0x40u, 0x80000000u, 0x7Fu}) {
        EXPECT_EQ(E_INVALIDARG, m_pMeta->SetMetadataFlags(value)) << value;
        DWORD flags = 0;
        EXPECT_EQ(S_OK, m_pMeta->GetMetadataFlags(&flags));
        EXPECT_EQ(0x5u, flags) << "unchanged after a refused value";
    }
}

TEST_F(Metadata, LanguageIsThreeLetters) {
    struct Row {
        const char *given;
        HRESULT expect;
        // What the filter must report after the call. For a refused value this is the language of
        // the last accepted row, so the rows depend on their order: "FRA" is stored in lower case
        // as "fra", and the four refusals after it still read "fra".
        const char *stored;
    } rows[] = {{"deu", S_OK, "deu"},         {"FRA", S_OK, "fra"},
                {"de", E_INVALIDARG, "fra"},  {"deut", E_INVALIDARG, "fra"},
                {"d1u", E_INVALIDARG, "fra"}, {"", E_INVALIDARG, "fra"},
                {"jpn", S_OK, "jpn"}};
    for (const Row &r : rows) {
        EXPECT_EQ(r.expect, m_pMeta->SetCommentLanguage(r.given)) << r.given;
        char language[4] = {};
        EXPECT_EQ(S_OK, m_pMeta->GetCommentLanguage(language));
        EXPECT_EQ(0, std::memcmp(language, r.stored, 4)) << r.given;
    }
    EXPECT_EQ(E_POINTER, m_pMeta->SetCommentLanguage(nullptr));
}

TEST_F(Metadata, WideCommentsShareTheStore) {
    ASSERT_EQ(S_OK, m_pComments->SetComment("title", "Narrow"));
    // Japanese text has no form in a Western code page, so reading it back unchanged shows that
    // the store does not pass it through one.
    ASSERT_EQ(S_OK, m_pMeta->SetCommentW(L"artist", L"\u65e5\u672c\u306e\u30d0\u30f3\u30c9"));
    ASSERT_EQ(S_OK, m_pMeta->SetCommentW(L"title", L"Wide"));
    DWORD count = 0;
    EXPECT_EQ(S_OK, m_pComments->GetCommentCount(&count));
    // Three sets leave two comments, because the wide title replaces the narrow one under the same
    // name.
    EXPECT_EQ(2u, count);
    wchar_t value[32];
    EXPECT_EQ(S_OK, m_pMeta->GetCommentW(L"artist", value, 32));
    EXPECT_STREQ(L"\u65e5\u672c\u306e\u30d0\u30f3\u30c9", value);
    char narrow[32];
    EXPECT_EQ(S_OK, m_pComments->GetComment("title", narrow, sizeof(narrow)));
    EXPECT_STREQ("Wide", narrow);
    // A missing name in a store that holds other comments gives E_INVALIDARG, whereas the query
    // after ClearComments gives E_FAIL. Callers can tell an absent comment from an empty store by
    // this.
    EXPECT_EQ(E_INVALIDARG, m_pMeta->GetCommentW(L"album", value, 32));
    EXPECT_EQ(E_POINTER, m_pMeta->SetCommentW(nullptr, L"x"));
    EXPECT_EQ(E_POINTER, m_pMeta->GetCommentW(L"title", nullptr, 32));
    ASSERT_EQ(S_OK, m_pComments->ClearComments());
    EXPECT_EQ(E_FAIL, m_pMeta->GetCommentW(L"title", value, 32));
}

// A filter left at its defaults writes MP3 output as it always has: the
// stream and an ID3v1 tag, here from a wide title in its best ANSI form.
TEST_F(Metadata, DefaultMp3IsStreamAndId3v1FromWideText) {
    if (GetACP() != 1252)
        GTEST_SKIP() << "ANSI code page " << GetACP();
    // 30 bytes are the 18 of WAVEFORMATEX and the 12 announced in cbSize. The extra bytes stay
    // zero.
    std::vector<BYTE> format(30, 0);
    WAVEFORMATEX wfx = {};
    wfx.wFormatTag = 0x55;
    wfx.nChannels = 2;
    wfx.nSamplesPerSec = 44100;
    wfx.cbSize = 12;
    std::memcpy(format.data(), &wfx, sizeof(wfx));
    AM_MEDIA_TYPE mt = CWriterRig::AudioType(reinterpret_cast<WAVEFORMATEX *>(format.data()),
                                             static_cast<ULONG>(format.size()));
    mt.subtype = MEDIASUBTYPE_MPEG1AudioPayload;
    // Puts the format tag into the first field of the GUID; the other fields are the common ones
    // of the wave-format subtypes and are taken from the MPEG-1 constant.
    mt.subtype.Data1 = 0x55;
    ASSERT_EQ(S_OK, m_Rig.Connect(mt));
    ASSERT_EQ(S_OK, m_Rig.Audio->SetOutputFormat(WRITERFORMAT_MP3));
    ASSERT_EQ(S_OK, m_Rig.Sink->SetFileName(m_Path.c_str(), nullptr));
    ASSERT_EQ(S_OK, m_pMeta->SetCommentW(L"title", L"Caf\u00e9 \u65e5"));
    // One 128 kbit/s frame: FF FB 90 64 and a body.
    std::vector<BYTE> frame(417, 0x11);
    frame[0] = 0xFF;
    frame[1] = 0xFB;
    frame[2] = 0x90;
    frame[3] = 0x64;
    // One frame holds 1152 samples, which at 44100 Hz last 26.1224 ms, or 261224 units of 100 ns.
    ASSERT_EQ(S_OK, m_Rig.Send(frame, 0, 261224));
    ASSERT_EQ(S_OK, m_Rig.Audio->Finalize());
    std::vector<BYTE> file;
    ASSERT_TRUE(CTempFile::Read(m_Path, &file));
    ASSERT_EQ(417u + 128, file.size());
    EXPECT_TRUE(std::equal(frame.begin(), frame.end(), file.begin()));
    EXPECT_EQ(0, std::memcmp(&file[417], "TAGCaf\xE9 ?\0", 10));
}

} // namespace

namespace {

// Reads four bytes, lowest first, so 1C 00 00 00 gives 28. The top byte is widened before the
// shift, as a value of 0x80 or more would otherwise be shifted into the sign bit of an int. The
// caller must make sure that at + 3 lies inside the vector.
DWORD Le32At(const std::vector<BYTE> &b, size_t at) {
    return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<DWORD>(b[at + 3]) << 24);
}

// MPEG-1 layer III frames at 128 kbit/s, 44100 Hz: FF FB 90 64 and a body.
std::vector<BYTE> Frames(int count) {
    std::vector<BYTE> out;
    for (int i = 0; i < count; ++i) {
        std::vector<BYTE> frame = Pattern(417, i);
        frame[0] = 0xFF;
        frame[1] = 0xFB;
        frame[2] = 0x90;
        frame[3] = 0x64;
        out.insert(out.end(), frame.begin(), frame.end());
    }
    return out;
}

// AM_MEDIA_TYPE refers to its format block by pointer, so the block lives in a vector of the
// caller's and is still there after this function returns. Keep that vector unchanged while the
// type is in use.
AM_MEDIA_TYPE Mp3Type(std::vector<BYTE> &format) {
    format.assign(30, 0);
    WAVEFORMATEX wfx = {};
    wfx.wFormatTag = 0x55;
    wfx.nChannels = 2;
    wfx.nSamplesPerSec = 44100;
    wfx.cbSize = 12;
    std::memcpy(format.data(), &wfx, sizeof(wfx));
    AM_MEDIA_TYPE mt = CWriterRig::AudioType(reinterpret_cast<WAVEFORMATEX *>(format.data()),
                                             static_cast<ULONG>(format.size()));
    mt.subtype = MEDIASUBTYPE_MPEG1AudioPayload;
    mt.subtype.Data1 = 0x55;
    return mt;
}

// The options of an output are those set when it opened; comments that
// outgrow the ID3v2 tag's room leave the tag of the open in place, and
// Finalize says so with its own success code. The next output follows the
// options set meanwhile.
TEST_F(Metadata, OptionsApplyFromTheNextOutputAndFinalizeSaysTheTagWasKept) {
    std::vector<BYTE> format;
    ASSERT_EQ(S_OK, m_Rig.Connect(Mp3Type(format)));
    ASSERT_EQ(S_OK, m_Rig.Audio->SetOutputFormat(WRITERFORMAT_MP3));
    ASSERT_EQ(S_OK, m_Rig.Sink->SetFileName(m_Path.c_str(), nullptr));
    ASSERT_EQ(S_OK, m_pMeta->SetMetadataFlags(KAWRITER_META_ID3V2 | KAWRITER_META_XING));
    ASSERT_EQ(S_OK, m_pMeta->SetCommentW(L"title", L"Old"));
    const std::vector<BYTE> stream = Frames(3);
    ASSERT_TRUE(SUCCEEDED(m_Rig.Control->Run()));
    ASSERT_EQ(S_OK, m_Rig.Send(stream, 0, 783672));
    ASSERT_TRUE(SUCCEEDED(m_Rig.Control->Stop()));
    // The output is still open after Stop, so these flags must leave it alone: the checks below
    // still find the ID3v2 tag and the Info frame in the file.
    ASSERT_EQ(S_OK, m_pMeta->SetMetadataFlags(0));
    ASSERT_EQ(S_OK, m_pMeta->SetCommentW(L"title", std::wstring(3000, L'x').c_str()));
    // The value has a clear severity bit, so SUCCEEDED accepts it, but it is not S_OK. A caller
    // that compares with S_OK would take a complete file for a failure.
    EXPECT_EQ(static_cast<HRESULT>(0x00040201L), m_Rig.Audio->Finalize());

    std::vector<BYTE> file;
    ASSERT_TRUE(CTempFile::Read(m_Path, &file));
    // TIT2 "Old" (10 + 1 + 3 bytes) and 2048 bytes of room: 2072 in all.
    const size_t cbTag = 2072;
    // In numbers: 2072 for the tag, 417 for the Info frame, 1251 for the three frames and 128 for
    // the ID3v1 tag, 3868 bytes together.
    ASSERT_EQ(cbTag + 417 + stream.size() + 128, file.size());
    EXPECT_EQ(0, std::memcmp(file.data(), "ID3\x03\0\0", 6));
    EXPECT_EQ(0, std::memcmp(&file[10], "TIT2\0\0\0\x04\0\0\0Old", 14)) << "the tag of the open";
    // In an MPEG-1 stereo frame the Info block follows 4 header bytes and 32 bytes of side
    // information, hence 36. Flags 7 announce frame count, byte count and seek table; the count is
    // big-endian and is 3, so the Info frame does not count itself.
    EXPECT_EQ(0, std::memcmp(&file[cbTag + 36], "Info\0\0\0\x07\0\0\0\x03", 12));
    EXPECT_TRUE(std::equal(stream.begin(), stream.end(), file.begin() + cbTag + 417));
    // The trailer is written at the finish and takes the new title, so this one file has "Old" at
    // its front and the x's at its end.
    EXPECT_EQ(0, std::memcmp(&file[file.size() - 128], "TAGxxx", 6));

    // The next output has no options: the stream and the ID3v1 tag.
    ASSERT_TRUE(SUCCEEDED(m_Rig.Control->Run()));
    // No new SetFileName comes before this run: the same path is written anew. The size of 1251 +
    // 128 bytes checked below shows that nothing of the longer first file remains.
    ASSERT_EQ(S_OK, m_Rig.Send(stream, 0, 783672));
    ASSERT_TRUE(SUCCEEDED(m_Rig.Control->Stop()));
    EXPECT_EQ(S_OK, m_Rig.Audio->Finalize());
    ASSERT_TRUE(CTempFile::Read(m_Path, &file));
    ASSERT_EQ(stream.size() + 128, file.size());
    EXPECT_TRUE(std::equal(stream.begin(), stream.end(), file.begin()));
}

// The INFO list goes behind the data at the finish only: a Stop leaves the
// file complete without it, and the next run's samples follow the first
// run's directly.
TEST_F(Metadata, InfoListBehindAllTheDataAfterStopAndRun) {
    struct Row {
        const char *name;
        const GUID *format;
        // Bytes ahead of the samples. For WAV these are 12 of RIFF header, 26 of fmt chunk with
        // its 18-byte format, and 8 of data chunk header, 46 in all; RF64 adds a 36-byte ds64
        // chunk and comes to 82.
        size_t header;
    } rows[] = {{"wav", &WRITERFORMAT_WAV, 46}, {"rf64", &WRITERFORMAT_RF64, 82}};
    // The list size 0x1C is 28: 4 for "INFO", 14 for the title (8 of header, "Song" with its zero,
    // one pad byte) and 10 for the artist. The title's own size is 5, without the pad byte.
    const char kList[] = "LIST\x1C\0\0\0INFOINAM\x05\0\0\0Song\0\0IART\x02\0\0\0B\0";
    // Leaves out the terminator the compiler appends to the literal, which gives 36 bytes.
    const size_t cbList = sizeof(kList) - 1;
    ASSERT_EQ(S_OK, m_Rig.ConnectPcm44k());
    ASSERT_EQ(S_OK, m_pMeta->SetMetadataFlags(KAWRITER_META_RIFF_INFO));
    ASSERT_EQ(S_OK, m_pMeta->SetCommentW(L"title", L"Song"));
    ASSERT_EQ(S_OK, m_pMeta->SetCommentW(L"artist", L"B"));
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        ASSERT_EQ(S_OK, m_Rig.Audio->SetOutputFormat(*row.format));
        ASSERT_EQ(S_OK, m_Rig.Sink->SetFileName(m_Path.c_str(), nullptr));
        // 17640 bytes in 100 ms and 8820 in 50 ms are the same rate, 176400 bytes a second, so the
        // second sample continues the first without a gap.
        const std::vector<BYTE> a = Pattern(17640, 1), b = Pattern(8820, 2);
        ASSERT_TRUE(SUCCEEDED(m_Rig.Control->Run()));
        ASSERT_EQ(S_OK, m_Rig.Send(a, 0, 1000000));
        ASSERT_TRUE(SUCCEEDED(m_Rig.Control->Stop()));
        std::vector<BYTE> file;
        ASSERT_TRUE(CTempFile::Read(m_Path, &file));
        ASSERT_EQ(row.header + a.size(), file.size()) << "no list after Stop";
        // The size field leaves out its own 8-byte chunk header: for WAV 46 + 17640 - 8 = 17678.
        // It must already be right after Stop, not only after Finalize.
        EXPECT_EQ(file.size() - 8, Le32At(file, 4));

        ASSERT_TRUE(SUCCEEDED(m_Rig.Control->Run()));
        ASSERT_EQ(S_OK, m_Rig.Send(b, 1000000, 1500000));
        ASSERT_TRUE(SUCCEEDED(m_Rig.Control->Stop()));
        ASSERT_EQ(S_OK, m_Rig.Audio->Finalize());
        ASSERT_TRUE(CTempFile::Read(m_Path, &file));
        ASSERT_EQ(row.header + a.size() + b.size() + cbList, file.size());
        EXPECT_EQ(file.size() - 8, Le32At(file, 4)) << "the RIFF size counts the list";
        // The header ends with the size of the data chunk, so that field sits 4 bytes before the
        // samples. It must be 17640 + 8820 = 26460, without the list, or readers would play the
        // list as sound.
        EXPECT_EQ(a.size() + b.size(), Le32At(file, row.header - 4));
        EXPECT_TRUE(std::equal(a.begin(), a.end(), file.begin() + row.header));
        EXPECT_TRUE(std::equal(b.begin(), b.end(), file.begin() + row.header + a.size()));
        EXPECT_EQ(0, std::memcmp(&file[row.header + a.size() + b.size()], kList, cbList));
    }
}

// A file switch finishes each file as Finalize would and opens the next with
// the same options and comments: every file of the series carries its own
// tags around its own stretch of the stream, the MP3 Info frame counting the
// frames of that file only.
TEST_F(Metadata, EveryFileOfASwitchCarriesTheMetadata) {
    IKaAudioWriterFileSwitch *pSwitch = nullptr;
    ASSERT_EQ(S_OK, m_Rig.Writer->QueryInterface(IID_IKaAudioWriterFileSwitch,
                                                 reinterpret_cast<void **>(&pSwitch)));
    const std::wstring paths[] = {m_Path, CTempFile::Path(L"meta_next", L".out"),
                                  CTempFile::Path(L"meta_last", L".out")};
    ASSERT_EQ(S_OK, m_pMeta->SetCommentW(L"title", L"Song"));
    ASSERT_EQ(S_OK, m_pMeta->SetCommentW(L"artist", L"B"));

    // The stream in three stretches: one sample, two, one.
    const int kSamplesOfFile[] = {1, 2, 1};
    // The row order matters. The RF64 row keeps the PCM connection made by the WAV row, and the
    // MP3 row breaks that connection before it makes its own.
    struct Row {
        const char *name;
        bool mp3;
        const GUID *format;
        DWORD flags;
    } rows[] = {{"wav", false, &WRITERFORMAT_WAV, KAWRITER_META_RIFF_INFO},
                {"rf64", false, &WRITERFORMAT_RF64, KAWRITER_META_RIFF_INFO},
                {"mp3", true, &WRITERFORMAT_MP3, KAWRITER_META_ID3V2 | KAWRITER_META_XING}};
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        if (row.mp3) {
            std::vector<BYTE> format;
            // The two pins are disconnected one by one, as each end holds its own side of the
            // connection; both must be free before the new type can be connected.
            ASSERT_EQ(S_OK, m_Rig.Graph->Disconnect(&m_Rig.Source->Pin()));
            ASSERT_EQ(S_OK, m_Rig.Graph->Disconnect(m_Rig.Input));
            ASSERT_EQ(S_OK, m_Rig.Connect(Mp3Type(format)));
        } else if (row.format == &WRITERFORMAT_WAV) {
            ASSERT_EQ(S_OK, m_Rig.ConnectPcm44k());
        }
        for (const std::wstring &p : paths)
            CTempFile::Remove(p);
        ASSERT_EQ(S_OK, m_Rig.Audio->SetOutputFormat(*row.format));
        ASSERT_EQ(S_OK, m_pMeta->SetMetadataFlags(row.flags));
        ASSERT_EQ(S_OK, m_Rig.Sink->SetFileName(paths[0].c_str(), nullptr));
        ASSERT_TRUE(SUCCEEDED(m_Rig.Control->Run()));
        // Collects what was sent to each file, as the expected contents for the checks below.
        std::vector<std::vector<BYTE>> stretches(3);
        REFERENCE_TIME t = 0;
        // Counts samples through the whole series and does not restart per file, so each PCM
        // sample gets its own pattern argument and one that lands in the wrong file can be
        // noticed.
        int k = 0;
        for (int f = 0; f < 3; ++f) {
            if (f > 0) {
                DWORD cookie = 0;
                // The switch comes between two samples while the graph runs: what was sent before
                // belongs to the previous file and what follows to the new one. File 0 needs none,
                // being opened through SetFileName. The stream time t runs on across the switches.
                ASSERT_EQ(S_OK, pSwitch->SwitchToFile(paths[f].c_str(), &cookie));
            }
            for (int i = 0; i < kSamplesOfFile[f]; ++i, ++k) {
                const std::vector<BYTE> sample = row.mp3 ? Frames(2) : Pattern(4400, k);
                ASSERT_EQ(S_OK, m_Rig.Send(sample, t, t + 250000));
                t += 250000;
                stretches[f].insert(stretches[f].end(), sample.begin(), sample.end());
            }
        }
        ASSERT_TRUE(SUCCEEDED(m_Rig.Control->Stop()));
        // Finishes only the last file; the two before it were finished by the switches.
        ASSERT_EQ(S_OK, m_Rig.Audio->Finalize());

        for (int f = 0; f < 3; ++f) {
            SCOPED_TRACE("file " + std::to_string(f));
            std::vector<BYTE> file;
            ASSERT_TRUE(CTempFile::Read(paths[f], &file));
            const std::vector<BYTE> &data = stretches[f];
            if (row.mp3) {
                // ID3v2.3 with TIT2 "Song", the Info frame with this file's
                // frame count, the frames, ID3v1.
                ASSERT_GT(file.size(), 10u);
                ASSERT_EQ(0, std::memcmp(file.data(), "ID3\x03\0\0", 6));
                // The tag size is stored in four bytes of 7 bits each and leaves out the 10-byte
                // tag header. A tag of 2072 bytes stores 2062 as 00 00 10 0E, which is 16 * 128 +
                // 14.
                const size_t cbTag =
                    10 + ((file[6] << 21) | (file[7] << 14) | (file[8] << 7) | file[9]);
                EXPECT_NE(file.end(), std::search(file.begin(), file.begin() + cbTag,
                                                  std::begin("TIT2\0\0\0\x05\0\0\0Song"),
                                                  std::end("TIT2\0\0\0\x05\0\0\0Song") - 1));
                ASSERT_EQ(cbTag + 417 + data.size() + 128, file.size());
                // Each MP3 sample is two frames, so the files hold 2, 4 and 2 frames. The count
                // fits the last byte of the big-endian field, and the three bytes above it stay
                // zero.
                const BYTE frames = static_cast<BYTE>(data.size() / 417);
                const BYTE info[] = {'I', 'n', 'f', 'o', 0, 0, 0, 7, 0, 0, 0, frames};
                EXPECT_EQ(0, std::memcmp(&file[cbTag + 36], info, sizeof(info)));
                EXPECT_TRUE(std::equal(data.begin(), data.end(), file.begin() + cbTag + 417));
                EXPECT_EQ(0, std::memcmp(&file[file.size() - 128], "TAGSong", 7));
            } else {
                // The header, this file's samples, the INFO list behind them;
                // RIFF (or RF64's ds64) sizes that add up.
                const char kList[] = "LIST\x1C\0\0\0INFOINAM\x05\0\0\0Song\0\0IART\x02\0\0\0B\0";
                const size_t cbList = sizeof(kList) - 1;
                const size_t header = row.format == &WRITERFORMAT_RF64 ? 82 : 46;
                ASSERT_EQ(header + data.size() + cbList, file.size());
                EXPECT_EQ(file.size() - 8, Le32At(file, 4));
                EXPECT_EQ(data.size(), Le32At(file, header - 4));
                EXPECT_TRUE(std::equal(data.begin(), data.end(), file.begin() + header));
                EXPECT_EQ(0, std::memcmp(&file[header + data.size()], kList, cbList));
            }
        }
    }
    pSwitch->Release();
    for (const std::wstring &p : paths)
        CTempFile::Remove(p);
}

} // namespace

namespace {

// MPEG audio frames with one header and a silent (all-zero) body.
std::vector<BYTE> SilentFrames(const BYTE (&header)[4], size_t cbFrame, int count) {
    std::vector<BYTE> out;
    for (int i = 0; i < count; ++i) {
        out.insert(out.end(), header, header + 4);
        out.insert(out.end(), cbFrame - 4, 0);
    }
    return out;
}

// What each output carries, as the filter reports it: nothing before the
// first output and while an output is still open after Stop (its chunks and
// trailers come at the finish), every part once it is finished, and a fresh
// start at the next open.
TEST_F(Metadata, ReportTellsWhatEachOutputCarries) {
    if (GetACP() != 1252)
        GTEST_SKIP() << "ANSI code page " << GetACP();
    IKaAudioWriterReport *pReport = nullptr;
    ASSERT_EQ(S_OK, m_Rig.Writer->QueryInterface(IID_IKaAudioWriterReport,
                                                 reinterpret_cast<void **>(&pReport)));
    // Set to all ones for the same reason as the flags of a new filter: only a real write by the
    // calls can give the zeros expected.
    DWORD parts = 0xFFFFFFFF, fields = 0xFFFFFFFF;
    EXPECT_EQ(S_OK, pReport->GetWrittenParts(&parts));
    EXPECT_EQ(S_OK, pReport->GetInfoFields(&fields));
    EXPECT_EQ(0u, parts);
    EXPECT_EQ(0u, fields);
    EXPECT_EQ(E_POINTER, pReport->GetWrittenParts(nullptr));
    EXPECT_EQ(E_POINTER, pReport->GetInfoFields(nullptr));

    // WAV: a title beyond the code page, an artist and a year within it.
    ASSERT_EQ(S_OK, m_Rig.ConnectPcm44k());
    ASSERT_EQ(S_OK, m_Rig.Audio->SetOutputFormat(WRITERFORMAT_WAV));
    ASSERT_EQ(S_OK, m_Rig.Sink->SetFileName(m_Path.c_str(), nullptr));
    // Both forms are asked for, yet only one may appear: text beyond ASCII drops the whole INFO
    // list, including the year, which is plain ASCII.
    ASSERT_EQ(S_OK, m_pMeta->SetMetadataFlags(KAWRITER_META_RIFF_INFO | KAWRITER_META_ID3_CHUNK));
    ASSERT_EQ(S_OK, m_pMeta->SetCommentW(L"title", L"\u041f\u0456\u0441\u043d\u044f"));
    ASSERT_EQ(S_OK, m_pMeta->SetCommentW(L"artist", L"Caf\u00e9"));
    ASSERT_EQ(S_OK, m_pMeta->SetCommentW(L"year", L"2024"));
    ASSERT_TRUE(SUCCEEDED(m_Rig.Control->Run()));
    ASSERT_EQ(S_OK, m_Rig.Send(Pattern(4400, 1), 0, 250000));
    ASSERT_TRUE(SUCCEEDED(m_Rig.Control->Stop()));
    EXPECT_EQ(S_OK, pReport->GetWrittenParts(&parts));
    EXPECT_EQ(0u, parts) << "nothing behind the data before the finish";
    ASSERT_EQ(S_OK, m_Rig.Audio->Finalize());
    EXPECT_EQ(S_OK, pReport->GetWrittenParts(&parts));
    EXPECT_EQ(S_OK, pReport->GetInfoFields(&fields));
    EXPECT_EQ(0x10u, parts) << "the id3 chunk, and no INFO beside text beyond ASCII";
    EXPECT_EQ(0u, fields);
    std::vector<BYTE> file;
    ASSERT_TRUE(CTempFile::Read(m_Path, &file));
    // No INFO: the title is Cyrillic and the artist Latin-1. The id3 chunk:
    // a 63-byte tag (TIT2 in UTF-16, 23 bytes; TPE1 and TYER, 15 each) and
    // its pad byte.
    ASSERT_EQ(46u + 4400 + 8 + 63 + 1, file.size());
    // The 63-byte tag is 10 of header, 23, 15 and 15. TIT2 has 23 because its five letters take
    // two bytes each, behind 10 of frame header, one encoding byte and two of byte order mark. The
    // RIFF size counts the pad byte as well.
    EXPECT_EQ(file.size() - 8, Le32At(file, 4));
    // The chunk size 0x3F is 63, the tag without its pad byte, while the tag's own size 0x35 is
    // 53, without its 10-byte header. Unlike the ID3v2 tag of an MP3 file, this one has no spare
    // room.
    EXPECT_EQ(0, std::memcmp(&file[46 + 4400], "id3 \x3F\0\0\0ID3\x03\0\0\0\0\0\x35TIT2", 22));
    EXPECT_EQ(0, file.back());

    // Changing the format after the finish does not change the report of
    // the file finished.
    std::vector<BYTE> format;
    ASSERT_EQ(S_OK, m_Rig.Graph->Disconnect(&m_Rig.Source->Pin()));
    ASSERT_EQ(S_OK, m_Rig.Graph->Disconnect(m_Rig.Input));
    ASSERT_EQ(S_OK, m_Rig.Connect(Mp3Type(format)));
    ASSERT_EQ(S_OK, m_Rig.Audio->SetOutputFormat(WRITERFORMAT_MP3));
    EXPECT_EQ(S_OK, pReport->GetWrittenParts(&parts));
    EXPECT_EQ(0x10u, parts);

    // MP3 with every option but the trailer; then the next output starts
    // its report afresh at its open.
    ASSERT_EQ(S_OK, m_pMeta->SetMetadataFlags(KAWRITER_META_ID3V2 | KAWRITER_META_XING |
                                              KAWRITER_META_NO_ID3V1));
    ASSERT_EQ(S_OK, m_Rig.Sink->SetFileName(m_Path.c_str(), nullptr));
    ASSERT_TRUE(SUCCEEDED(m_Rig.Control->Run()));
    ASSERT_EQ(S_OK, m_Rig.Send(Frames(3), 0, 783672));
    EXPECT_EQ(S_OK, pReport->GetWrittenParts(&parts));
    // These two parts stand in front of the stream, so they are reported as soon as the output is
    // open. Trailers and chunks behind the data are reported only after the finish.
    EXPECT_EQ(0x1u | 0x8u, parts) << "the tag and the frame, while writing";
    EXPECT_EQ(S_OK, pReport->GetInfoFields(&fields));
    EXPECT_EQ(0u, fields);
    ASSERT_TRUE(SUCCEEDED(m_Rig.Control->Stop()));
    ASSERT_EQ(S_OK, m_Rig.Audio->Finalize());
    EXPECT_EQ(S_OK, pReport->GetWrittenParts(&parts));
    // Unchanged by the finish, as the option against ID3v1 keeps bit 0x2 out.
    EXPECT_EQ(0x1u | 0x8u, parts);
    ASSERT_EQ(S_OK, m_pMeta->SetMetadataFlags(0));
    ASSERT_TRUE(SUCCEEDED(m_Rig.Control->Run()));
    ASSERT_EQ(S_OK, m_Rig.Send(Frames(1), 0, 261224));
    EXPECT_EQ(S_OK, pReport->GetWrittenParts(&parts));
    EXPECT_EQ(0u, parts) << "the next output's report starts empty";
    ASSERT_TRUE(SUCCEEDED(m_Rig.Control->Stop()));
    ASSERT_EQ(S_OK, m_Rig.Audio->Finalize());
    EXPECT_EQ(S_OK, pReport->GetWrittenParts(&parts));
    EXPECT_EQ(0x2u, parts) << "the ID3v1 trailer";
    pReport->Release();
}

// Leaves files beside the program for readers no one here wrote
// (check-metadata-outputs.sh): WAV and RF64 with Unicode text in the id3
// chunk, MP3 with a full date and an unpaired surrogate, MP3 without
// comments, and MPEG-2.5 streams at 8 and 16 kbit/s with their Info frame.
TEST_F(Metadata, WritesFilesForTheReaders) {
    const std::wstring dir = CAxModule::ExeDirectory();
    struct Wav {
        const wchar_t *name;
        const GUID *format;
    } wavs[] = {{L"meta-output-unicode.wav", &WRITERFORMAT_WAV},
                {L"meta-output-unicode-rf64.wav", &WRITERFORMAT_RF64}};
    ASSERT_EQ(S_OK, m_Rig.ConnectPcm44k());
    ASSERT_EQ(S_OK, m_pMeta->SetMetadataFlags(KAWRITER_META_RIFF_INFO | KAWRITER_META_ID3_CHUNK));
    ASSERT_EQ(S_OK, m_pMeta->SetCommentW(L"title", L"\u041f\u0456\u0441\u043d\u044f \u2014 "
                                                   L"\u6625\u306e\u6b4c"));
    ASSERT_EQ(S_OK, m_pMeta->SetCommentW(L"artist", L"Trio"));
    ASSERT_EQ(S_OK, m_pMeta->SetCommentW(L"album", L"\u6771\u4eac"));
    ASSERT_EQ(S_OK, m_pMeta->SetCommentW(L"year", L"2024"));
    ASSERT_EQ(S_OK, m_pMeta->SetCommentW(L"genre", L"Jazz"));
    ASSERT_EQ(S_OK, m_pMeta->SetCommentW(L"comment", L"\u00c9t\u00e9 \u0411"));
    for (const Wav &w : wavs) {
        const std::wstring path = dir + w.name;
        // Clears away an earlier run's file before writing. These outputs are meant to stay:
        // TearDown removes only m_Path, which this test does not write to.
        CTempFile::Remove(path);
        ASSERT_EQ(S_OK, m_Rig.Audio->SetOutputFormat(*w.format));
        ASSERT_EQ(S_OK, m_Rig.Sink->SetFileName(path.c_str(), nullptr));
        ASSERT_TRUE(SUCCEEDED(m_Rig.Control->Run()));
        // One second of silence at 176400 bytes a second.
        ASSERT_EQ(S_OK, m_Rig.Send(std::vector<BYTE>(176400, 0), 0, 10000000));
        ASSERT_TRUE(SUCCEEDED(m_Rig.Control->Stop()));
        ASSERT_EQ(S_OK, m_Rig.Audio->Finalize());
    }

    std::vector<BYTE> format;
    ASSERT_EQ(S_OK, m_Rig.Graph->Disconnect(&m_Rig.Source->Pin()));
    ASSERT_EQ(S_OK, m_Rig.Graph->Disconnect(m_Rig.Input));
    ASSERT_EQ(S_OK, m_Rig.Connect(Mp3Type(format)));
    ASSERT_EQ(S_OK, m_Rig.Audio->SetOutputFormat(WRITERFORMAT_MP3));
    ASSERT_EQ(S_OK, m_pMeta->SetMetadataFlags(KAWRITER_META_ID3V2 | KAWRITER_META_XING));
    // In MPEG-2.5 layer III a frame is 72 * bit rate / sample rate bytes, rounded down: 72 * 8000
    // / 8000 = 72 here, and 72 * 16000 / 11025 = 104 for the next header. The SilentFrames calls
    // below must use the length that matches the header.
    const BYTE k8[4] = {0xFF, 0xE3, 0x18, 0xC4};  // MPEG-2.5, 8 kbit/s, 8000 Hz, mono
    const BYTE k16[4] = {0xFF, 0xE3, 0x20, 0x44}; // 16 kbit/s, 11025 Hz, joint stereo
    struct Mp3 {
        const wchar_t *name;
        std::vector<BYTE> stream;
        bool comments;
    } mp3s[] = {
        // Without comments first: a trailer set by comments would stay.
        {L"meta-output-empty.mp3", Frames(40), false},
        {L"meta-output-mpeg25-8k.mp3", SilentFrames(k8, 72, 250), false},
        {L"meta-output-mpeg25-16k.mp3", SilentFrames(k16, 104, 200), false},
        {L"meta-output-date.mp3", Frames(40), true},
    };
    for (const Mp3 &m : mp3s) {
        // Gives S_OK on an empty store too, as the second and third passes show, where nothing was
        // set since the last clear.
        ASSERT_EQ(S_OK, m_pComments->ClearComments());
        if (m.comments) {
            ASSERT_EQ(S_OK, m_pMeta->SetCommentW(L"title", L"\u041f\u0456\u0441\u043d\u044f"));
            // The literal is split because a hex escape takes every hex digit that follows:
            // written in one piece, the 'b' would become part of the escape.
            ASSERT_EQ(S_OK, m_pMeta->SetCommentW(L"artist", L"a\xD800"
                                                            L"b"));
            ASSERT_EQ(S_OK, m_pMeta->SetCommentW(L"year", L"2024-05-01T13:45"));
        }
        const std::wstring path = dir + m.name;
        CTempFile::Remove(path);
        ASSERT_EQ(S_OK, m_Rig.Sink->SetFileName(path.c_str(), nullptr));
        ASSERT_TRUE(SUCCEEDED(m_Rig.Control->Run()));
        ASSERT_EQ(S_OK, m_Rig.Send(m.stream, 0, 10000000));
        ASSERT_TRUE(SUCCEEDED(m_Rig.Control->Stop()));
        ASSERT_EQ(S_OK, m_Rig.Audio->Finalize());
    }
    // The store keeps the unpaired surrogate as given.
    ASSERT_EQ(S_OK, m_pMeta->SetCommentW(L"artist", L"a\xD800"
                                                    L"b"));
    // Room for the three units and the terminator. The comparison covers the surrogate itself, so
    // a replacement character in its place would fail the test.
    wchar_t value[8] = {};
    ASSERT_EQ(S_OK, m_pMeta->GetCommentW(L"artist", value, 8));
    EXPECT_EQ(std::wstring(L"a\xD800"
                           L"b"),
              value);
}

} // namespace
