// Files for readers that no one here wrote: each comment set of
// comment-sets.txt recorded into a tagged MP3 file and a WAV file with an
// INFO list and an id3 chunk, MP3 streams of constant and variable bit rate with and without
// the Info/Xing frame, and the same through the recorder. The files stay
// beside this program; check-readers.py reads them after it with the native
// readers. What this program checks is only what the readers cannot see: the
// finish's answer and that the stream and the samples are the source's.
#include <gtest/gtest.h>

#include "CAxModule.h"
#include "CComEnvironment.h"
#include "CReaderGraph.h"
#include "CTempFile.h"
#include "CToolRun.h"
#include "CWavParse.h"
#include "NorvAudioWriter.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

const ::testing::Environment *const g_com = CComEnvironment::Register();

// The columns of comment-sets.txt after the name.
const wchar_t *const kKeys[] = {L"title", L"artist", L"album",  L"year",
                                L"track", L"genre",  L"comment"};

struct CommentSet {
    std::wstring name;
    std::vector<std::wstring> columns; // title artist album year track genre comment
};

std::wstring Here(const std::wstring &name) {
    return CAxModule::ExeDirectory() + name;
}

std::wstring FromUtf8(const std::string &text) {
    if (text.empty())
        return std::wstring();
    const int n = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(),
                                      static_cast<int>(text.size()), nullptr, 0);
    std::wstring wide(n, L'\0');
    MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), static_cast<int>(text.size()),
                        &wide[0], n);
    return wide;
}

std::vector<CommentSet> LoadSets() {
    std::vector<BYTE> bytes;
    EXPECT_TRUE(CTempFile::Read(Here(L"comment-sets.txt"), &bytes)) << "table beside the program";
    std::vector<CommentSet> sets;
    std::string text(bytes.begin(), bytes.end());
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos)
            end = text.size();
        const std::string line = text.substr(at, end - at);
        at = end + 1;
        if (line.empty() || line[0] == '#')
            continue;
        std::vector<std::wstring> fields;
        size_t from = 0;
        for (;;) {
            const size_t tab = line.find('\t', from);
            fields.push_back(FromUtf8(line.substr(from, tab - from)));
            if (tab == std::string::npos)
                break;
            from = tab + 1;
        }
        EXPECT_EQ(8u, fields.size()) << line;
        if (fields.size() != 8)
            continue;
        sets.push_back({fields[0], std::vector<std::wstring>(fields.begin() + 1, fields.end())});
    }
    return sets;
}

// Every column is set, an empty one as empty text; a set with no text at
// all sets no comment.
CReaderGraph::Recording WithComments(GUID format, DWORD flags, const CommentSet &set) {
    CReaderGraph::Recording r{format, flags, {}};
    if (std::all_of(set.columns.begin(), set.columns.end(),
                    [](const std::wstring &column) { return column.empty(); }))
        return r;
    for (size_t k = 0; k < sizeof(kKeys) / sizeof(kKeys[0]); ++k)
        r.comments.push_back({kKeys[k], set.columns[k]});
    return r;
}

std::vector<BYTE> ReadAll(const std::wstring &path) {
    std::vector<BYTE> bytes;
    EXPECT_TRUE(CTempFile::Read(path, &bytes)) << CToolRun::Narrow(path);
    return bytes;
}

size_t Id3v2Size(const std::vector<BYTE> &file) {
    if (file.size() < 10 || std::memcmp(file.data(), "ID3", 3) != 0)
        return 0;
    return 10 + ((file[6] << 21) | (file[7] << 14) | (file[8] << 7) | file[9]);
}

// The PCM of a canonical WAV file (the sources here): what follows "data".
std::vector<BYTE> DataChunk(const std::vector<BYTE> &file) {
    const CWavParse wav(file);
    if (!wav.Ok())
        return {};
    const size_t end = std::min<size_t>(file.size(), wav.DataOffset() + wav.DataSize());
    return std::vector<BYTE>(file.begin() + wav.DataOffset(), file.begin() + end);
}

// The finish answers S_OK, and the MP3 file is tag, then the stream of the
// source (behind the Info/Xing frame when there is one).
void ExpectStreamInside(const std::wstring &source, const std::wstring &output, bool bXing) {
    const std::vector<BYTE> src = ReadAll(source), out = ReadAll(output);
    size_t at = Id3v2Size(out);
    if (bXing && at + 4 <= out.size()) {
        // The frame's length from its header: 144 * bit rate / sample rate.
        static const int kRates[16] = {0,   32,  40,  48,  56,  64,  80,  96,
                                       112, 128, 160, 192, 224, 256, 320, 0};
        const int rate = kRates[out[at + 2] >> 4];
        ASSERT_EQ(0u, (out[at + 2] >> 2) & 3u) << "44100 Hz";
        at += 144 * rate * 1000 / 44100;
    }
    ASSERT_LE(at + src.size(), out.size());
    EXPECT_TRUE(std::equal(src.begin(), src.end(), out.begin() + at))
        << CToolRun::Narrow(output) << ": the stream is not the source's";
}

class ReaderFiles : public ::testing::Test {
protected:
    static void SetUpTestSuite() { s_Sets = LoadSets(); }
    static std::vector<CommentSet> s_Sets;
};
std::vector<CommentSet> ReaderFiles::s_Sets;

