// Writes WAV files whose bext, cue and LIST/adtl chunks come from the
// builders, laid out by hand around a known signal, for check-bwf.py to read
// with libsndfile, ffprobe and mediainfo. Each file is the test's fixture:
//   bwf-stereo24.wav   48 kHz, 2 x 24 bits, 24000 frames; bext with every text,
//                      three markers, two of them labelled
//   bwf-mono16-96k.wav 96 kHz, 1 x 16 bits, 9600 frames; a non-ASCII
//                      description, the application's own time reference past
//                      2^32 samples, two markers without labels
//   bwf-rf64.wav       44.1 kHz, 2 x 16 bits, 4410 frames, as an RF64 file
//                      (ds64 first, the 32-bit sizes 0xFFFFFFFF); one label
#include <windows.h>
#include <gtest/gtest.h>
#include <mmreg.h>

#include <algorithm>
#include <string>
#include <vector>

#include "CAxModule.h"
#include "CTestBytes.h"
#include "dsfilters/norvaudiowriter/meta/CBextChunkBuilder.h"
#include "dsfilters/norvaudiowriter/meta/CCueChunkBuilder.h"

namespace {

typedef CTestBytes T;
typedef std::vector<BYTE> Bytes;

// Sample c of frame i: a pattern check-bwf.py computes the same way.
LONG SampleAt(ULONG i, ULONG c, WORD bits) {
    const ULONG range = 1u << bits;
    return static_cast<LONG>((i * 7919u + c * 1237u) % range) - static_cast<LONG>(range / 2);
}

Bytes Samples(ULONG frames, WORD channels, WORD bits) {
    Bytes data;
    for (ULONG i = 0; i < frames; i++) {
        for (ULONG c = 0; c < channels; c++) {
            const ULONG v = static_cast<ULONG>(SampleAt(i, c, bits));
            for (WORD b = 0; b < bits; b += 8)
                data.push_back(static_cast<BYTE>(v >> b));
        }
    }
    return data;
}

WAVEFORMATEX Pcm(WORD channels, DWORD rate, WORD bits) {
    WAVEFORMATEX wfx = {};
    wfx.wFormatTag = WAVE_FORMAT_PCM;
    wfx.nChannels = channels;
    wfx.nSamplesPerSec = rate;
    wfx.wBitsPerSample = bits;
    wfx.nBlockAlign = static_cast<WORD>(channels * bits / 8);
    wfx.nAvgBytesPerSec = rate * wfx.nBlockAlign;
    return wfx;
}

// RIFF/WAVE: bext, fmt, data, then cue and its labels.
Bytes Wave(const Bytes &bext, const WAVEFORMATEX &wfx, const Bytes &data, const Bytes &cue,
           const Bytes &labels) {
    const Bytes fmt =
        T::Cat({T::Id("fmt "), T::Le32(16), T::Le16(wfx.wFormatTag), T::Le16(wfx.nChannels),
                T::Le32(wfx.nSamplesPerSec), T::Le32(wfx.nAvgBytesPerSec), T::Le16(wfx.nBlockAlign),
                T::Le16(wfx.wBitsPerSample)});
    Bytes body = T::Cat({T::Id("WAVE"), bext, fmt, T::Id("data"), T::Le32(data.size()), data});
    if (data.size() & 1)
        body.push_back(0);
    body = T::Cat({body, cue, labels});
    return T::Cat({T::Id("RIFF"), T::Le32(body.size()), body});
}

// RF64/WAVE with the same chunks: the 64-bit sizes in ds64, 0xFFFFFFFF in
// the 32-bit fields, as past 4 GiB.
Bytes Rf64(const Bytes &bext, const WAVEFORMATEX &wfx, const Bytes &data, const Bytes &cue,
           const Bytes &labels) {
    const Bytes wave = Wave(bext, wfx, data, cue, labels);
    // The RIFF form's chunks after "WAVE", with the data size made 0xFFFFFFFF.
    Bytes chunks(wave.begin() + 12, wave.end());
    const size_t dataAt = 12 + bext.size() + 24 - 12;
    const Bytes sizeMark = T::Le32(0xFFFFFFFF);
    std::copy(sizeMark.begin(), sizeMark.end(), chunks.begin() + dataAt + 4);
    const ULONGLONG fileSize = 12 + 36 + chunks.size();
    const Bytes ds64 =
        T::Cat({T::Id("ds64"), T::Le32(28), T::Le64(fileSize - 8), T::Le64(data.size()),
                T::Le64(data.size() / wfx.nBlockAlign), T::Le32(0)});
    return T::Cat({T::Id("RF64"), sizeMark, T::Id("WAVE"), ds64, chunks});
}

void WriteOut(const std::wstring &name, const Bytes &bytes) {
    const std::wstring path = CAxModule::ExeDirectory() + name;
    HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE, 0, NULL, CREATE_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, NULL);
    ASSERT_NE(INVALID_HANDLE_VALUE, h) << GetLastError();
    DWORD written = 0;
    const BOOL ok = WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &written, NULL);
    const DWORD error = GetLastError();
    CloseHandle(h);
    ASSERT_TRUE(ok && written == bytes.size()) << error;
}

