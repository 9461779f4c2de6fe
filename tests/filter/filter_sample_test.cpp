// The writer's sample path fed by the test source: first-sample alignment,
// byte statistics, output formats, bad input and file faults.
#include <gtest/gtest.h>

#include "CComEnvironment.h"

#include "CEventDrain.h"
#include "CTempFile.h"
#include "CTestSourceFilter.h"
#include "CWavFixture.h"
#include "CWavParse.h"
#include "CWriterRig.h"

#include <evcode.h>
#include <uuids.h>
#include <vfwmsgs.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace {

// Feeds the writer timed, untimed and faulty samples from a test source through a real graph and
// compares the resulting file byte for byte with what the deliveries should have made. A typical
// test connects, picks an output format, names a file, sends samples, then stops or finalizes and
// reads the file back. Three states decide most answers: whether the first-sample alignment is
// still pending, whether an output is open, and whether the graph runs. Stop brings the header up
// to date but leaves the output open, while Finalize closes it and frees format and name for the
// next one. Teardown expects reference counts of 0, so test-held interface pointers must be
// released before it.
const ::testing::Environment *const g_com = CComEnvironment::Register();

// 176400 bytes per second: the duration of cb bytes of 44.1 kHz stereo 16-bit.
REFERENCE_TIME Duration(size_t cb) {
    // Widening before the multiplication keeps it from overflowing a 32-bit size_t. The result is
    // in 100 ns units and truncated: 1764 bytes give exactly 100000 (10 ms), 4000 bytes give
    // 226757.
    return static_cast<REFERENCE_TIME>(cb) * 10000000 / 176400;
}

// Returns a value, so the read can only be checked with a non-fatal expectation; the caller's
// comparison then decides on whatever bytes came back.
std::vector<BYTE> ReadAll(const std::wstring &path) {
    std::vector<BYTE> bytes;
    EXPECT_TRUE(CTempFile::Read(path, &bytes));
    return bytes;
}

// The header fields at fixed offsets, read by the shared WAV helper.
constexpr auto &Le32 = CWavParse::Le32;

// A rig connected with 44.1 kHz stereo PCM, writing to a fresh file.
class SamplePath : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_Rig.Ok());
        m_Path = CTempFile::Path(L"sample", L".out");
        CTempFile::Remove(m_Path);
    }
    // Teardown lets go of the graph and both filters and reports what their last releases
    // answered. The file is removed only afterwards, when the writer no longer exists to hold it
    // open.
    void TearDown() override {
        ULONG writer = 0, source = 0;
        m_Rig.Teardown(&writer, &source);
        EXPECT_EQ(0u, writer) << "writer's last Release";
        EXPECT_EQ(0u, source) << "source's last Release";
        EXPECT_EQ(0u, m_Rig.GraphLeft()) << "graph's last Release";
        CTempFile::Remove(m_Path);
    }
    // The assertion inside ends this helper, not the test that called it; the failure is still
    // recorded.
    void Name(const std::wstring &path) {
        ASSERT_EQ(S_OK, m_Rig.Sink->SetFileName(path.c_str(), nullptr));
    }
    LONGLONG Bytes() {
        // Starts at -1, a count no test expects, so an answer that was never stored cannot pass
        // for 0.
        LONGLONG n = -1;
        EXPECT_EQ(S_OK, m_Rig.Audio->GetBytesWritten(&n));
        return n;
    }

    CWriterRig m_Rig;
    std::wstring m_Path;
};

// ---- First-sample alignment -------------------------------------------------

struct Delivery {
    // False sends the sample without time stamps, and start and stop are then ignored.
    bool timed;
    REFERENCE_TIME start;
    // As 0 means "derive it", a row that needs a stop close to zero uses 1 or -1.
    REFERENCE_TIME stop; // 0 with timed: start + the sample's duration
    size_t cb;
    HRESULT expect;
    size_t lead; // zero bytes the file gets in front of the sample
    size_t skip; // leading sample bytes the file does not get
    // False means neither the file nor the byte count may change; lead and skip are not looked at
    // then.
    bool written;
};

struct AlignCase {
    const char *name;
    // The steps run in order against one filter, so a row also tests what an earlier delivery left
    // behind, above all whether the alignment is still pending.
    std::vector<Delivery> steps;
};

// One millisecond in the 100 ns units of REFERENCE_TIME.
const REFERENCE_TIME kMs = 10000;

// The sizes follow from 176400 bytes per second and frames of 4 bytes. Late by 500 ms gives 88200
// bytes of silence; 1 ms gives 176.4, lowered to 176; 0.1 ms gives 17.64, lowered to 16. Early by
// 10 ms cuts 1764 bytes, so a sample of 1764 leaves nothing to write yet counts as aligned, while
// one of 1000 is refused and leaves the alignment to the next sample.
const AlignCase kAlignCases[] = {
    {"start at zero", {{true, 0, 0, 4000, S_OK, 0, 0, true}}},
    {"late by 0.5 s; later samples unchanged whatever their times",
     {{true, 500 * kMs, 0, 4000, S_OK, 88200, 0, true},
      {true, 100000 * kMs, 0, 4000, S_OK, 0, 0, true},
      {true, -1000 * kMs, 1, 800, S_OK, 0, 0, true}}},
    {"late by 1 ms", {{true, kMs, 0, 4000, S_OK, 176, 0, true}}},
    {"late by 0.1 ms, lowered to whole frames", {{true, kMs / 10, 0, 4000, S_OK, 16, 0, true}}},
    {"early by 10 ms", {{true, -10 * kMs, 0, 4000, S_OK, 0, 1764, true}}},
    {"early by exactly the sample: empty write, alignment done",
     {{true, -10 * kMs, 0, 1764, S_OK, 0, 1764, true},
      {true, 500 * kMs, 0, 400, S_OK, 0, 0, true}}},
    {"trim larger than the sample; the next sample is aligned",
     {{true, -10 * kMs, 1, 1000, E_INVALIDARG, 0, 0, false},
      {true, kMs, 0, 4000, S_OK, 176, 0, true}}},
    {"no time stamps: written as it comes, and the alignment is spent",
     {{false, 0, 0, 4000, S_OK, 0, 0, true}, {true, kMs, 0, 4000, S_OK, 0, 0, true}}},
    {"untimed in the middle of the stream: written as it comes",
     {{true, kMs, 0, 4000, S_OK, 176, 0, true},
      {false, 0, 0, 4000, S_OK, 0, 0, true},
      {true, 500 * kMs, 0, 4000, S_OK, 0, 0, true}}},
    {"pre-roll (stop before zero) is taken, not written; alignment stays pending",
     {{true, -20 * kMs, -10 * kMs, 4000, S_OK, 0, 0, false},
      {true, -30 * kMs, -1, 4000, S_OK, 0, 0, false},
      {true, kMs, 0, 4000, S_OK, 176, 0, true}}},
    {"stop before start",
     {{true, 10 * kMs, 5 * kMs, 4000, E_INVALIDARG, 0, 0, false},
      {true, kMs, 0, 4000, S_OK, 176, 0, true}}},
    {"empty sample; alignment stays pending",
     {{true, 0, 0, 0, S_OK, 0, 0, false}, {true, kMs, 0, 4000, S_OK, 176, 0, true}}},
};

// The fixture already derives from Test, so the parameter is added through WithParamInterface and
// not through TestWithParam.
class FirstSampleAlignment : public SamplePath, public ::testing::WithParamInterface<AlignCase> {};

TEST_P(FirstSampleAlignment, FileHoldsAlignedBytes) {
    const AlignCase &c = GetParam();
    SCOPED_TRACE(c.name);
    ASSERT_EQ(S_OK, m_Rig.ConnectPcm44k());
    // Raw output has no header, so the whole file can be compared with the model built below.
    ASSERT_EQ(S_OK, m_Rig.Audio->SetOutputFormat(WRITERFORMAT_RAW));
    Name(m_Path);
    std::vector<BYTE> expected;
    for (size_t i = 0; i < c.steps.size(); ++i) {
        const Delivery &d = c.steps[i];
        // A different pattern per delivery, so samples swapped or written twice are noticed.
        std::vector<BYTE> data = Pattern(d.cb, static_cast<int>(i) + 1);
        // A stop of 0 in the table is replaced by the start plus the playing time of the bytes.
        HRESULT hr = d.timed ? m_Rig.Send(data, d.start, d.stop ? d.stop : d.start + Duration(d.cb))
                             : m_Rig.SendUntimed(data);
        EXPECT_EQ(d.expect, hr) << "delivery " << i;
        if (d.written) {
            // The model of the file: silence first, then the sample without its trimmed start.
            // With skip equal to the sample's size the second insert adds nothing.
            expected.insert(expected.end(), d.lead, 0);
            expected.insert(expected.end(), data.begin() + d.skip, data.end());
        }
        // Checked after refused and skipped deliveries too, where the count must stand still.
        // Silence counts as written, trimmed bytes do not.
        EXPECT_EQ(static_cast<LONGLONG>(expected.size()), Bytes()) << "after delivery " << i;
    }
    ASSERT_EQ(S_OK, m_Rig.Audio->Finalize());
    std::vector<BYTE> file = ReadAll(m_Path);
    ASSERT_EQ(expected.size(), file.size());
    EXPECT_TRUE(file == expected) << "file bytes differ from the aligned samples";
}

INSTANTIATE_TEST_SUITE_P(Table, FirstSampleAlignment, ::testing::ValuesIn(kAlignCases),
                         [](const ::testing::TestParamInfo<AlignCase> &info) {
                             // GoogleTest allows only letters, digits and underscores in these
                             // names, so the row's description goes into the trace and the index
                             // is used here.
                             return "case" + std::to_string(info.index);
                         });

