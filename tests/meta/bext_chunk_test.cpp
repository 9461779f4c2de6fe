// The broadcast extension chunk, byte for byte, and the origin and coding
// history it is built from.
#include <windows.h>
#include <gtest/gtest.h>
#include <mmreg.h>

#include <string>
#include <vector>

#include "CTestBytes.h"
#include "common/audio/CBaseCommonAudioComments.h"
#include "dsfilters/norvaudiowriter/meta/CBextChunkBuilder.h"

namespace {

typedef CTestBytes T;
typedef std::vector<BYTE> Bytes;
typedef CBextChunkBuilder B;

// Text in a field of fixed size, zero-filled behind it.
Bytes Field(const std::string &text, size_t cb) {
    Bytes out(text.begin(), text.end());
    out.resize(cb, 0);
    return out;
}

Bytes Zeros(size_t cb) {
    return Bytes(cb, 0);
}

B::Origin MakeOrigin(WORD y, WORD mo, WORD d, WORD h, WORD mi, WORD s, ULONGLONG ref) {
    B::Origin o;
    o.wYear = y;
    o.wMonth = mo;
    o.wDay = d;
    o.wHour = h;
    o.wMinute = mi;
    o.wSecond = s;
    o.ullTimeReference = ref;
    return o;
}

Bytes Build(const B::Fields &fields, bool *pbLossy = nullptr) {
    Bytes chunk{1, 2, 3};
    EXPECT_EQ(S_OK, B::Build(fields, &chunk, pbLossy));
    return chunk;
}

TEST(BextChunkTest, EveryFieldAtItsOffset) {
    B::Fields f;
    f.description = L"Morning news, studio 2";
    f.originator = L"Logger A";
    f.originatorReference = L"REF-0042";
    f.origin = MakeOrigin(2024, 5, 1, 13, 45, 7, 0x123456789ull);
    f.codingHistory = "A=PCM,F=48000,W=24,M=stereo,T=KA Audio Writer\r\n"; // 47 bytes
    bool lossy = true;
    const Bytes expected = T::Cat({
        T::Id("bext"),
        T::Le32(602 + 48),
        Field("Morning news, studio 2", 256),
        Field("Logger A", 32),
        Field("REF-0042", 32),
        T::Text("2024-05-01"),
        T::Text("13:45:07"),
        T::Le32(0x23456789),
        T::Le32(0x1), // TimeReference, low word first
        T::Le16(1),   // version
        Zeros(64),    // UMID
        Zeros(190),   // loudness (version 2 only) and reserved
        T::Text("A=PCM,F=48000,W=24,M=stereo,T=KA Audio Writer\r\n"),
        Zeros(1),
    });
    EXPECT_EQ(expected, Build(f, &lossy));
    EXPECT_FALSE(lossy);
}

TEST(BextChunkTest, EvenHistoryHasNoZeroAndNoHistoryIsTheFixedBlock) {
    B::Fields f;
    f.codingHistory = "A=PCM,F=16000,W=8,M=mono,T=KA Audio Writer\r\n"; // 44 bytes
    Bytes chunk = Build(f);
    ASSERT_EQ(8u + 602 + 44, chunk.size());
    EXPECT_EQ(T::Le32(646), Bytes(chunk.begin() + 4, chunk.begin() + 8));
    EXPECT_EQ(T::Text("A=PCM,F=16000,W=8,M=mono,T=KA Audio Writer\r\n"),
              Bytes(chunk.begin() + 610, chunk.end()));
    // An origin left alone writes zero digits.
    EXPECT_EQ(T::Text("0000-00-0000:00:00"), Bytes(chunk.begin() + 328, chunk.begin() + 346));

    f.codingHistory.clear();
    chunk = Build(f);
    ASSERT_EQ(8u + 602, chunk.size());
    EXPECT_EQ(T::Le32(602), Bytes(chunk.begin() + 4, chunk.begin() + 8));
}

TEST(BextChunkTest, TextBecomesAsciiWithinItsRoom) {
    struct Case {
        const wchar_t *pszText;
        Bytes expected; // the originator field, 32 bytes
        bool lossy;
    } cases[] = {
        {L"Caf\u00E9 \u00AB\u041C\u00BB", Field("Caf? ???", 32), true},
        {L"clef \U0001D11E end", Field("clef ? end", 32), true}, // one '?' for a pair
        {L"tab\tcr\rlf\n bell\a", Field("tab\tcr\rlf\n bell?", 32), true},
        // Exactly the room: no terminator.
        {L"0123456789abcdef0123456789ABCDEF", T::Text("0123456789abcdef0123456789ABCDEF"), false},
        {L"0123456789abcdef0123456789ABCDEFG", T::Text("0123456789abcdef0123456789ABCDEF"), true},
        {L"", Field("", 32), false},
    };
    for (const Case &c : cases) {
        B::Fields f;
        f.originator = c.pszText;
        bool lossy = !c.lossy;
        const Bytes chunk = Build(f, &lossy);
        ASSERT_EQ(610u, chunk.size());
        EXPECT_EQ(c.expected, Bytes(chunk.begin() + 8 + 256, chunk.begin() + 8 + 288));
        EXPECT_EQ(c.lossy, lossy);
        // The neighbours stay zero.
        EXPECT_EQ(Zeros(256), Bytes(chunk.begin() + 8, chunk.begin() + 264));
        EXPECT_EQ(Zeros(32), Bytes(chunk.begin() + 296, chunk.begin() + 328));
    }
    B::Fields f;
    f.description = std::wstring(300, L'd');
    const Bytes chunk = Build(f);
    EXPECT_EQ(Bytes(256, 'd'), Bytes(chunk.begin() + 8, chunk.begin() + 264));
    EXPECT_EQ(Zeros(32), Bytes(chunk.begin() + 264, chunk.begin() + 296));
    EXPECT_EQ(E_POINTER, B::Build(f, nullptr));
}

SYSTEMTIME Local(WORD y, WORD mo, WORD d, WORD h, WORD mi, WORD s, WORD ms) {
    SYSTEMTIME st = {};
    st.wYear = y;
    st.wMonth = mo;
    st.wDay = d;
    st.wHour = h;
    st.wMinute = mi;
    st.wSecond = s;
    st.wMilliseconds = ms;
    return st;
}

void ExpectOrigin(const B::Origin &expected, const B::Origin &got, const char *pszCase) {
    EXPECT_EQ(expected.wYear, got.wYear) << pszCase;
    EXPECT_EQ(expected.wMonth, got.wMonth) << pszCase;
    EXPECT_EQ(expected.wDay, got.wDay) << pszCase;
    EXPECT_EQ(expected.wHour, got.wHour) << pszCase;
    EXPECT_EQ(expected.wMinute, got.wMinute) << pszCase;
    EXPECT_EQ(expected.wSecond, got.wSecond) << pszCase;
    EXPECT_EQ(expected.ullTimeReference, got.ullTimeReference) << pszCase;
}

TEST(BextChunkTest, OriginFromTheClockAndTheFirstSamplesStreamTime) {
    struct Case {
        const char *pszName;
        SYSTEMTIME now;
        LONGLONG rtFromNow;
        DWORD rate;
        B::Origin expected;
    } cases[] = {
        {"on time", Local(2024, 5, 1, 13, 45, 7, 250), 0, 48000,
         MakeOrigin(2024, 5, 1, 13, 45, 7, 2376348000ull)},
        {"200 ms before a new year", Local(2024, 1, 1, 0, 0, 0, 100), -2000000, 44100,
         MakeOrigin(2023, 12, 31, 23, 59, 59, 3810235590ull)},
        {"1 ms later is the leap day", Local(2024, 2, 28, 23, 59, 59, 999), 10000, 48000,
         MakeOrigin(2024, 2, 29, 0, 0, 0, 0)},
        // Past 2^32 samples; 100 ns is less than a sample period: no sample.
        {"noon at 192 kHz", Local(2024, 6, 30, 12, 0, 0, 0), 1, 192000,
         MakeOrigin(2024, 6, 30, 12, 0, 0, 8294400000ull)},
        // The last sample period of the day at 8 kHz starts 125 us before midnight.
        {"last period", Local(2024, 6, 30, 23, 59, 59, 999), 9000, 8000,
         MakeOrigin(2024, 6, 30, 23, 59, 59, 691199999ull)},
    };
    for (const Case &c : cases) {
        B::Origin got;
        ASSERT_EQ(S_OK, B::OriginFromClock(c.now, c.rtFromNow, c.rate, &got)) << c.pszName;
        ExpectOrigin(c.expected, got, c.pszName);
    }
    B::Origin got;
    EXPECT_EQ(E_INVALIDARG, B::OriginFromClock(Local(2024, 5, 1, 0, 0, 0, 0), 0, 0, &got));
    EXPECT_EQ(HRESULT_FROM_WIN32(ERROR_INVALID_PARAMETER),
              B::OriginFromClock(Local(2024, 13, 1, 0, 0, 0, 0), 0, 48000, &got));
    EXPECT_EQ(HRESULT_FROM_WIN32(ERROR_INVALID_PARAMETER),
              B::OriginFromClock(Local(1601, 1, 1, 0, 0, 1, 0), -20000000, 48000, &got));
    EXPECT_EQ(E_POINTER, B::OriginFromClock(Local(2024, 5, 1, 0, 0, 0, 0), 0, 48000, nullptr));
}

TEST(BextChunkTest, OriginFromAnApplicationsTimeReference) {
    B::Origin got;
    ASSERT_EQ(S_OK, B::OriginFromTimeReference(2024, 5, 1, 2376348000ull, 48000, &got));
    ExpectOrigin(MakeOrigin(2024, 5, 1, 13, 45, 7, 2376348000ull), got, "within the day");
    // A day and 3661 s: the next day, the count within it.
    ASSERT_EQ(S_OK, B::OriginFromTimeReference(2024, 12, 31, 86400ull * 48000 + 3661 * 48000, 48000,
                                               &got));
    ExpectOrigin(MakeOrigin(2025, 1, 1, 1, 1, 1, 175728000ull), got, "next day");
    EXPECT_EQ(E_INVALIDARG, B::OriginFromTimeReference(2024, 5, 1, 0, 0, &got));
    EXPECT_EQ(HRESULT_FROM_WIN32(ERROR_INVALID_PARAMETER),
              B::OriginFromTimeReference(2024, 2, 30, 0, 48000, &got));
}

// A WAVEFORMATEXTENSIBLE block, little-endian, for a subformat whose first
// DWORD is the tag (the PCM and float subformats share the rest).
Bytes Extensible(WORD channels, DWORD rate, WORD bits, WORD validBits, DWORD subTag,
                 BYTE tailFirst = 0x00) {
    const WORD align = static_cast<WORD>(channels * bits / 8);
    return T::Cat({T::Le16(0xFFFE),
                   T::Le16(channels),
                   T::Le32(rate),
                   T::Le32(rate * align),
                   T::Le16(align),
                   T::Le16(bits),
                   T::Le16(22),
                   T::Le16(validBits),
                   T::Le32(0x3F),
                   T::Le32(subTag),
                   {tailFirst, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}});
}

Bytes Plain(WORD tag, WORD channels, DWORD rate, WORD bits) {
    const WORD align = static_cast<WORD>(channels * bits / 8);
    return T::Cat({T::Le16(tag), T::Le16(channels), T::Le32(rate), T::Le32(rate * align),
                   T::Le16(align), T::Le16(bits), T::Le16(0)});
}

TEST(BextChunkTest, CodingHistoryDescribesThePcm) {
    struct Case {
        const char *pszName;
        Bytes format;
        HRESULT hr;
        std::string expected;
    } cases[] = {
        {"16-bit mono", Plain(1, 1, 44100, 16), S_OK,
         "A=PCM,F=44100,W=16,M=mono,T=KA Audio Writer\r\n"},
        {"24-bit stereo", Plain(1, 2, 48000, 24), S_OK,
         "A=PCM,F=48000,W=24,M=stereo,T=KA Audio Writer\r\n"},
        {"float stereo", Plain(3, 2, 96000, 32), S_OK,
         "A=PCM,F=96000,W=32,M=stereo,T=KA Audio Writer; IEEE float\r\n"},
        {"extensible 24 in 32, 6 channels", Extensible(6, 48000, 32, 24, 1), S_OK,
         "A=PCM,F=48000,W=24,M=multitrack,T=KA Audio Writer\r\n"},
        {"extensible float", Extensible(2, 44100, 32, 32, 3), S_OK,
         "A=PCM,F=44100,W=32,M=stereo,T=KA Audio Writer; IEEE float\r\n"},
        {"extensible without valid bits", Extensible(1, 8000, 16, 0, 1), S_OK,
         "A=PCM,F=8000,W=16,M=mono,T=KA Audio Writer\r\n"},
        {"MPEG layer 3", Plain(0x55, 2, 44100, 0), S_FALSE, ""},
        {"extensible of another subformat", Extensible(2, 44100, 16, 16, 1, 0x01), S_FALSE, ""},
    };
    for (const Case &c : cases) {
        std::string history = "old";
        EXPECT_EQ(c.hr, B::CodingHistoryFor(reinterpret_cast<const WAVEFORMATEX *>(c.format.data()),
                                            static_cast<ULONG>(c.format.size()), &history))
            << c.pszName;
        EXPECT_EQ(c.expected, history) << c.pszName;
    }
    std::string history;
    const Bytes plain = Plain(1, 2, 48000, 16);
    const Bytes ext = Extensible(2, 48000, 16, 16, 1);
    const WAVEFORMATEX *pPlain = reinterpret_cast<const WAVEFORMATEX *>(plain.data());
    const WAVEFORMATEX *pExt = reinterpret_cast<const WAVEFORMATEX *>(ext.data());
    EXPECT_EQ(E_INVALIDARG, B::CodingHistoryFor(pPlain, 14, &history));
    EXPECT_EQ(E_INVALIDARG, B::CodingHistoryFor(pExt, 39, &history));
    EXPECT_EQ(S_OK, B::CodingHistoryFor(pPlain, 16, &history)); // no cbSize is fine
    EXPECT_EQ(E_POINTER, B::CodingHistoryFor(pPlain, 18, nullptr));
}

// A comments store of its own: the store answers everything but IUnknown.
class CStore : public CBaseCommonAudioComments {
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void **ppv) override {
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }
};