CCueChunkBuilder::Marker Mark(ULONGLONG frame, const wchar_t *pszLabel) {
    CCueChunkBuilder::Marker marker;
    marker.ullFrame = frame;
    marker.label = pszLabel;
    return marker;
}

TEST(BwfFilesTest, Stereo24WithEveryText) {
    const WAVEFORMATEX wfx = Pcm(2, 48000, 24);
    CBextChunkBuilder::Fields fields;
    fields.description = L"Morning news, studio 2";
    fields.originator = L"Logger A";
    fields.originatorReference = L"REF-0042";
    SYSTEMTIME now = {};
    now.wYear = 2024;
    now.wMonth = 5;
    now.wDay = 1;
    now.wHour = 13;
    now.wMinute = 45;
    now.wSecond = 7;
    now.wMilliseconds = 250;
    // The first sample was captured 250 ms before the clock was read.
    ASSERT_EQ(S_OK, CBextChunkBuilder::OriginFromClock(now, -2500000, 48000, &fields.origin));
    ASSERT_EQ(S_OK, CBextChunkBuilder::CodingHistoryFor(&wfx, sizeof(wfx), &fields.codingHistory));
    Bytes bext, cue, labels;
    ASSERT_EQ(S_OK, CBextChunkBuilder::Build(fields, &bext));
    ASSERT_EQ(S_OK, CCueChunkBuilder::Build(
                        {Mark(12000, L"Intro \u00FC"), Mark(0, L"Start"), Mark(18000, L"")}, &cue,
                        &labels));
    WriteOut(L"bwf-stereo24.wav", Wave(bext, wfx, Samples(24000, 2, 24), cue, labels));
}

TEST(BwfFilesTest, Mono16AtTheApplicationsTimeReference) {
    const WAVEFORMATEX wfx = Pcm(1, 96000, 16);
    CBextChunkBuilder::Fields fields;
    fields.description = L"Caf\u00E9 r\u00E9sum\u00E9";
    // 23:00:00.5 on the last day of 2024: 7948848000 samples at 96 kHz.
    ASSERT_EQ(S_OK, CBextChunkBuilder::OriginFromTimeReference(2024, 12, 31, 7948848000ull, 96000,
                                                               &fields.origin));
    ASSERT_EQ(S_OK, CBextChunkBuilder::CodingHistoryFor(&wfx, sizeof(wfx), &fields.codingHistory));
    Bytes bext, cue, labels;
    ASSERT_EQ(S_OK, CBextChunkBuilder::Build(fields, &bext));
    ASSERT_EQ(S_OK, CCueChunkBuilder::Build({Mark(4800, L""), Mark(100, L"")}, &cue, &labels));
    EXPECT_TRUE(labels.empty());
    WriteOut(L"bwf-mono16-96k.wav", Wave(bext, wfx, Samples(9600, 1, 16), cue, labels));
}

TEST(BwfFilesTest, Rf64WithTheSameChunks) {
    const WAVEFORMATEX wfx = Pcm(2, 44100, 16);
    CBextChunkBuilder::Fields fields;
    fields.description = L"Night log";
    fields.originator = L"Logger B";
    SYSTEMTIME now = {};
    now.wYear = 2024;
    now.wMonth = 3;
    now.wDay = 31;
    now.wHour = 2;
    now.wMinute = 30;
    ASSERT_EQ(S_OK, CBextChunkBuilder::OriginFromClock(now, 0, 44100, &fields.origin));
    ASSERT_EQ(S_OK, CBextChunkBuilder::CodingHistoryFor(&wfx, sizeof(wfx), &fields.codingHistory));
    Bytes bext, cue, labels;
    ASSERT_EQ(S_OK, CBextChunkBuilder::Build(fields, &bext));
    ASSERT_EQ(S_OK, CCueChunkBuilder::Build({Mark(2205, L"Half")}, &cue, &labels));
    WriteOut(L"bwf-rf64.wav", Rf64(bext, wfx, Samples(4410, 2, 16), cue, labels));
}

} // namespace