TEST_F(SamplePath, EmptySampleOpensNothing) {
    ASSERT_EQ(S_OK, m_Rig.ConnectPcm44k());
    Name(m_Path);
    // A sample with no bytes is accepted but must not open the output.
    EXPECT_EQ(S_OK, m_Rig.Send({}, 0, 0));
    EXPECT_EQ(0, Bytes());
    // Still pending: the format may change, which an open output refuses.
    EXPECT_EQ(S_OK, m_Rig.Audio->SetOutputFormat(WRITERFORMAT_RAW));
    // The empty file is the one that naming it created; an opened WAV output would hold a header
    // by now.
    EXPECT_EQ(0, CTempFile::Size(m_Path));
}

// PCM that could never be written correctly is refused when it is offered,
// not at every sample: no rate or frame size, fields that disagree (a 1-byte
// sample would otherwise claim hundreds of megabytes of silence in front),
// and a block shorter than the 16 bytes readers need for a "fmt " chunk.
TEST_F(SamplePath, PcmThatCanNeverBeWrittenIsRefusedAtConnection) {
    struct Row {
        const char *name;
        WORD channels;
        DWORD rate;
        DWORD avg;
        WORD align;
        WORD bits;
        // How many bytes of the WAVEFORMATEX are offered: 18 is the whole structure, 16 leaves out
        // cbSize, and 14 leaves out wBitsPerSample as well.
        ULONG cbFormat;
        bool accepted;
    } rows[] = {
        {"sound 18-byte format", 2, 44100, 176400, 4, 16, 18, true},
        {"sound 16-byte PCMWAVEFORMAT", 2, 44100, 176400, 4, 16, 16, true},
        {"14-byte WAVEFORMAT", 2, 44100, 176400, 4, 16, 14, false},
        {"nAvgBytesPerSec 0", 2, 44100, 0, 4, 16, 18, false},
        {"nBlockAlign 0", 2, 44100, 176400, 0, 16, 18, false},
        {"nBlockAlign not channels x bits / 8", 2, 44100, 352800, 8, 16, 18, false},
        {"nAvgBytesPerSec not rate x nBlockAlign", 2, 44100, 0xFFFFFFFF, 4, 16, 18, false},
        {"no channels", 0, 44100, 0, 0, 16, 18, false},
    };
    // A rig per row, so a connection made for one row cannot affect the next. The disagreeing rows
    // break one relation at a time: with nBlockAlign 8 the byte rate is 44100 x 8 = 352800, so
    // only channels x bits / 8 = 4 is violated.
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        CWriterRig rig;
        ASSERT_TRUE(rig.Ok());
        WAVEFORMATEX wfx = CWriterRig::Pcm44k();
        wfx.nChannels = r.channels;
        wfx.nSamplesPerSec = r.rate;
        wfx.nAvgBytesPerSec = r.avg;
        wfx.nBlockAlign = r.align;
        wfx.wBitsPerSample = r.bits;
        AM_MEDIA_TYPE mt = CWriterRig::AudioType(&wfx, r.cbFormat);
        // The query and the connection must agree: S_FALSE from the one goes with a refused type
        // from the other.
        EXPECT_EQ(r.accepted ? S_OK : S_FALSE, rig.Input->QueryAccept(&mt));
        EXPECT_EQ(r.accepted ? S_OK : VFW_E_TYPE_NOT_ACCEPTED, rig.Connect(mt));
        if (r.accepted) {
            ASSERT_EQ(S_OK, rig.Audio->SetOutputFormat(WRITERFORMAT_RAW));
            ASSERT_EQ(S_OK, rig.Sink->SetFileName(m_Path.c_str(), nullptr));
            std::vector<BYTE> a = Pattern(4000, 1);
            // Sent 10 ms late on purpose: the 1764 bytes of silence expected below show that the
            // accepted block, the 16-byte one included, gives the right byte rate.
            EXPECT_EQ(S_OK, rig.Send(a, 10 * kMs, 10 * kMs + Duration(4000)));
            EXPECT_EQ(S_OK, rig.Audio->Finalize());
            EXPECT_EQ(1764 + 4000, CTempFile::Size(m_Path));
            CTempFile::Remove(m_Path);
        }
        ULONG writer = 0, source = 0;
        rig.Teardown(&writer, &source);
        EXPECT_EQ(0u, writer);
        EXPECT_EQ(0u, source);
    }
}

// Uncompressed audio is held to the same rules whether its block is a plain
// PCM one, IEEE float, or WAVE_FORMAT_EXTENSIBLE with either subformat; and a
// block whose cbSize claims more bytes than it holds is refused whatever the
// format (readers refuse such a "fmt " chunk).
TEST_F(SamplePath, ExtensibleAndOverlongBlocksAreCheckedAtConnection) {
    // A block of cb bytes: the WAVEFORMATEX fields, then extension bytes.
    struct Block {
        // cbSize is what the block claims and cb is what it really holds; the rows set them apart
        // to test the claim.
        WORD tag, channels;
        DWORD rate, avg;
        WORD align, bits, cbSize;
        ULONG cb;
        DWORD subFormat; // for WAVE_FORMAT_EXTENSIBLE: Data1 of the subformat GUID
    };
    auto bytesOf = [](const Block &b) {
        std::vector<BYTE> f(b.cb, 0);
        WAVEFORMATEX wfx = {b.tag, b.channels, b.rate, b.avg, b.align, b.bits, b.cbSize};
        // Never copies past the end of a block shorter than the structure; bytes beyond the
        // structure stay zero.
        std::memcpy(f.data(), &wfx, std::min<size_t>(b.cb, sizeof(wfx)));
        // Only a block with room for the whole extension gets one, so the 18-byte extensible row
        // stays without it.
        if (b.tag == WAVE_FORMAT_EXTENSIBLE && b.cb >= 40) {
            // wValidBitsPerSample, dwChannelMask, then {xxxxxxxx-0000-0010-8000-00AA00389B71}.
            const BYTE ext[] = {16,   0,    3,    0,    0,    0,    0,    0,    0,    0,    0x00,
                                0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
            static_assert(sizeof(ext) == 22, "the extension of WAVEFORMATEXTENSIBLE");
            std::memcpy(f.data() + 18, ext, sizeof(ext));
            // The subformat GUID begins at 24: 18 bytes of WAVEFORMATEX, 2 of valid bits and 4 of
            // channel mask. Its first four bytes are replaced to choose the subformat.
            std::memcpy(f.data() + 24, &b.subFormat, 4);
        }
        return f;
    };
    const WORD kExt = WAVE_FORMAT_EXTENSIBLE;
    // A block is long enough when 18 + cbSize does not exceed its length: cbSize 2 needs 20 bytes,
    // so it fails in 18 and passes in 20; 12 fills a 30-byte block exactly and 22 would need 40.
    // The rate and frame-size rules bind uncompressed data only, so the extensible row with
    // subformat 0x55 is accepted with zero rates.
    const struct Row {
        const char *name;
        Block block;
        bool accepted;
    } rows[] = {
        {"extensible PCM, sound", {kExt, 2, 44100, 176400, 4, 16, 22, 40, 1}, true},
        {"extensible PCM, nBlockAlign 0", {kExt, 2, 44100, 176400, 0, 16, 22, 40, 1}, false},
        {"extensible PCM, nAvgBytesPerSec 0", {kExt, 2, 44100, 0, 4, 16, 22, 40, 1}, false},
        {"extensible PCM, both 0", {kExt, 2, 44100, 0, 0, 16, 22, 40, 1}, false},
        {"extensible PCM, nBlockAlign not channels x bits / 8",
         {kExt, 2, 44100, 352800, 8, 16, 22, 40, 1},
         false},
        {"extensible PCM, nAvgBytesPerSec not rate x nBlockAlign",
         {kExt, 2, 44100, 100000, 4, 16, 22, 40, 1},
         false},
        {"extensible float, sound", {kExt, 2, 48000, 384000, 8, 32, 22, 40, 3}, true},
        {"extensible float, nAvgBytesPerSec 0", {kExt, 2, 48000, 0, 8, 32, 22, 40, 3}, false},
        {"IEEE float, sound", {3, 1, 48000, 192000, 4, 32, 0, 18, 0}, true},
        {"IEEE float, nBlockAlign 0", {3, 1, 48000, 192000, 0, 32, 0, 18, 0}, false},
        {"extensible, compressed subformat, rates 0",
         {kExt, 2, 44100, 0, 0, 0, 22, 40, 0x55},
         true},
        {"extensible with no room for its extension",
         {kExt, 2, 44100, 176400, 4, 16, 0, 18, 1},
         false},
        {"extensible whose cbSize is short of the extension",
         {kExt, 2, 44100, 176400, 4, 16, 10, 40, 1},
         false},
        {"PCM, cbSize 2 in an 18-byte block", {1, 2, 44100, 176400, 4, 16, 2, 18, 0}, false},
        {"PCM, cbSize 2 in a 20-byte block", {1, 2, 44100, 176400, 4, 16, 2, 20, 0}, true},
        {"MPEG audio, cbSize 12 in a 30-byte block",
         {0x55, 2, 44100, 16000, 1, 0, 12, 30, 0},
         true},
        {"MPEG audio, cbSize 22 in a 30-byte block",
         {0x55, 2, 44100, 16000, 1, 0, 22, 30, 0},
         false},
        {"MPEG audio, cbSize 0xFFFF", {0x55, 2, 44100, 16000, 1, 0, 0xFFFF, 30, 0}, false},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        CWriterRig rig;
        ASSERT_TRUE(rig.Ok());
        ASSERT_EQ(S_OK, rig.Audio->SetOutputFormat(WRITERFORMAT_RAW));
        // The block stays in a local variable as long as mt is used, because mt is made from a
        // pointer into it.
        std::vector<BYTE> format = bytesOf(r.block);
        AM_MEDIA_TYPE mt = CWriterRig::AudioType(reinterpret_cast<WAVEFORMATEX *>(format.data()),
                                                 static_cast<ULONG>(format.size()));
        EXPECT_EQ(r.accepted ? S_OK : S_FALSE, rig.Input->QueryAccept(&mt));
        EXPECT_EQ(r.accepted ? S_OK : VFW_E_TYPE_NOT_ACCEPTED, rig.Connect(mt));
        ULONG writer = 0, source = 0;
        rig.Teardown(&writer, &source);
        EXPECT_EQ(0u, writer);
        EXPECT_EQ(0u, source);
    }
}

// An MPEG layer-3 format block as a splitter would offer it, but with both
// rates unknown: compressed data is written as it comes, whatever its times.
std::vector<BYTE> Mp3Format(DWORD avg, WORD align) {
    // 30 bytes are the 18 of WAVEFORMATEX plus the 12 that cbSize announces; those stay zero.
    std::vector<BYTE> f(30, 0);
    WAVEFORMATEX wfx = {};
    wfx.wFormatTag = 0x55;
    wfx.nChannels = 2;
    wfx.nSamplesPerSec = 44100;
    wfx.nAvgBytesPerSec = avg;
    wfx.nBlockAlign = align;
    wfx.cbSize = 12;
    std::memcpy(f.data(), &wfx, sizeof(wfx));
    return f;
}

// Takes the block by reference because the media type is made from a pointer to its bytes. A
// temporary would be gone before the type is used.
AM_MEDIA_TYPE Mp3Type(std::vector<BYTE> &format) {
    AM_MEDIA_TYPE mt = CWriterRig::AudioType(reinterpret_cast<WAVEFORMATEX *>(format.data()),
                                             static_cast<ULONG>(format.size()));
    mt.subtype = MEDIASUBTYPE_MPEG1AudioPayload;
    // Audio subtypes made from a format tag share the rest of the GUID and carry the tag in Data1,
    // so this turns the MPEG-1 subtype into the one for tag 0x55.
    mt.subtype.Data1 = 0x55;
    // MPEG frames vary in length, as the 417 and 418 byte samples in these tests do, so no fixed
    // sample size is announced.
    mt.bFixedSizeSamples = FALSE;
    mt.lSampleSize = 0;
    return mt;
}

// Compressed data is written as it comes, whatever its times: with both rates
// unknown (where PCM would be refused) and with usable ones, where a PCM
// first sample would get silence in front or lose its start.
TEST_F(SamplePath, CompressedFirstSampleIsWrittenUnchanged) {
    // At 16000 bytes per second, treating these samples as PCM would put 8000 bytes of silence in
    // front for 500 ms, or cut 80 bytes for 5 ms. The rows with usable rates therefore fail if the
    // alignment is applied.
    struct Row {
        const char *name;
        DWORD avg;
        WORD align;
        REFERENCE_TIME start;
    } rows[] = {{"rates unknown, late", 0, 0, 500 * kMs},
                {"rates given, late", 16000, 1, 500 * kMs},
                {"rates given, early", 16000, 1, -5 * kMs}};
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        CWriterRig rig;
        ASSERT_TRUE(rig.Ok());
        std::vector<BYTE> format = Mp3Format(r.avg, r.align);
        ASSERT_EQ(S_OK, rig.Connect(Mp3Type(format)));
        DWORD tag = 0;
        EXPECT_EQ(S_OK, rig.Audio->GetInputFormatTag(&tag));
        EXPECT_EQ(0x55u, tag);
        ASSERT_EQ(S_OK, rig.Audio->SetOutputFormat(WRITERFORMAT_MP3));
        ASSERT_EQ(S_OK, rig.Sink->SetFileName(m_Path.c_str(), nullptr));
        std::vector<BYTE> a = Pattern(417, 1), b = Pattern(418, 2);
        EXPECT_EQ(S_OK, rig.Send(a, r.start, r.start + 10 * kMs));
        // A stop time of exactly 0 does not make a sample pre-roll, so its bytes are expected in
        // the file.
        EXPECT_EQ(S_OK, rig.Send(b, -5 * kMs, 0));
        ASSERT_EQ(S_OK, rig.Audio->Finalize());
        std::vector<BYTE> expected = a;
        expected.insert(expected.end(), b.begin(), b.end());
        EXPECT_TRUE(ReadAll(m_Path) == expected);
        ULONG writer = 0, source = 0;
        rig.Teardown(&writer, &source);
        EXPECT_EQ(0u, writer);
        EXPECT_EQ(0u, source);
        CTempFile::Remove(m_Path);
    }
}

