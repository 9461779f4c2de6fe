// A format added by one class and one registry row (CDummyFormat) is listed
// by the property page, chosen by the recorder's --format and by its output
// name's extension, and made by the registry, with no other edit.
#include <gtest/gtest.h>

#include "CDummyFormat.h"
#include "CRecorderOptions.h"
#include "common/fileio/CMemoryByteSink.h"
#include "dsfilters/norvaudiowriter/CKaAudioWriterPageModel.h"
#include "dsfilters/norvaudiowriter/formats/CKaFormatRegistry.h"

#include <string>
#include <vector>

namespace {

bool ParseLine(std::vector<const wchar_t *> args, CRecorderOptions *pOptions) {
    std::vector<wchar_t *> argv = {const_cast<wchar_t *>(L"norvrecord")};
    for (const wchar_t *arg : args)
        argv.push_back(const_cast<wchar_t *>(arg));
    return pOptions->Parse(static_cast<int>(argv.size()), argv.data());
}

TEST(FormatRegistryTest, PageListsTheAddedFormatAfterTheBuiltInOnes) {
    const wchar_t *const expected[] = {
        L"WAV (RIFF/WAVE)",
        L"MP3 (MPEG audio as it comes, with ID3 tags)",
        L"Raw stream",
        L"Windows Media Audio",
        L"WAV growing into RF64 beyond 4 GiB",
        L"FLAC (lossless, with Vorbis comments)",
        L"Raw stream (second identifier)",
        L"Dummy test format",
    };
    const int count = static_cast<int>(sizeof(expected) / sizeof(expected[0]));
    ASSERT_EQ(count, CKaAudioWriterPageModel::FormatCount());
    for (int i = 0; i < count; ++i)
        EXPECT_EQ(std::wstring(expected[i]), CKaAudioWriterPageModel::FormatLabelAt(i)) << i;
    EXPECT_TRUE(IsEqualGUID(WRITERFORMAT_TEST_DUMMY, CKaAudioWriterPageModel::FormatAt(count - 1)));
}

TEST(FormatRegistryTest, RecorderTakesTheAddedFormatByNameAndExtension) {
    const struct {
        const char *name;
        std::vector<const wchar_t *> args;
        const GUID *pExpected;
        CRecorderOptions::Format format;
    } cases[] = {
        {"--format dummy",
         {L"--format", L"dummy", L"in.wav", L"out.bin"},
         &WRITERFORMAT_TEST_DUMMY,
         CRecorderOptions::FormatOther},
        {"--format DUMMY",
         {L"--format", L"DUMMY", L"in.wav", L"out.bin"},
         &WRITERFORMAT_TEST_DUMMY,
         CRecorderOptions::FormatOther},
        {".dmy name",
         {L"in.wav", L"out.DMY"},
         &WRITERFORMAT_TEST_DUMMY,
         CRecorderOptions::FormatOther},
        {".wav name", {L"in.wav", L"out.wav"}, &WRITERFORMAT_RF64, CRecorderOptions::FormatRf64},
        {"--format wav",
         {L"--format", L"wav", L"in.wav", L"out.wav"},
         &WRITERFORMAT_WAV,
         CRecorderOptions::FormatWav},
        {".pcm name", {L"in.wav", L"out.pcm"}, &WRITERFORMAT_RAW, CRecorderOptions::FormatRaw},
        {"unclaimed name",
         {L"in.wav", L"out.xyz"},
         &WRITERFORMAT_RF64,
         CRecorderOptions::FormatRf64},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        CRecorderOptions options;
        ASSERT_TRUE(ParseLine(c.args, &options))
            << std::string(options.Error().begin(), options.Error().end());
        EXPECT_TRUE(IsEqualGUID(*c.pExpected, *options.OutputFormatRow().pId));
        EXPECT_EQ(c.format, options.OutputFormat());
    }
    CRecorderOptions options;
    EXPECT_FALSE(ParseLine({L"--format", L"raw2", L"in.wav", L"out.raw"}, &options))
        << "a second identifier is not a name of its own";
    EXPECT_EQ(L"unknown format 'raw2' (use wav, mp3, raw, wma, rf64, flac or dummy)",
              options.Error());
    EXPECT_NE(std::wstring::npos,
              CRecorderOptions::Usage().find(L"--format wav|mp3|raw|wma|rf64|flac|dummy"));
}

TEST(FormatRegistryTest, RowMakesTheAddedFormatObject) {
    const CKaFormatRow *pRow = CKaFormatRegistry::Find(WRITERFORMAT_TEST_DUMMY);
    ASSERT_NE(nullptr, pRow);
    std::unique_ptr<CBaseOutputFormat> pFormat = pRow->pfnCreate(CKaFormatContext());
    ASSERT_NE(nullptr, pFormat.get());
    CMemoryByteSink sink;
    ASSERT_EQ(S_OK, pFormat->Begin(nullptr, 0, &sink, L"out.dmy"));
    const BYTE sample[] = {1, 2, 3};
    ASSERT_EQ(S_OK, pFormat->Write(sample, sizeof(sample)));
    ASSERT_EQ(S_OK, pFormat->Finish());
    const std::vector<BYTE> expected = {'D', 'M', 'Y', '!', 1, 2, 3};
    EXPECT_EQ(expected, sink.Bytes());
}

} // namespace
