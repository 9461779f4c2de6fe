// The RIFF LIST/INFO chunk builder, byte for byte.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dsfilters/norvaudiowriter/meta/CRiffInfoBuilder.h"

namespace {

typedef std::vector<BYTE> Bytes;
typedef CAudioCommentSet S;

Bytes Chunk(const char *psz, size_t cb) {
    return Bytes(psz, psz + cb);
}

Bytes Build(const S &set) {
    Bytes chunk{9, 9};
    EXPECT_EQ(S_OK, CRiffInfoBuilder::Build(set, &chunk));
    return chunk;
}

TEST(RiffInfoTest, OddTextsArePaddedAndTheZeroIsCounted) {
    S set;
    set.SetAnsi(S::Title, "Song"); // 5 bytes with its zero, then a pad byte
    set.SetAnsi(S::Artist, "Abc"); // 4 bytes, no pad
    const char expected[] = "LIST\x1E\0\0\0INFO"
                            "INAM\x05\0\0\0Song\0\0"
                            "IART\x04\0\0\0Abc\0";
    EXPECT_EQ(Chunk(expected, sizeof(expected) - 1), Build(set));
}

TEST(RiffInfoTest, FieldsInOrderEmptyOnesLeftOut) {
    S set;
    set.SetAnsi(S::Track, "7");
    set.SetAnsi(S::Genre, "Rock");
    set.SetAnsi(S::Comment, "c");
    set.SetAnsi(S::Year, "1999");
    set.SetAnsi(S::Album, "Al");
    set.SetAnsi(S::Artist, "");
    set.SetAnsi(S::Title, "T");
    const char expected[] = "LIST\x4A\0\0\0INFO"
                            "INAM\x02\0\0\0T\0"
                            "IPRD\x03\0\0\0Al\0\0"
                            "ICRD\x05\0\0\0"
                            "1999\0\0"
                            "ICMT\x02\0\0\0c\0"
                            "IGNR\x05\0\0\0Rock\0\0"
                            "ITRK\x02\0\0\0"
                            "7\0";
    EXPECT_EQ(Chunk(expected, sizeof(expected) - 1), Build(set));
}

TEST(RiffInfoTest, NothingToSayIsNoChunk) {
    S set;
    set.SetAnsi(S::Title, "");
    EXPECT_EQ(Bytes(), Build(set));
    EXPECT_EQ(Bytes(), Build(S()));
    EXPECT_EQ(E_POINTER, CRiffInfoBuilder::Build(set, nullptr));
}

TEST(RiffInfoTest, WideTextGoesInTheAnsiCodePage) {
    if (GetACP() != 1252)
        GTEST_SKIP() << "ANSI code page " << GetACP();
    S set;
    set.SetWide(S::Title, L"Caf\u00e9 \u65e5\u672c");
    const char expected[] = "LIST\x14\0\0\0INFO"
                            "INAM\x08\0\0\0Caf\xE9 ??\0";
    EXPECT_EQ(Chunk(expected, sizeof(expected) - 1), Build(set));
}

TEST(RiffInfoTest, BesideAnId3ChunkOnlyAnAllAsciiListAndWhichFieldsSaid) {
    if (GetACP() != 1252)
        GTEST_SKIP() << "ANSI code page " << GetACP();
    // All ASCII: the list holds every field, as the id3 chunk does.
    S ascii;
    ascii.SetWide(S::Title, L"Cafe");
    ascii.SetWide(S::Year, L"2024");
    ascii.SetWide(S::Genre, L"");
    Bytes chunk;
    DWORD fields = 0xFFFFFFFF;
    ASSERT_EQ(S_OK, CRiffInfoBuilder::Build(ascii, true, &chunk, &fields));
    const char expected[] = "LIST\x20\0\0\0INFO"
                            "INAM\x05\0\0\0Cafe\0\0"
                            "ICRD\x05\0\0\0"
                            "2024\0\0";
    EXPECT_EQ(Chunk(expected, sizeof(expected) - 1), chunk);
    EXPECT_EQ(0x1u | 0x8u, fields);

    // One field beyond ASCII, even one the code page holds: no list at all,
    // since readers that find INFO show it instead of the id3 chunk, each in
    // a code page of its own.
    S set;
    set.SetWide(S::Title, L"Caf\u00e9");                       // in code page 1252
    set.SetWide(S::Artist, L"\u041f\u0456\u0441\u043d\u044f"); // Cyrillic: none of it
    set.SetWide(S::Album, L"A\u0101");                         // a-macron: best fit would give 'a'
    set.SetWide(S::Year, L"2024");
    set.SetWide(S::Comment, L"\u20ac5"); // the euro sign is in 1252
    ASSERT_EQ(S_OK, CRiffInfoBuilder::Build(set, true, &chunk, &fields));
    EXPECT_EQ(Bytes(), chunk);
    EXPECT_EQ(0u, fields);
    S latin;
    latin.SetWide(S::Title, L"Caf\u00e9");
    ASSERT_EQ(S_OK, CRiffInfoBuilder::Build(latin, true, &chunk, &fields));
    EXPECT_EQ(Bytes(), chunk) << "Latin-1 alone";
    EXPECT_EQ(0u, fields);
    // Alone, the list keeps every field in its best ANSI form.
    ASSERT_EQ(S_OK, CRiffInfoBuilder::Build(set, false, &chunk, &fields));
    EXPECT_EQ(0x1Fu, fields);
}

} // namespace