// ---- Byte statistics and the WAV header ------------------------------------

TEST_F(SamplePath, BytesWrittenCountsSilenceNotHeader) {
    ASSERT_EQ(S_OK, m_Rig.ConnectPcm44k());
    Name(m_Path);
    // Nothing has been delivered yet, although naming the file has already created it.
    EXPECT_EQ(0, Bytes());
    std::vector<BYTE> a = Pattern(4000, 1), b = Pattern(4000, 2);
    ASSERT_EQ(S_OK, m_Rig.Send(a, 500 * kMs, 500 * kMs + Duration(4000)));
    EXPECT_EQ(88200 + 4000, Bytes());
    // The first sample ends near 522.7 ms, so there is a gap before this one. It is not filled, as
    // only the first sample of the stream is aligned.
    ASSERT_EQ(S_OK, m_Rig.Send(b, 600 * kMs, 600 * kMs + Duration(4000)));
    EXPECT_EQ(88200 + 8000, Bytes());

    // Stop patches the header and leaves the count alone.
    EXPECT_EQ(S_OK, m_Rig.Writer->Stop());
    EXPECT_EQ(88200 + 8000, Bytes());
    std::vector<BYTE> file = ReadAll(m_Path);
    // The 46 header bytes are 12 for RIFF and WAVE, 8 + 18 for the "fmt " chunk and 8 for the head
    // of the data chunk. The data is 88200 + 8000 = 96200 bytes.
    ASSERT_EQ(46u + 96200u, file.size());
    EXPECT_EQ(0, std::memcmp(file.data(), "RIFF", 4));
    // The RIFF size leaves out its own 8-byte head: 46 + 96200 - 8 = 96238.
    EXPECT_EQ(96200u + 38u, Le32(file, 4));
    EXPECT_EQ(0, std::memcmp(file.data() + 8, "WAVEfmt ", 8));
    EXPECT_EQ(18u, Le32(file, 16));
    WAVEFORMATEX wfx = CWriterRig::Pcm44k();
    EXPECT_EQ(0, std::memcmp(file.data() + 20, &wfx, 18)) << "fmt chunk is the connection format";
    EXPECT_EQ(0, std::memcmp(file.data() + 38, "data", 4));
    EXPECT_EQ(96200u, Le32(file, 42));

    ASSERT_EQ(S_OK, m_Rig.Audio->Finalize());
    // The count belongs to the open output, so finishing it sets the count back to 0.
    EXPECT_EQ(0, Bytes());
    std::vector<BYTE> expected(88200, 0);
    expected.insert(expected.end(), a.begin(), a.end());
    expected.insert(expected.end(), b.begin(), b.end());
    file = ReadAll(m_Path);
    ASSERT_EQ(46u + expected.size(), file.size());
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), file.begin() + 46));
}

TEST_F(SamplePath, StopBeforeAnySampleWritesNothing) {
    ASSERT_EQ(S_OK, m_Rig.ConnectPcm44k());
    Name(m_Path);
    // No sample has opened an output, so there is no header to bring up to date and the named file
    // stays empty.
    EXPECT_EQ(S_OK, m_Rig.Writer->Stop());
    EXPECT_EQ(0, CTempFile::Size(m_Path));
}

// A 40-byte WAVE_FORMAT_EXTENSIBLE block: the header grows to hold it and
// the "fmt " chunk is the block byte for byte, extension included.
WAVEFORMATEXTENSIBLE Extensible44k() {
    WAVEFORMATEXTENSIBLE x = {};
    x.Format = CWriterRig::Pcm44k();
    x.Format.wFormatTag = WAVE_FORMAT_EXTENSIBLE;
    // 22 bytes, the part of the 40-byte structure that follows WAVEFORMATEX.
    x.Format.cbSize = sizeof(x) - sizeof(WAVEFORMATEX);
    x.Samples.wValidBitsPerSample = 16;
    x.dwChannelMask = SPEAKER_FRONT_LEFT | SPEAKER_FRONT_RIGHT;
    x.SubFormat = MEDIASUBTYPE_PCM; // KSDATAFORMAT_SUBTYPE_PCM has the same value
    return x;
}