TEST(BextChunkTest, TextsComeFromTheirComments) {
    CStore store;
    B::Fields f;
    f.description = L"stale";
    f.originator = L"stale";
    f.originatorReference = L"stale";
    EXPECT_EQ(S_OK, B::ReadComments(&store, &f)); // an empty store
    EXPECT_EQ(L"", f.description);
    EXPECT_EQ(L"", f.originator);
    EXPECT_EQ(L"", f.originatorReference);

    ASSERT_EQ(S_OK, store.SetComment("title", "not the description"));
    ASSERT_EQ(S_OK, store.SetWideComment(L"comment", L"Caf\u00E9 live"));
    ASSERT_EQ(S_OK, store.SetComment("originator", "Logger A"));
    ASSERT_EQ(S_OK, store.SetComment("Originator_Reference", "wrong case"));
    EXPECT_EQ(S_OK, B::ReadComments(&store, &f));
    EXPECT_EQ(L"Caf\u00E9 live", f.description);
    EXPECT_EQ(L"Logger A", f.originator);
    EXPECT_EQ(L"", f.originatorReference);
    ASSERT_EQ(S_OK, store.SetComment("originator_reference", "REF-1"));
    EXPECT_EQ(S_OK, B::ReadComments(&store, &f));
    EXPECT_EQ(L"REF-1", f.originatorReference);
    EXPECT_EQ(E_POINTER, B::ReadComments(nullptr, &f));
}

} // namespace