TEST_F(ReaderFiles, EveryCommentSetAsTaggedMp3AndWav) {
    ASSERT_FALSE(s_Sets.empty());
    // The readers need the code page the ANSI forms were made in.
    const std::string acp = std::to_string(GetACP()) + "\n";
    ASSERT_TRUE(
        CTempFile::Write(Here(L"readers-acp.txt"), std::vector<BYTE>(acp.begin(), acp.end())));
    const std::wstring mp3Source = Here(L"readers-src-cbr.mp3"),
                       wavSource = Here(L"readers-src.wav");
    const std::vector<BYTE> pcm = DataChunk(ReadAll(wavSource));
    ASSERT_FALSE(pcm.empty());
    for (const CommentSet &set : s_Sets) {
        SCOPED_TRACE(CToolRun::Narrow(set.name));
        const std::wstring mp3 = Here(L"readers-mp3-" + set.name + L".mp3");
        CReaderGraph::Result r = CReaderGraph::Record(
            mp3Source, mp3,
            WithComments(WRITERFORMAT_MP3, KAWRITER_META_ID3V2 | KAWRITER_META_XING, set));
        ASSERT_TRUE(r.bRan) << r.why;
        EXPECT_EQ(S_OK, r.hrFinalize);
        ExpectStreamInside(mp3Source, mp3, true);

        const std::wstring wav = Here(L"readers-wav-" + set.name + L".wav");
        r = CReaderGraph::Record(
            wavSource, wav,
            WithComments(WRITERFORMAT_WAV, KAWRITER_META_RIFF_INFO | KAWRITER_META_ID3_CHUNK, set));
        ASSERT_TRUE(r.bRan) << r.why;
        EXPECT_EQ(S_OK, r.hrFinalize);
        EXPECT_EQ(static_cast<LONGLONG>(pcm.size()), r.llDataBytes);
        EXPECT_EQ(pcm, DataChunk(ReadAll(wav))) << "the audio is the source's, byte for byte";
    }
}

// Each bit-rate mode with and without the frame; no comments, no tags.
TEST_F(ReaderFiles, StreamsWithAndWithoutTheInfoFrame) {
    for (const wchar_t *mode : {L"cbr", L"vbr"}) {
        const std::wstring source = Here(std::wstring(L"readers-src-") + mode + L".mp3");
        for (bool bXing : {false, true}) {
            const std::wstring out =
                Here(std::wstring(bXing ? L"readers-xing-" : L"readers-plain-") + mode + L".mp3");
            SCOPED_TRACE(CToolRun::Narrow(out));
            CReaderGraph::Result r = CReaderGraph::Record(
                source, out, {WRITERFORMAT_MP3, bXing ? KAWRITER_META_XING : 0u, {}});
            ASSERT_TRUE(r.bRan) << r.why;
            EXPECT_EQ(S_OK, r.hrFinalize);
            ExpectStreamInside(source, out, bXing);
        }
    }
}

// The recorder with its defaults: MP3 with both tags and the frame, WAV
// and RF64 with the INFO list and the id3 chunk, comments given on the
// command line in any script.
TEST_F(ReaderFiles, RecorderWritesTaggedFiles) {
    const wchar_t *const options[] = {L"--title", L"--artist", L"--album",  L"--year",
                                      L"--track", L"--genre",  L"--comment"};
    struct Row {
        const wchar_t *set, *source, *output, *format;
    } rows[] = {{L"cyrillic", L"readers-src-vbr.mp3", L"readers-rec.mp3", L""},
                {L"cyrillic", L"readers-src.wav", L"readers-rec.wav", L""},
                {L"cyrillic", L"readers-src.wav", L"readers-rec-classic.wav", L" --format wav"},
                {L"cyrillic", L"readers-src.wav", L"readers-rec-rf64.wav", L" --format rf64"},
                {L"mixed", L"readers-src.wav", L"readers-rec-mixed.wav", L""}};
    for (const Row &row : rows) {
        SCOPED_TRACE(CToolRun::Narrow(row.output));
        const CommentSet *pSet = nullptr;
        for (const CommentSet &set : s_Sets)
            if (set.name == row.set)
                pSet = &set;
        ASSERT_NE(nullptr, pSet);
        std::wstring comments;
        for (int c = 0; c < 7; ++c)
            if (!pSet->columns[c].empty())
                comments +=
                    L" " + std::wstring(options[c]) + L" " + CToolRun::Quote(pSet->columns[c]);
        const std::wstring out = Here(row.output);
        DeleteFileW(out.c_str());
        CToolRun run = CToolRun::Run(Here(L"norvrecord.exe"), CToolRun::Quote(Here(row.source)) +
                                                                  L" " + CToolRun::Quote(out) +
                                                                  row.format + comments);
        ASSERT_TRUE(run.started);
        EXPECT_EQ(0u, run.exitCode) << run.out << run.err;
        EXPECT_TRUE(CTempFile::Exists(out));
    }
    ExpectStreamInside(Here(L"readers-src-vbr.mp3"), Here(L"readers-rec.mp3"), true);
}

} // namespace