TEST_F(SamplePath, HeaderHoldsAnExtendedFormatBlock) {
    WAVEFORMATEXTENSIBLE x = Extensible44k();
    static_assert(sizeof(x) == 40, "WAVEFORMATEXTENSIBLE is 40 bytes");
    ASSERT_EQ(S_OK, m_Rig.Connect(CWriterRig::AudioType(&x.Format, sizeof(x))));
    Name(m_Path);
    std::vector<BYTE> a = Pattern(4000, 1);
    ASSERT_EQ(S_OK, m_Rig.Send(a, 0, Duration(4000)));
    ASSERT_EQ(S_OK, m_Rig.Audio->Finalize());
    std::vector<BYTE> file = ReadAll(m_Path);
    // The header grows with the format block: 12 + 8 + 40 + 8 = 68 bytes, which moves the data
    // chunk's size from offset 42 to 64.
    ASSERT_EQ(68u + 4000u, file.size());
    EXPECT_EQ(0, std::memcmp(file.data(), "RIFF", 4));
    EXPECT_EQ(68u + 4000u - 8u, Le32(file, 4));
    EXPECT_EQ(0, std::memcmp(file.data() + 8, "WAVEfmt ", 8));
    EXPECT_EQ(40u, Le32(file, 16));
    EXPECT_EQ(0, std::memcmp(file.data() + 20, &x, 40));
    EXPECT_EQ(0, std::memcmp(file.data() + 60, "data", 4));
    EXPECT_EQ(4000u, Le32(file, 64));
    EXPECT_TRUE(std::equal(a.begin(), a.end(), file.begin() + 68));
}

// One header never describes two formats: while a WAV file is open, a
// reconnection with another format (here of another length too) is refused
// and the same format is taken; once the file is finished any sound format
// connects again.
TEST_F(SamplePath, ReconnectionWhileAWavFileIsOpenKeepsItsFormat) {
    ASSERT_EQ(S_OK, m_Rig.ConnectPcm44k());
    Name(m_Path);
    std::vector<BYTE> a = Pattern(4000, 1), b = Pattern(4000, 2);
    ASSERT_EQ(S_OK, m_Rig.Send(a, 0, Duration(4000)));
    // Stop makes the header on disk describe the first sample while the output stays open, which
    // is the state the reconnection must respect.
    ASSERT_EQ(S_OK, m_Rig.Writer->Stop());
    std::vector<BYTE> header = ReadAll(m_Path);
    ASSERT_EQ(46u + 4000u, header.size());
    header.resize(46);
    // The graph's Disconnect breaks one side of a connection only, so it is called for both pins.
    auto disconnect = [this] {
        ASSERT_EQ(S_OK, m_Rig.Graph->Disconnect(m_Rig.Input));
        ASSERT_EQ(S_OK, m_Rig.Graph->Disconnect(&m_Rig.Source->Pin()));
    };

    disconnect();
    WAVEFORMATEXTENSIBLE x = Extensible44k();
    AM_MEDIA_TYPE extensible = CWriterRig::AudioType(&x.Format, sizeof(x));
    // The second foreign format has the same 18-byte length as the open file's, so a check of the
    // length alone would let it pass.
    WAVEFORMATEX mono = CWavFixture::Format(44100, 1, 16);
    AM_MEDIA_TYPE other = CWriterRig::AudioType(&mono, sizeof(mono));
    EXPECT_EQ(S_FALSE, m_Rig.Input->QueryAccept(&extensible));
    EXPECT_EQ(VFW_E_TYPE_NOT_ACCEPTED, m_Rig.Connect(extensible));
    EXPECT_EQ(VFW_E_TYPE_NOT_ACCEPTED, m_Rig.Connect(other));
    // Must work after the refused attempts, so those may leave neither pin half connected.
    ASSERT_EQ(S_OK, m_Rig.ConnectPcm44k()) << "the format of the open file";
    // Starts 22.67 ms into the stream; the count of 8000 below shows that a reconnection does not
    // align again and adds no silence.
    ASSERT_EQ(S_OK, m_Rig.Send(b, Duration(4000), Duration(8000)));
    EXPECT_EQ(8000, Bytes());
    ASSERT_EQ(S_OK, m_Rig.Audio->Finalize());

    std::vector<BYTE> file = ReadAll(m_Path);
    ASSERT_EQ(46u + 8000u, file.size());
    // Compares with the header saved before the reconnection, starting behind the "fmt " chunk's
    // head.
    EXPECT_EQ(0, std::memcmp(file.data() + 20, &header[20], 18)) << "fmt chunk unchanged";
    EXPECT_EQ(8000u, Le32(file, 42));
    EXPECT_TRUE(std::equal(a.begin(), a.end(), file.begin() + 46));
    EXPECT_TRUE(std::equal(b.begin(), b.end(), file.begin() + 46 + 4000));

    disconnect();
    EXPECT_EQ(S_OK, m_Rig.Connect(extensible)) << "no file open any more";
}

// A sample that announces a media type other than the connection's is
// refused; one that repeats the connection's type is written.
TEST_F(SamplePath, SampleWithAnotherMediaTypeIsRefused) {
    ASSERT_EQ(S_OK, m_Rig.ConnectPcm44k());
    ASSERT_EQ(S_OK, m_Rig.Audio->SetOutputFormat(WRITERFORMAT_RAW));
    Name(m_Path);
    WAVEFORMATEX same = CWriterRig::Pcm44k();
    WAVEFORMATEX mono = CWavFixture::Format(44100, 1, 16);
    const AM_MEDIA_TYPE sameType = CWriterRig::AudioType(&same, sizeof(same));
    const AM_MEDIA_TYPE otherType = CWriterRig::AudioType(&mono, sizeof(mono));
    std::vector<BYTE> a = Pattern(400, 1), b = Pattern(400, 2);
    CTestOutputPin &out = m_Rig.Source->Pin();
    // Delivered through the pin itself, because this call can attach a media type to the sample.
    EXPECT_EQ(VFW_E_INVALIDMEDIATYPE,
              out.DeliverWithType(a.data(), 400, 0, Duration(400), &otherType));
    // The refused sample must neither open the output nor count.
    EXPECT_EQ(0, Bytes());
    // The refusal is not lasting: the next sample with the right type is taken as the first one.
    EXPECT_EQ(S_OK, out.DeliverWithType(b.data(), 400, 0, Duration(400), &sameType));
    ASSERT_EQ(S_OK, m_Rig.Audio->Finalize());
    EXPECT_TRUE(ReadAll(m_Path) == b);
}

// Only a WAV output gets a header at Stop. The header block of an earlier
// WAV file stays with the filter, so a later output of another kind must not
// receive it.
TEST_F(SamplePath, StopAfterAWavFileLeavesOtherOutputsAlone) {
    const GUID *formats[] = {&WRITERFORMAT_RAW, &WRITERFORMAT_MP3};
    ASSERT_EQ(S_OK, m_Rig.ConnectPcm44k());
    // A file of its own, so the later outputs do not replace it and its size can be checked first.
    const std::wstring wav = CTempFile::Path(L"sample_first", L".wav");
    ASSERT_EQ(S_OK, m_Rig.Sink->SetFileName(wav.c_str(), nullptr));
    ASSERT_EQ(S_OK, m_Rig.Send(Pattern(400, 9), 0, Duration(400)));
    ASSERT_EQ(S_OK, m_Rig.Audio->Finalize());
    EXPECT_EQ(46 + 400, CTempFile::Size(wav));
    CTempFile::Remove(wav);
    // Runs on one filter on purpose: the point is what the finished WAV file left behind in it.
    for (const GUID *format : formats) {
        SCOPED_TRACE(format == &WRITERFORMAT_RAW ? "raw" : "mp3");
        CTempFile::Remove(m_Path);
        ASSERT_EQ(S_OK, m_Rig.Audio->SetOutputFormat(*format));
        Name(m_Path);
        std::vector<BYTE> a = Pattern(4000, 1);
        // Starts about 2.27 ms late, yet the file must equal the sample: the alignment was spent
        // on the WAV file and a later output of the same stream gets no silence in front.
        ASSERT_EQ(S_OK, m_Rig.Send(a, Duration(400), Duration(4400)));
        ASSERT_EQ(S_OK, m_Rig.Writer->Stop());
        // Stop is the moment a header could be written by mistake, either over the first sample
        // bytes or in front of them.
        EXPECT_TRUE(ReadAll(m_Path) == a) << "after Stop";
        ASSERT_EQ(S_OK, m_Rig.Audio->Finalize());
        EXPECT_TRUE(ReadAll(m_Path) == a) << "after Finalize";
    }
}

// IMediaSeeking on the writer reports the start of the latest sample; a stream
// end moves it to that sample's stop; a flush and a Stop forget it, so the
// question goes upstream (the test source offers no seeking).
TEST_F(SamplePath, PositionFollowsTheLatestSample) {
    ASSERT_EQ(S_OK, m_Rig.ConnectPcm44k());
    ASSERT_EQ(S_OK, m_Rig.Audio->SetOutputFormat(WRITERFORMAT_RAW));
    Name(m_Path);
    IMediaSeeking *pSeek = nullptr;
    ASSERT_EQ(S_OK,
              m_Rig.Writer->QueryInterface(IID_IMediaSeeking, reinterpret_cast<void **>(&pSeek)));
    auto position = [pSeek](LONGLONG *pAt) { return pSeek->GetCurrentPosition(pAt); };
    LONGLONG at = -1;
    // E_NOTIMPL is the answer that comes from upstream, which tells it apart from a position the
    // writer knows itself.
    EXPECT_EQ(E_NOTIMPL, position(&at)) << "nothing received yet";

    const std::vector<BYTE> a = Pattern(4000, 1);
    ASSERT_EQ(S_OK, m_Rig.Send(a, 500 * kMs, 510 * kMs));
    EXPECT_EQ(S_OK, position(&at));
    EXPECT_EQ(500 * kMs, at);
    // The stream end arrives with the graph stopped and still moves the position.
    ASSERT_EQ(S_OK, m_Rig.Source->Pin().DeliverEndOfStream());
    EXPECT_EQ(S_OK, position(&at));
    EXPECT_EQ(510 * kMs, at) << "a stream end reports the last stop time";

    // A new sample after the stream end gives the flush something to forget.
    ASSERT_EQ(S_OK, m_Rig.Send(a, 600 * kMs, 610 * kMs));
    ASSERT_EQ(S_OK, m_Rig.Input->BeginFlush());
    ASSERT_EQ(S_OK, m_Rig.Input->EndFlush());
    EXPECT_EQ(E_NOTIMPL, position(&at)) << "after a flush";

    // Gives the filter a position again, so that the loss checked next is due to Stop and not to
    // the flush.
    ASSERT_EQ(S_OK, m_Rig.Send(a, 700 * kMs, 710 * kMs));
    EXPECT_EQ(S_OK, position(&at));
    ASSERT_EQ(S_OK, m_Rig.Writer->Stop());
    EXPECT_EQ(E_NOTIMPL, position(&at)) << "after Stop";
    // The pointer counts on the writer, so the fixture's check of the last Release needs it gone.
    pSeek->Release();
    CEventDrain::Drain(m_Rig.Events);
}

