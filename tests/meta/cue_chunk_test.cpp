// The cue chunk and its LIST/adtl labels, byte for byte.
#include <windows.h>
#include <gtest/gtest.h>

#include <vector>

#include "CTestBytes.h"
#include "dsfilters/norvaudiowriter/meta/CCueChunkBuilder.h"

namespace {

// Compares the output of CCueChunkBuilder::Build with RIFF chunks spelled out by hand. Mark makes
// the input, Build runs the builder over vectors that already hold a byte, and Point writes one
// expected cue entry. The two outputs hang together through the cue id: a labl entry names the id
// of its point, so a marker sorted or numbered wrongly can show up in both. The tests share no
// state and can run in any order.
typedef CTestBytes T;
typedef std::vector<BYTE> Bytes;
typedef CCueChunkBuilder::Marker M;

// An empty label stands for a marker without one: it gets a cue point but no labl entry.
M Mark(ULONGLONG frame, const wchar_t *pszLabel = L"") {
    M marker;
    marker.ullFrame = frame;
    marker.label = pszLabel;
    return marker;
}

Bytes Point(DWORD id, DWORD frame) {
    // 24 bytes per point. The frame stands twice, as play position and as sample offset; the two
    // zeros between are the chunk and block starts.
    return T::Cat(
        {T::Le32(id), T::Le32(frame), T::Id("data"), T::Le32(0), T::Le32(0), T::Le32(frame)});
}

struct Built {
    Bytes cue, labels;
    // 99 is a count no test expects, so a builder that leaves the count unwritten fails the
    // comparison.
    size_t cLeftOut = 99;
};

Built Build(const std::vector<M> &markers) {
    Built b;
    // Stale bytes in both vectors: they must be gone even when the result is empty.
    b.cue = {7};
    b.labels = {7};
    // EXPECT, not ASSERT: gtest's ASSERT macros return without a value and do not compile in a
    // function that returns one.
    EXPECT_EQ(S_OK, CCueChunkBuilder::Build(markers, &b.cue, &b.labels, &b.cLeftOut));
    return b;
}

TEST(CueChunkTest, PointsInPlayOrderWithTheirLabels) {
    // Given out of order. Ids count from 1 after sorting, and the two markers at 48000 keep the
    // order they were given in. 0xFFFFFFFF is the last frame a 32-bit field can hold.
    const Built b = Build({Mark(96000, L"Hi"), Mark(0), Mark(48000, L"Intro"),
                           Mark(48000, L"\u00DCber"), Mark(0xFFFFFFFFull, L"end")});
    const Bytes cue =
        T::Cat({T::Id("cue "), T::Le32(4 + 5 * 24), T::Le32(5), Point(1, 0), Point(2, 48000),
                Point(3, 48000), Point(4, 96000), Point(5, 0xFFFFFFFF)});
    EXPECT_EQ(cue, b.cue);
    // The list size is 4 for "adtl" plus whole entries, pad bytes included: "Intro" takes 8 + 10 =
    // 18, "Hi" takes 8 + 7 + 1 = 16.
    const Bytes labels = T::Cat({
        T::Id("LIST"),
        T::Le32(4 + 18 + 18 + 16 + 16),
        T::Id("adtl"),
        // Marker 1 has no label. "Intro" and its zero: 10 bytes.
        T::Id("labl"),
        T::Le32(10),
        T::Le32(2),
        T::Text("Intro"),
        {0},
        // UTF-8 of U+00DC, then "ber" and the zero: 10 bytes.
        T::Id("labl"),
        T::Le32(10),
        T::Le32(3),
        {0xC3, 0x9C},
        T::Text("ber"),
        {0},
        // 7 bytes: a pad byte follows that the size does not count.
        T::Id("labl"),
        T::Le32(7),
        T::Le32(4),
        T::Text("Hi"),
        {0},
        {0},
        T::Id("labl"),
        T::Le32(8),
        T::Le32(5),
        T::Text("end"),
        {0},
    });
    EXPECT_EQ(labels, b.labels);
    EXPECT_EQ(0u, b.cLeftOut);
}

TEST(CueChunkTest, NoMarkersNoChunksAndNoLabelsNoList) {
    Built b = Build({});
    EXPECT_EQ(Bytes(), b.cue);
    EXPECT_EQ(Bytes(), b.labels);
    EXPECT_EQ(0u, b.cLeftOut);

    b = Build({Mark(10), Mark(5)});
    EXPECT_EQ(T::Cat({T::Id("cue "), T::Le32(52), T::Le32(2), Point(1, 5), Point(2, 10)}), b.cue);
    EXPECT_EQ(Bytes(), b.labels);

    Bytes cue, labels;
    // A missing output pointer is an error even when there is no marker to write.
    EXPECT_EQ(E_POINTER, CCueChunkBuilder::Build({}, nullptr, &labels));
    EXPECT_EQ(E_POINTER, CCueChunkBuilder::Build({}, &cue, nullptr));
}

TEST(CueChunkTest, MarkersPastThirtyTwoBitsAreLeftOutAndCounted) {
    // 0x100000000 is the first frame that no longer fits. Markers left out use up no id, so the
    // one at frame 3 gets id 1, and the label "late" goes with its marker.
    Built b = Build({Mark(0x100000000ull, L"late"), Mark(3, L"x"), Mark(0x123456789ull)});
    EXPECT_EQ(T::Cat({T::Id("cue "), T::Le32(28), T::Le32(1), Point(1, 3)}), b.cue);
    EXPECT_EQ(T::Cat({T::Id("LIST"),
                      T::Le32(4 + 14),
                      T::Id("adtl"),
                      T::Id("labl"),
                      T::Le32(6),
                      T::Le32(1),
                      T::Text("x"),
                      {0}}),
              b.labels);
    EXPECT_EQ(2u, b.cLeftOut);

    b = Build({Mark(0x100000000ull)});
    EXPECT_EQ(Bytes(), b.cue);
    EXPECT_EQ(Bytes(), b.labels);
    EXPECT_EQ(1u, b.cLeftOut);
}

TEST(CueChunkTest, LabelsAreUtf8) {
    struct Case {
        std::wstring label;
        Bytes expected; // the text without its zero
    } cases[] = {
        {L"\u65E5\u672C", {0xE6, 0x97, 0xA5, 0xE6, 0x9C, 0xAC}},
        {L"\U0001F3B5", {0xF0, 0x9F, 0x8E, 0xB5}},                 // a pair: one character
        {std::wstring(L"a\xD800z"), {'a', 0xEF, 0xBF, 0xBD, 'z'}}, // lone high surrogate
        {std::wstring(L"\xDC00"), {0xEF, 0xBF, 0xBD}},             // lone low surrogate
        {std::wstring(L"cut\0here", 8), {'c', 'u', 't'}},
        {L"\u00FF\u0800", {0xC3, 0xBF, 0xE0, 0xA0, 0x80}},
    };
    for (const Case &c : cases) {
        M marker;
        marker.label = c.label;
        const Built b = Build({marker});
        // The size field counts the 4-byte id and cbText. As 4 is even, cbText alone decides the
        // padding: two characters of 3 bytes and the zero make 7, so the size is 11 and a pad byte
        // follows.
        const size_t cbText = c.expected.size() + 1;
        Bytes labl = T::Cat({T::Id("labl"), T::Le32(4 + cbText), T::Le32(1), c.expected, {0}});
        if (cbText & 1)
            labl.push_back(0);
        EXPECT_EQ(T::Cat({T::Id("LIST"), T::Le32(4 + labl.size()), T::Id("adtl"), labl}), b.labels);
    }
    // A label that is only a zero is no label.
    M marker;
    // The explicit length keeps the zero and the "x" in the string, so it is not empty; the text
    // still ends at its first zero.
    marker.label = std::wstring(L"\0x", 2);
    EXPECT_EQ(Bytes(), Build({marker}).labels);
}

} // namespace