// ---- Output format state ---------------------------------------------------

TEST_F(SamplePath, FormatDefaultsAndUnknownFormat) {
    GUID format = GUID_NULL;
    EXPECT_EQ(S_OK, m_Rig.Audio->GetOutputFormat(&format));
    EXPECT_TRUE(IsEqualGUID(WRITERFORMAT_WAV, format));

    // A refused GUID also takes the WMA sink out of use: the file sink writes.
    ASSERT_EQ(S_OK, m_Rig.Audio->SetOutputFormat(WRITERFORMAT_WMA));
    // The call fails but still changes state: the stored format becomes GUID_NULL. A refused
    // file-sink mode, by contrast, keeps the old value.
    EXPECT_EQ(E_FAIL, m_Rig.Audio->SetOutputFormat(GUID_NULL));
    // Set to another GUID first, so that reading back GUID_NULL proves the call stored it.
    format = WRITERFORMAT_WAV;
    EXPECT_EQ(S_OK, m_Rig.Audio->GetOutputFormat(&format));
    EXPECT_TRUE(IsEqualGUID(GUID_NULL, format));

    // With no format recognised the output is a plain stream of the samples.
    ASSERT_EQ(S_OK, m_Rig.ConnectPcm44k());
    Name(m_Path);
    std::vector<BYTE> a = Pattern(4000, 1);
    ASSERT_EQ(S_OK, m_Rig.Send(a, 0, Duration(4000)));
    ASSERT_EQ(S_OK, m_Rig.Audio->Finalize());
    EXPECT_TRUE(ReadAll(m_Path) == a);
}

TEST_F(SamplePath, Raw2IsReportedAsItselfAndHoldsTheSampleBytes) {
    // The format is chosen before the connection here, an order that must work as well as the
    // reverse.
    ASSERT_EQ(S_OK, m_Rig.Audio->SetOutputFormat(WRITERFORMAT_RAW2));
    GUID format = GUID_NULL;
    EXPECT_EQ(S_OK, m_Rig.Audio->GetOutputFormat(&format));
    EXPECT_TRUE(IsEqualGUID(WRITERFORMAT_RAW2, format));
    ASSERT_EQ(S_OK, m_Rig.ConnectPcm44k());
    Name(m_Path);
    // 4936 bytes, whole frames but a length unlike the first sample's.
    std::vector<BYTE> a = Pattern(4000, 1), b = Pattern(1234 * 4, 2);
    ASSERT_EQ(S_OK, m_Rig.Send(a, 0, Duration(4000)));
    ASSERT_EQ(S_OK, m_Rig.Send(b, Duration(4000), Duration(4000 + b.size())));
    // Stop comes before Finalize so that both get the chance to add something to a format that has
    // no header.
    ASSERT_EQ(S_OK, m_Rig.Writer->Stop());
    ASSERT_EQ(S_OK, m_Rig.Audio->Finalize());
    std::vector<BYTE> expected = a;
    expected.insert(expected.end(), b.begin(), b.end());
    EXPECT_TRUE(ReadAll(m_Path) == expected);
}

// Every file-based format shortens an older, longer file to nothing when its
// output opens (the trial open of SetFileName keeps it whole), so a file
// cut off at any moment holds no old tail. A WAV header is real from the
// open on; Stop writes the sizes, and the finish leaves the same bytes.
TEST_F(SamplePath, OpenShortensAnOldFileAndEachFormatFramesTheSamples) {
    auto le32 = [](std::vector<BYTE> *p, DWORD v) {
        for (int i = 0; i < 4; ++i)
            p->push_back(static_cast<BYTE>(v >> (8 * i)));
    };
    // Copies exactly four characters, so the literal's terminator never gets into the header.
    auto id = [](std::vector<BYTE> *p, const char *t) { p->insert(p->end(), t, t + 4); };
    const WAVEFORMATEX wfx = CWriterRig::Pcm44k();
    const BYTE *pfx = reinterpret_cast<const BYTE *>(&wfx);
    // RIFF header for cbData bytes, with the 36-byte JUNK room when asked.
    auto header = [&](DWORD cbData, bool bJunk) {
        // 46 bytes, or 82 with the reserved room: 8 for the JUNK chunk's head and 28 for its body.
        const DWORD cbHeader = 46 + (bJunk ? 36 : 0);
        std::vector<BYTE> h;
        h.reserve(cbHeader);
        id(&h, "RIFF");
        // With 12000 data bytes this is 12038 for plain WAV and 12074 with the room.
        le32(&h, cbHeader + cbData - 8);
        id(&h, "WAVE");
        if (bJunk) {
            id(&h, "JUNK");
            le32(&h, 28);
            h.insert(h.end(), 28, 0);
        }
        id(&h, "fmt ");
        le32(&h, 18);
        h.insert(h.end(), pfx, pfx + 18);
        id(&h, "data");
        le32(&h, cbData);
        return h;
    };
    const struct Row {
        const char *name;
        const GUID *format;
        int header; // 0 none, 1 WAV, 2 WAV with the RF64 room
    } rows[] = {
        {"wav", &WRITERFORMAT_WAV, 1},
        {"rf64 below 4 GiB", &WRITERFORMAT_RF64, 2},
        {"raw", &WRITERFORMAT_RAW, 0},
        {"mp3 without a trailer", &WRITERFORMAT_MP3, 0},
    };
    ASSERT_EQ(S_OK, m_Rig.ConnectPcm44k());
    const std::vector<BYTE> a = Pattern(4000, 1), b = Pattern(8000, 2);
    // The rows share one connected filter, so each pass also relies on the Finalize before it to
    // release the format and the file name.
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        // Far longer than what the test writes, so a file that was not shortened shows at once in
        // the comparison.
        ASSERT_TRUE(CTempFile::Write(m_Path, std::vector<BYTE>(300000, 'x')));
        ASSERT_EQ(S_OK, m_Rig.Audio->SetOutputFormat(*r.format));
        GUID chosen = GUID_NULL;
        EXPECT_EQ(S_OK, m_Rig.Audio->GetOutputFormat(&chosen));
        EXPECT_TRUE(IsEqualGUID(*r.format, chosen));
        Name(m_Path);
        EXPECT_EQ(300000, CTempFile::Size(m_Path)) << "the trial open keeps the old file";

        ASSERT_EQ(S_OK, m_Rig.Send(a, 0, Duration(a.size())));
        // Until a Stop the header on disk states 0 data bytes, even though the first sample
        // already follows it.
        std::vector<BYTE> expected = r.header ? header(0, r.header == 2) : std::vector<BYTE>();
        expected.insert(expected.end(), a.begin(), a.end());
        EXPECT_TRUE(ReadAll(m_Path) == expected) << "while open: real header, no old tail";

        ASSERT_EQ(S_OK, m_Rig.Writer->Stop());
        // The Stop before this went back to write the header; this sample must still land behind
        // the first one and not at the start of the file.
        ASSERT_EQ(S_OK, m_Rig.Send(b, Duration(a.size()), Duration(a.size() + b.size())));
        ASSERT_EQ(S_OK, m_Rig.Writer->Stop());
        // 4000 + 8000 bytes: the second Stop states the total, not only what came since the first.
        expected = r.header ? header(12000, r.header == 2) : std::vector<BYTE>();
        expected.insert(expected.end(), a.begin(), a.end());
        expected.insert(expected.end(), b.begin(), b.end());
        EXPECT_TRUE(ReadAll(m_Path) == expected) << "after the second Stop";
        EXPECT_EQ(12000, Bytes());
        ASSERT_EQ(S_OK, m_Rig.Audio->Finalize());
        EXPECT_TRUE(ReadAll(m_Path) == expected) << "after Finalize";
    }
}

TEST_F(SamplePath, FormatIsFixedWhileOutputIsOpen) {
    ASSERT_EQ(S_OK, m_Rig.ConnectPcm44k());
    ASSERT_EQ(S_OK, m_Rig.Audio->SetOutputFormat(WRITERFORMAT_RAW));
    Name(m_Path);
    ASSERT_EQ(S_OK, m_Rig.Send(Pattern(400, 1), 0, Duration(400)));
    // Includes the format already in use, which is refused like the others, and GUID_NULL, which
    // changes the stored format when no output is open but must not do so here.
    const GUID *all[] = {&WRITERFORMAT_WAV,  &WRITERFORMAT_MP3, &WRITERFORMAT_RAW,
                         &WRITERFORMAT_RAW2, &WRITERFORMAT_WMA, &WRITERFORMAT_RF64,
                         &GUID_NULL};
    for (const GUID *g : all)
        EXPECT_EQ(E_FAIL, m_Rig.Audio->SetOutputFormat(*g));
    GUID format = GUID_NULL;
    EXPECT_EQ(S_OK, m_Rig.Audio->GetOutputFormat(&format));
    EXPECT_TRUE(IsEqualGUID(WRITERFORMAT_RAW, format));
    // A stop leaves the output open; only the finish releases the format.
    EXPECT_EQ(S_OK, m_Rig.Writer->Stop());
    EXPECT_EQ(E_FAIL, m_Rig.Audio->SetOutputFormat(WRITERFORMAT_WAV));
    // Closes the output, after which the same call that just failed succeeds.
    ASSERT_EQ(S_OK, m_Rig.Audio->Finalize());
    EXPECT_EQ(S_OK, m_Rig.Audio->SetOutputFormat(WRITERFORMAT_WAV));
}

TEST_F(SamplePath, InputFormatTagFollowsTheConnection) {
    // Without a connection there is no format, hence the failure below; afterwards the tag is 1,
    // plain PCM.
    DWORD tag = 77;
    EXPECT_EQ(E_FAIL, m_Rig.Audio->GetInputFormatTag(&tag));
    ASSERT_EQ(S_OK, m_Rig.ConnectPcm44k());
    EXPECT_EQ(S_OK, m_Rig.Audio->GetInputFormatTag(&tag));
    EXPECT_EQ(1u, tag);
}

TEST_F(SamplePath, FinalizeWithoutSamplesLeavesTheFileEmpty) {
    ASSERT_EQ(S_OK, m_Rig.ConnectPcm44k());
    Name(m_Path);
    EXPECT_EQ(S_OK, m_Rig.Audio->Finalize());
    // A second finish with nothing open must succeed as well and leave the file empty.
    EXPECT_EQ(S_OK, m_Rig.Audio->Finalize());
    EXPECT_EQ(0, CTempFile::Size(m_Path));
}

TEST_F(SamplePath, NullPointersAreRefused) {
    EXPECT_EQ(E_POINTER, m_Rig.Audio->GetOutputFormat(nullptr));
    EXPECT_EQ(E_POINTER, m_Rig.Audio->GetInputFormatTag(nullptr));
    EXPECT_EQ(E_POINTER, m_Rig.Audio->GetBytesWritten(nullptr));
    IMemInputPin *pMem = nullptr;
    ASSERT_EQ(S_OK,
              m_Rig.Input->QueryInterface(IID_IMemInputPin, reinterpret_cast<void **>(&pMem)));
    // The samples come in through IMemInputPin, so the null check is made on the pin and not on
    // the filter.
    EXPECT_EQ(E_POINTER, pMem->Receive(nullptr));
    pMem->Release();
}

// ---- MP3 trailer -----------------------------------------------------------

class Mp3Trailer : public SamplePath {
protected:
    // Connects with an MPEG layer-3 type and fetches the two interfaces that can supply a trailer:
    // a ready block, or comments from which a tag is built. A test sets one or both before the
    // file is finished.
    void SetUp() override {
        SamplePath::SetUp();
        m_Format = Mp3Format(12000, 1);
        ASSERT_EQ(S_OK, m_Rig.Connect(Mp3Type(m_Format)));
        ASSERT_EQ(S_OK, m_Rig.Audio->SetOutputFormat(WRITERFORMAT_MP3));
        ASSERT_EQ(S_OK, m_Rig.Writer->QueryInterface(IID_IKaMp3Tags,
                                                     reinterpret_cast<void **>(&m_pTags)));
        ASSERT_EQ(S_OK, m_Rig.Writer->QueryInterface(IID_IDSFCommonAudioComments,
                                                     reinterpret_cast<void **>(&m_pComments)));
        Name(m_Path);
    }
    // Both pointers count on the writer, so they go before the base class checks the writer's last
    // Release.
    void TearDown() override {
        if (m_pTags)
            m_pTags->Release();
        if (m_pComments)
            m_pComments->Release();
        SamplePath::TearDown();
    }
    // Writes two frames' worth of bytes and finishes; returns what follows them.
    std::vector<BYTE> Trailer() {
        std::vector<BYTE> a = Pattern(417, 1), b = Pattern(418, 2);
        // Each frame lasts 1152 samples: 1152 / 44100 s is 261224 units of 100 ns, and two frames
        // end at 522449.
        EXPECT_EQ(S_OK, m_Rig.Send(a, 0, 261224));
        EXPECT_EQ(S_OK, m_Rig.Send(b, 261224, 522449));
        // 417 + 418 bytes. The trailer is not among them, as it is appended only at the finish.
        EXPECT_EQ(835, Bytes());
        EXPECT_EQ(S_OK, m_Rig.Audio->Finalize());
        std::vector<BYTE> file = ReadAll(m_Path);
        // The length is tested first, so the comparisons never run past the end of a short file.
        if (file.size() < 835 || !std::equal(a.begin(), a.end(), file.begin()) ||
            !std::equal(b.begin(), b.end(), file.begin() + 417)) {
            ADD_FAILURE() << "the frames are not the file's first bytes";
            // The failure is recorded before returning, because an empty result alone is just what
            // the test without a trailer expects.
            return {};
        }
        return std::vector<BYTE>(file.begin() + 835, file.end());
    }

    // Kept as a member so the block that the media type was made from lasts for the whole test.
    std::vector<BYTE> m_Format;
    IKaMp3Tags *m_pTags = nullptr;
    IDSFCommonAudioComments *m_pComments = nullptr;
};

TEST_F(Mp3Trailer, NothingAppendedWithoutCommentsOrTag) {
    EXPECT_EQ(0u, Trailer().size());
}

TEST_F(Mp3Trailer, Tag125IsAppendedExactly) {
    std::vector<BYTE> block = Pattern(125, 9);
    ASSERT_EQ(S_OK, m_pTags->SetTag125(block.data()));
    // The block goes out as it was set: 125 bytes, not filled up to the 128 of the longer form.
    EXPECT_TRUE(Trailer() == block);
}

TEST_F(Mp3Trailer, CommentsReplaceASetTag) {
    std::vector<BYTE> block = Pattern(128, 9);
    // Sets a block with other contents first, so the result shows which of the two sources wins.
    ASSERT_EQ(S_OK, m_pTags->SetTag128(block.data()));
    ASSERT_EQ(S_OK, m_pComments->SetComment("title", "Song"));
    std::vector<BYTE> tag = Trailer();
    ASSERT_EQ(128u, tag.size());
    // Eight bytes, with the explicit zero at the end: the title is padded with zeros, not spaces.
    EXPECT_EQ(0, std::memcmp(tag.data(), "TAGSong\0", 8));
    // The year lies behind "TAG" and three 30-byte fields, at 3 + 90 = 93. "1901" is what the tag
    // holds when no year comment was set.
    EXPECT_EQ(0, std::memcmp(tag.data() + 93, "1901", 4));
    // The last byte is the genre, and 255 stands for none.
    EXPECT_EQ(255, tag[127]);
}

// The finish builds the tag from the comments whether or not an output is
// open: IKaMp3Tags then answers the tag the comments make, not the block set
// before them, and no file is written.
TEST_F(Mp3Trailer, FinishWithNoOutputBuildsTheTagFromTheComments) {
    std::vector<BYTE> block = Pattern(128, 9);
    ASSERT_EQ(S_OK, m_pTags->SetTag128(block.data()));
    const char *const comments[][2] = {{"title", "Song"}, {"artist", "Band"},  {"album", "Live"},
                                       {"year", "1999"},  {"comment", "Pier"}, {"track", "7"},
                                       {"genre", "Rock"}};
    for (const auto &c : comments)
        ASSERT_EQ(S_OK, m_pComments->SetComment(c[0], c[1]));
    // No sample was sent, so no output is open; the tag is built all the same and kept for
    // IKaMp3Tags.
    ASSERT_EQ(S_OK, m_Rig.Audio->Finalize());
    EXPECT_EQ(0, CTempFile::Size(m_Path)) << "no output was open";

    // Pads with zeros to the field's width. The text must not be longer than the width, as the
    // copy goes by the text's length.
    auto field = [](const char *text, size_t width) {
        std::vector<BYTE> f(width, 0);
        std::memcpy(f.data(), text, std::strlen(text));
        return f;
    };
    std::vector<BYTE> expected = {'T', 'A', 'G'};
    for (const std::vector<BYTE> &f : {field("Song", 30), field("Band", 30), field("Live", 30),
                                       field("1999", 4), field("Pier", 28)})
        expected.insert(expected.end(), f.begin(), f.end());
    // Completes the 128 bytes: 3 + 30 x 3 + 4 + 28 + 3. The zero in front of the track number is
    // what marks the comment field as shortened to 28 bytes.
    expected.insert(expected.end(), {0, 7, 17}); // ID3v1.1 track 7, genre 17 (Rock)
    ASSERT_EQ(128u, expected.size());
    BYTE tag[128] = {};
    ASSERT_EQ(S_OK, m_pTags->GetTag128(tag));
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), tag));
    BYTE short125[125];
    // The held block is now 128 bytes long, so the shorter read is refused.
    EXPECT_EQ(E_FAIL, m_pTags->GetTag125(short125));
}

// ---- Faults at the first sample --------------------------------------------

TEST_F(SamplePath, NoFileNameFailsUntilOneIsSet) {
    ASSERT_EQ(S_OK, m_Rig.ConnectPcm44k());
    ASSERT_EQ(S_OK, m_Rig.Audio->SetOutputFormat(WRITERFORMAT_RAW));
    std::vector<BYTE> a = Pattern(400, 1), b = Pattern(400, 2);
    // The missing name is noticed when the first sample tries to open the output, and the delivery
    // carries the error.
    EXPECT_EQ(HRESULT_FROM_WIN32(ERROR_FILENAME_EXCED_RANGE), m_Rig.Send(a, 0, Duration(400)));
    EXPECT_EQ(0, Bytes());
    EXPECT_EQ(S_OK, m_Rig.Audio->SetOutputFormat(WRITERFORMAT_RAW)) << "output stays pending";
    Name(m_Path);
    // The next sample tries to open again. It starts about 2.27 ms late, yet the file must equal
    // it: the failed first sample has used up the alignment, so no silence is added.
    EXPECT_EQ(S_OK, m_Rig.Send(b, Duration(400), Duration(800)));
    ASSERT_EQ(S_OK, m_Rig.Audio->Finalize());
    EXPECT_TRUE(ReadAll(m_Path) == b);
}

TEST_F(SamplePath, DirectoryRemovedBeforeFirstSample) {
    std::wstring dir = CTempFile::Path(L"sample_dir", L"");
    std::wstring path = dir + L"\\out.raw";
    // A directory left by an interrupted run is accepted.
    ASSERT_TRUE(CreateDirectoryW(dir.c_str(), nullptr) || GetLastError() == ERROR_ALREADY_EXISTS);
    ASSERT_EQ(S_OK, m_Rig.ConnectPcm44k());
    ASSERT_EQ(S_OK, m_Rig.Audio->SetOutputFormat(WRITERFORMAT_RAW));
    Name(path);
    // Naming the file created it, and a directory can be removed only when it is empty.
    CTempFile::Remove(path);
    ASSERT_TRUE(RemoveDirectoryW(dir.c_str()));
    std::vector<BYTE> a = Pattern(400, 1), b = Pattern(400, 2);
    // The name was valid when it was set, so the fault can only show now, when the output is
    // opened for real.
    EXPECT_TRUE(FAILED(m_Rig.Send(a, 0, Duration(400))));
    EXPECT_EQ(0, Bytes());
    ASSERT_TRUE(CreateDirectoryW(dir.c_str(), nullptr));
    // The name survives the failed open: once the directory is back, the next sample opens the
    // output without another SetFileName.
    EXPECT_EQ(S_OK, m_Rig.Send(b, Duration(400), Duration(800)));
    ASSERT_EQ(S_OK, m_Rig.Audio->Finalize());
    EXPECT_TRUE(ReadAll(path) == b);
    CTempFile::Remove(path);
    RemoveDirectoryW(dir.c_str());
}

TEST_F(SamplePath, FileLockedByAnotherWriter) {
    ASSERT_EQ(S_OK, m_Rig.ConnectPcm44k());
    ASSERT_EQ(S_OK, m_Rig.Audio->SetOutputFormat(WRITERFORMAT_RAW));
    Name(m_Path);
    // Sharing for reading only shuts out a second writer. That this open succeeds also shows that
    // the trial open of SetFileName holds no handle any more.
    HANDLE hLock = CreateFileW(m_Path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                               OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, hLock);
    std::vector<BYTE> a = Pattern(400, 1), b = Pattern(400, 2);
    EXPECT_TRUE(FAILED(m_Rig.Send(a, 0, Duration(400))));
    EXPECT_EQ(0, Bytes());
    EXPECT_EQ(S_OK, m_Rig.Audio->SetOutputFormat(WRITERFORMAT_RAW)) << "output stays pending";
    // With the lock gone, the next delivery opens the output by itself.
    CloseHandle(hLock);
    EXPECT_EQ(S_OK, m_Rig.Send(b, Duration(400), Duration(800)));
    ASSERT_EQ(S_OK, m_Rig.Audio->Finalize());
    EXPECT_TRUE(ReadAll(m_Path) == b);
}

TEST_F(SamplePath, NonAsciiFileName) {
    // Mixes Latin, Cyrillic and Chinese letters, so a detour through a narrow code page is likely
    // to damage the name.
    std::wstring path = CTempFile::Path(L"sample_\u00e9\u00df\u0416\u4e2d", L".raw");
    ASSERT_EQ(S_OK, m_Rig.ConnectPcm44k());
    ASSERT_EQ(S_OK, m_Rig.Audio->SetOutputFormat(WRITERFORMAT_RAW));
    Name(path);
    std::vector<BYTE> a = Pattern(400, 1);
    EXPECT_EQ(S_OK, m_Rig.Send(a, 0, Duration(400)));
    ASSERT_EQ(S_OK, m_Rig.Audio->Finalize());
    EXPECT_TRUE(ReadAll(path) == a);
    CTempFile::Remove(path);
}

// Every write to this device fails as on a full disk. Each delivery answers
// the system's error, 0x80070070; the graph hears of it once per output, as
// EC_ERRORABORT with that error, so an application learns of it even when
// the upstream filter ignores the answers. Only what the sink took is counted.
TEST_F(SamplePath, FullDiskIsReportedAndNotCounted) {
    // HRESULT_FROM_WIN32 of ERROR_DISK_FULL: the low word 0x70 is 112.
    const HRESULT kDiskFull = static_cast<HRESULT>(0x80070070);
    const GUID *formats[] = {&WRITERFORMAT_RAW, &WRITERFORMAT_WAV};
    for (const GUID *format : formats) {
        SCOPED_TRACE(format == &WRITERFORMAT_RAW ? "raw" : "wav");
        CWriterRig rig;
        ASSERT_TRUE(rig.Ok());
        ASSERT_EQ(S_OK, rig.ConnectPcm44k());
        ASSERT_EQ(S_OK, rig.Audio->SetOutputFormat(*format));
        // Under Wine drive Z: normally maps the host's root, so this names the device that refuses
        // every write for lack of space.
        ASSERT_EQ(S_OK, rig.Sink->SetFileName(L"Z:\\dev\\full", nullptr));
        // The second round shows that the single report belongs to an output and not to the
        // filter's life: after Finalize a new failure is reported again.
        for (int output = 0; output < 2; ++output) {
            for (int i = 0; i < 3; ++i) {
                EXPECT_EQ(kDiskFull, rig.Send(Pattern(40000, i), Duration(40000) * i,
                                              Duration(40000) * (i + 1)))
                    << "delivery " << i;
                LONGLONG n = -1;
                EXPECT_EQ(S_OK, rig.Audio->GetBytesWritten(&n));
                // A WAV output must not count its header or the refused samples either.
                EXPECT_EQ(0, n);
            }
            std::vector<CEventDrain::Event> aborts =
                CEventDrain::DrainEvents(rig.Events, EC_ERRORABORT);
            // Three deliveries failed and only one of them raised the event.
            ASSERT_EQ(1u, aborts.size()) << "output " << output;
            EXPECT_EQ(kDiskFull, static_cast<HRESULT>(aborts[0].param1));
            EXPECT_EQ(S_OK, rig.Writer->Stop());
            EXPECT_EQ(S_OK, rig.Audio->Finalize()) << "nothing was written, so nothing to finish";
        }
        ULONG writer = 0, source = 0;
        rig.Teardown(&writer, &source);
        EXPECT_EQ(0u, writer);
        EXPECT_EQ(0u, source);
    }
}

// ---- Connection ------------------------------------------------------------

TEST_F(SamplePath, MalformedMediaTypesAreRefused) {
    WAVEFORMATEX wfx = CWriterRig::Pcm44k();
    struct Row {
        const char *name;
        AM_MEDIA_TYPE mt;
    } rows[] = {
        {"video major type", CWriterRig::AudioType(&wfx, sizeof(wfx))},
        {"video format type", CWriterRig::AudioType(&wfx, sizeof(wfx))},
        {"no format block", CWriterRig::AudioType(nullptr, 0)},
        {"format block shorter than a WAVEFORMAT", CWriterRig::AudioType(&wfx, 10)},
    };
    // These two lines go by position: they spoil the first two rows, so the order of the table
    // must stay as it is.
    rows[0].mt.majortype = MEDIATYPE_Video;
    rows[1].mt.formattype = FORMAT_VideoInfo;
    // All rows use the fixture's rig, so a refusal that left the pin half connected would break
    // the next row or the good connection at the end.
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_TRUE(FAILED(m_Rig.Connect(r.mt)));
        IPin *pPeer = nullptr;
        EXPECT_EQ(VFW_E_NOT_CONNECTED, m_Rig.Input->ConnectedTo(&pPeer));
        // Reached with a pointer only if the check above failed; releasing it keeps the teardown
        // counts from failing as well.
        if (pPeer)
            pPeer->Release();
    }
    EXPECT_EQ(S_OK, m_Rig.ConnectPcm44k()) << "a sound type still connects afterwards";
}

// ---- Finalize while the graph runs ------------------------------------------

// A live source goes on delivering after the application finished the file
// in the middle of a run. Those samples are taken (S_OK) and not written:
// the finished file keeps its bytes exactly, even for a sample that comes
// after Stop, and the graph hears once per run how long the first one was.
// A new name, a switch or a new run opens an output again.
TEST_F(SamplePath, FinalizeWhileRunningNeverReopensTheFinishedFile) {
    enum Resume { kNewName, kSameName, kSwitch, kNewRun };
    const struct Row {
        const char *name;
        Resume resume;
        // The other rows write to the first name again, which replaces the finished contents.
        bool toSecond; // the resumed samples go to the second name
    } rows[] = {
        {"SetFileName with another name", kNewName, true},
        {"SetFileName with the same name", kSameName, false},
        {"SwitchToFile", kSwitch, true},
        {"Stop, then Run", kNewRun, false},
    };
    const std::wstring second = CTempFile::Path(L"sample_second", L".wav");
    // The third pattern is 8820 bytes, 50 ms, so its length can be told from the other samples in
    // the event.
    const std::vector<BYTE> a = Pattern(4000, 1), b = Pattern(4000, 2), c = Pattern(8820, 3),
                            d = Pattern(4000, 4);
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        CTempFile::Remove(m_Path);
        CTempFile::Remove(second);
        CWriterRig rig;
        ASSERT_TRUE(rig.Ok());
        ASSERT_EQ(S_OK, rig.ConnectPcm44k());
        ASSERT_EQ(S_OK, rig.Sink->SetFileName(m_Path.c_str(), nullptr));
        ASSERT_TRUE(SUCCEEDED(rig.Control->Run()));
        ASSERT_EQ(S_OK, rig.Send(a, 0, Duration(4000)));
        ASSERT_EQ(S_OK, rig.Audio->Finalize());
        // This copy is the reference for the later checks that nothing touches the finished file.
        const std::vector<BYTE> finished = ReadAll(m_Path);
        ASSERT_EQ(46u + 4000u, finished.size());
        EXPECT_EQ(4000u, Le32(finished, 42));
        // Throws away what the run and the finish reported, so that the counts below cover only
        // what follows.
        CEventDrain::Drain(rig.Events);

        // 4000 bytes last 22.67 ms, 8820 bytes 50 ms: the event names the first.
        EXPECT_EQ(S_OK, rig.Send(c, Duration(4000), Duration(4000) + 500000));
        // A second sample that is not written must not raise the event again; only the first one's
        // length is reported.
        EXPECT_EQ(S_OK, rig.Send(b, Duration(12820), Duration(16820)));
        EXPECT_TRUE(ReadAll(m_Path) == finished) << "the finished file is left alone";
        LONGLONG n = -1;
        EXPECT_EQ(S_OK, rig.Audio->GetBytesWritten(&n));
        EXPECT_EQ(0, n);
        std::vector<CEventDrain::Event> events =
            CEventDrain::DrainEvents(rig.Events, EC_KAWRITER_NOT_WRITING);
        ASSERT_EQ(1u, events.size()) << "once per run";
        // The length of the first unwritten sample in milliseconds: 500000 units of 100 ns.
        EXPECT_EQ(50, events[0].param1);
        EXPECT_EQ(0, events[0].param2);
        IKaAudioWriterFileSwitch *pSwitch = nullptr;
        ASSERT_EQ(S_OK, rig.Writer->QueryInterface(IID_IKaAudioWriterFileSwitch,
                                                   reinterpret_cast<void **>(&pSwitch)));
        DWORD cookie = 0;
        EXPECT_EQ(E_INVALIDARG, pSwitch->SwitchToFile(m_Path.c_str(), &cookie))
            << "no switch to the file just finished";

        switch (r.resume) {
        case kNewName:
            ASSERT_EQ(S_OK, rig.Sink->SetFileName(second.c_str(), nullptr));
            break;
        case kSameName:
            // Setting the name again, even unchanged, is taken as the wish to write there, and the
            // finished contents are replaced by the new output.
            ASSERT_EQ(S_OK, rig.Sink->SetFileName(m_Path.c_str(), nullptr));
            break;
        case kSwitch:
            ASSERT_EQ(S_OK, pSwitch->SwitchToFile(second.c_str(), &cookie));
            break;
        case kNewRun:
            ASSERT_TRUE(SUCCEEDED(rig.Control->Stop()));
            // Stop alone does not lift the block: a sample that arrives between the runs is still
            // accepted without being written. Only the next Run allows an output to open.
            EXPECT_EQ(S_OK, rig.Send(b, Duration(16820), Duration(20820)))
                << "a late sample after Stop";
            EXPECT_TRUE(ReadAll(m_Path) == finished) << "after Stop, before the next run";
            ASSERT_TRUE(SUCCEEDED(rig.Control->Run()));
            break;
        }
        pSwitch->Release();
        // Lies far into the stream's time, but the resumed file must hold just its 4000 bytes: no
        // silence is put in front.
        EXPECT_EQ(S_OK, rig.Send(d, Duration(20820), Duration(24820)));
        ASSERT_TRUE(SUCCEEDED(rig.Control->Stop()));
        ASSERT_EQ(S_OK, rig.Audio->Finalize());
        // Covers everything since the last drain, so in the row with a new run also the late
        // sample after Stop, which must not be reported a second time.
        events = CEventDrain::DrainEvents(rig.Events);
        for (const CEventDrain::Event &e : events) {
            EXPECT_NE(EC_KAWRITER_NOT_WRITING, e.code) << "the resumed sample was written";
            EXPECT_NE(EC_KAWRITER_FILE_FINISHED, e.code) << "no file was open to finish";
            EXPECT_NE(EC_KAWRITER_FILE_OPEN_FAILED, e.code);
        }

        const std::vector<BYTE> resumed = ReadAll(r.toSecond ? second : m_Path);
        // One header and the resumed sample, with nothing of the old contents before or behind it.
        ASSERT_EQ(46u + 4000u, resumed.size());
        EXPECT_EQ(4000u, Le32(resumed, 42));
        EXPECT_TRUE(std::equal(d.begin(), d.end(), resumed.begin() + 46));
        if (r.toSecond) {
            EXPECT_TRUE(ReadAll(m_Path) == finished) << "the first file as it was finished";
        }

        ULONG writer = 0, source = 0;
        rig.Teardown(&writer, &source);
        EXPECT_EQ(0u, writer);
        EXPECT_EQ(0u, source);
    }
    CTempFile::Remove(second);
}

// ---- End of stream in a running graph ---------------------------------------

TEST_F(SamplePath, EndOfStreamCompletesTheGraph) {
    ASSERT_EQ(S_OK, m_Rig.ConnectPcm44k());
    Name(m_Path);
    // The graph itself is run, not just the filter, because it is the graph that turns the
    // renderer's completion into the event for the application.
    ASSERT_TRUE(SUCCEEDED(m_Rig.Control->Run()));
    EXPECT_EQ(S_OK, m_Rig.Send(Pattern(4000, 1), 0, Duration(4000)));
    EXPECT_EQ(S_OK, m_Rig.Source->Pin().DeliverEndOfStream());
    // The graph may report the completion with some delay, so the test waits, for at most 5
    // seconds.
    EXPECT_EQ(S_OK, CEventDrain::WaitFor(m_Rig.Events, EC_COMPLETE, 5000));
    EXPECT_TRUE(SUCCEEDED(m_Rig.Control->Stop()));
    EXPECT_EQ(46 + 4000, CTempFile::Size(m_Path)) << "the graph's Stop patched the header";
}

// With the graph's own completion handling turned off the application sees
// every EC_COMPLETE as sent: exactly one per stream end, from the base class,
// with the filter; a stream end while stopped completes nothing. The graph's
// queue is filled inside Notify, so the events are there when the delivery
// returns.
TEST_F(SamplePath, EndOfStreamSendsOneCompletionWithTheFilter) {
    ASSERT_EQ(S_OK, m_Rig.ConnectPcm44k());
    Name(m_Path);
    ASSERT_EQ(S_OK, m_Rig.Events->CancelDefaultHandling(EC_COMPLETE));
    // EC_COMPLETE carries the sending filter as a pointer in its second parameter, so it is
    // compared as an integer of pointer size.
    const LONG_PTR writer = reinterpret_cast<LONG_PTR>(m_Rig.Writer);

    // The second run shows that Stop and Run reset the completion state; without that the second
    // stream end would stay silent.
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run == 0 ? "first run" : "second run");
        ASSERT_TRUE(SUCCEEDED(m_Rig.Control->Run()));
        EXPECT_EQ(S_OK, m_Rig.Send(Pattern(4000, 1), 0, Duration(4000)));
        EXPECT_EQ(S_OK, m_Rig.Source->Pin().DeliverEndOfStream());
        std::vector<CEventDrain::Event> running =
            CEventDrain::DrainEvents(m_Rig.Events, EC_COMPLETE);
        ASSERT_EQ(1u, running.size());
        EXPECT_EQ(S_OK, running[0].param1);
        EXPECT_EQ(writer, running[0].param2);
        ASSERT_TRUE(SUCCEEDED(m_Rig.Control->Stop()));
    }

    // Removes what the last Stop may have left, so the empty result below speaks only for the
    // stream end that follows.
    CEventDrain::Drain(m_Rig.Events);
    EXPECT_EQ(S_OK, m_Rig.Source->Pin().DeliverEndOfStream());
    EXPECT_TRUE(CEventDrain::DrainEvents(m_Rig.Events, EC_COMPLETE).empty());

    // Paused: the end waits for Run, and then is reported once.
    ASSERT_TRUE(SUCCEEDED(m_Rig.Control->Pause()));
    // The delivery returns at once although nothing is reported yet; the filter has to remember
    // the stream end until Run.
    EXPECT_EQ(S_OK, m_Rig.Source->Pin().DeliverEndOfStream());
    EXPECT_TRUE(CEventDrain::DrainEvents(m_Rig.Events, EC_COMPLETE).empty());
    ASSERT_TRUE(SUCCEEDED(m_Rig.Control->Run()));
    std::vector<CEventDrain::Event> deferred = CEventDrain::DrainEvents(m_Rig.Events, EC_COMPLETE);
    ASSERT_EQ(1u, deferred.size());
    EXPECT_EQ(writer, deferred[0].param2);
    ASSERT_TRUE(SUCCEEDED(m_Rig.Control->Stop()));
}

} // namespace
