// The ID3v2.3 tag builder, byte for byte.
#include <gtest/gtest.h>

#include <cwchar>
#include <string>
#include <vector>

#include "CTestBytes.h"
#include "dsfilters/norvaudiowriter/meta/CId3v2TagBuilder.h"

namespace {

// Builds ID3v2.3 tags from comment sets and compares them with bytes put together by hand. The
// expected side is made from Text, Of and FrameHead joined by Cat; the actual side comes from
// CId3v2TagBuilder, through Build with a given padding or through BuildInto with a fixed total
// size. Two size formats meet here: the tag header has seven bits per byte and leaves out its own
// 10 bytes, while a frame header has plain 32-bit big-endian and leaves out its own 10. Expected
// tags that put their size into one byte must therefore stay below 128 bytes after the header.
typedef std::vector<BYTE> Bytes;
constexpr auto &Cat = CTestBytes::Cat;
constexpr auto &Text = CTestBytes::Text;
typedef CAudioCommentSet S;

// Takes ints so that characters, values above 127 and computed sizes can stand in one braced list;
// a braced list of BYTE would refuse a non-constant int as narrowing.
Bytes Of(std::initializer_list<int> bytes) {
    Bytes out;
    for (int b : bytes)
        out.push_back(static_cast<BYTE>(b));
    return out;
}

// A frame header: id, 32-bit big-endian size, two zero flag bytes.
Bytes FrameHead(const char *pszId, DWORD size) {
    // Eight bits per byte, unlike the tag header: a size of 201 is 0, 0, 0, 0xC9 here but would be
    // 0, 0, 1, 0x49 there.
    return Cat({Text(pszId), Of({int(size >> 24), int((size >> 16) & 0xFF), int((size >> 8) & 0xFF),
                                 int(size & 0xFF), 0, 0})});
}

Bytes Build(const S &set, DWORD padding, const char *pszLanguage = nullptr) {
    Bytes tag;
    EXPECT_EQ(S_OK, CId3v2TagBuilder::Build(set, pszLanguage, padding, &tag));
    return tag;
}

TEST(Id3v2TagTest, LatinTextIsIso88591AndTheSizeIsSyncsafe) {
    S set;
    set.SetWide(S::Title, L"Caf\u00e9");
    // The frame holds 5 bytes, the encoding byte 0 for ISO-8859-1 and four letters. With its
    // 10-byte header that gives the 15 in the tag header.
    const Bytes expected = Cat({Text("ID3"), Of({3, 0, 0, 0, 0, 0, 15}), FrameHead("TIT2", 5),
                                Of({0, 'C', 'a', 'f', 0xE9})});
    EXPECT_EQ(expected, Build(set, 0));

    // 212 bytes after the header (a 12-byte frame and the padding): 1 * 128 + 84.
    set.SetWide(S::Title, L"A");
    Bytes tag = Build(set, 200);
    ASSERT_EQ(222u, tag.size());
    EXPECT_EQ(Of({0, 0, 1, 0x54}), Bytes(tag.begin() + 6, tag.begin() + 10));
    // The padding starts at 22, after the 10-byte tag header and the 12-byte frame.
    EXPECT_EQ(Bytes(200, 0), Bytes(tag.begin() + 22, tag.end()));
    // 1000012 bytes after the header: seven bits per byte, 0 61 4 76.
    tag = Build(set, 1000000);
    // 61 * 16384 + 4 * 128 + 76 = 1000012.
    EXPECT_EQ(Of({0, 0x3D, 0x04, 0x4C}), Bytes(tag.begin() + 6, tag.begin() + 10));
}

TEST(Id3v2TagTest, TextBeyondLatin1IsUtf16WithByteOrderMark) {
    S set;
    set.SetWide(S::Artist, L"\u041f\u0440\u0438\u0432\u0435\u0442");
    set.SetWide(S::Album, L"x\U0001F600");
    // Encoding byte 1, then FF FE and little-endian units, with no zero at the end. TPE1 is 1 + 2
    // + 6 * 2 = 15 bytes; in TALB the character beyond U+FFFF takes two units, so 1 + 2 + 2 + 4 =
    // 9.
    const Bytes expected =
        Cat({Text("ID3"), Of({3, 0, 0, 0, 0, 0, 44}), FrameHead("TPE1", 15),
             Of({1, 0xFF, 0xFE, 0x1F, 0x04, 0x40, 0x04, 0x38, 0x04, 0x32, 0x04, 0x35, 0x04, 0x42,
                 0x04}),
             FrameHead("TALB", 9), Of({1, 0xFF, 0xFE, 'x', 0, 0x3D, 0xD8, 0x00, 0xDE})});
    EXPECT_EQ(expected, Build(set, 0));
}

TEST(Id3v2TagTest, CommentCarriesLanguageAndEmptyDescription) {
    S set;
    set.SetWide(S::Comment, L"nice");
    // 9 bytes: encoding, three of language, the zero that ends the empty description, four of
    // text. The language sits at 21 to 23, after two 10-byte headers and the encoding byte, which
    // is where it is patched below.
    Bytes expected = Cat({Text("ID3"), Of({3, 0, 0, 0, 0, 0, 19}), FrameHead("COMM", 9),
                          Of({0, 'd', 'e', 'u', 0, 'n', 'i', 'c', 'e'})});
    EXPECT_EQ(expected, Build(set, 0, "deu"));
    // No language, or one that is not three letters: "eng".
    expected[21] = 'e';
    expected[22] = 'n';
    expected[23] = 'g';
    EXPECT_EQ(expected, Build(set, 0));
    EXPECT_EQ(expected, Build(set, 0, "e1"));

    // In UTF-16 the empty description is a byte-order mark and a two-byte zero.
    set.SetWide(S::Comment, L"\u65e5\u672c");
    // 14 bytes: 1 + 3, then 4 for the empty description and 2 + 4 for the text, which has a
    // byte-order mark of its own.
    expected = Cat({Text("ID3"), Of({3, 0, 0, 0, 0, 0, 24}), FrameHead("COMM", 14),
                    Of({1, 'e', 'n', 'g', 0xFF, 0xFE, 0, 0, 0xFF, 0xFE, 0xE5, 0x65, 0x2C, 0x67})});
    EXPECT_EQ(expected, Build(set, 0));
}

TEST(Id3v2TagTest, FramesInOrderAndEmptyOrMissingOnesLeftOut) {
    S set;
    // Given out of order; album empty, and no frame for it.
    set.SetWide(S::Genre, L"Rock");
    set.SetWide(S::Comment, L"c");
    set.SetWide(S::Track, L"3/12");
    set.SetWide(S::Year, L"1999");
    set.SetWide(S::Album, L"");
    set.SetWide(S::Artist, L"B");
    set.SetWide(S::Title, L"T");
    // The order is the builder's, not that of the SetWide calls.
    const Bytes frames =
        Cat({FrameHead("TIT2", 2), Of({0, 'T'}), FrameHead("TPE1", 2), Of({0, 'B'}),
             FrameHead("TYER", 5), Of({0, '1', '9', '9', '9'}), FrameHead("TRCK", 5),
             Of({0, '3', '/', '1', '2'}), FrameHead("TCON", 5), Of({0, 'R', 'o', 'c', 'k'}),
             FrameHead("COMM", 6), Of({0, 'e', 'n', 'g', 0, 'c'})});
    // The tag size counts the padding: 85 bytes of frames and 4 of padding make 89, which still
    // fits in one seven-bit byte.
    const Bytes expected =
        Cat({Text("ID3"), Of({3, 0, 0, 0, 0, 0, int(frames.size() + 4)}), frames, Bytes(4, 0)});
    EXPECT_EQ(expected, Build(set, 4));

    // No text at all: never a tag without frames; the writer's TSSE frame
    // and padding, which a later rewrite can fill.
    const Bytes tsse = Cat({FrameHead("TSSE", 16), Of({0}), Text("KA Audio Writer")});
    // 34 is the 26-byte frame and 8 bytes of padding.
    EXPECT_EQ(Cat({Text("ID3"), Of({3, 0, 0, 0, 0, 0, 34}), tsse, Bytes(8, 0)}), Build(S(), 8));
    // A set whose only text is empty counts as a set without text.
    S empty;
    empty.SetWide(S::Title, L"");
    EXPECT_EQ(Cat({Text("ID3"), Of({3, 0, 0, 0, 0, 0, 26}), tsse}), Build(empty, 0));
}

TEST(Id3v2TagTest, YearIsFourDigitsTheRestOfADateInTdatAndTime) {
    struct Case {
        const wchar_t *year;
        Bytes frames;
    };
    // TXXX: encoding, "date" and its zero, then the text as given.
    auto txxx = [](const char *psz) {
        // The 5 is "date" and its zero; the value after it has no zero.
        const Bytes value = Text(psz);
        return Cat({FrameHead("TXXX", DWORD(1 + 5 + value.size())), Of({0}), Text("date"), Of({0}),
                    value});
    };
    // TDAT is day then month, so 2024-05-01 gives "0105"; TIME is hour then minute, after a "T" or
    // a space. A text that misses these forms, or has month 13, day 0 or hour 24, is not split in
    // part: it goes whole into TXXX and no TYER is written.
    const Case cases[] = {
        {L"2024", Cat({FrameHead("TYER", 5), Of({0}), Text("2024")})},
        {L"2024-05-01", Cat({FrameHead("TYER", 5), Of({0}), Text("2024"), FrameHead("TDAT", 5),
                             Of({0}), Text("0105")})},
        {L"2024-05-01T13:45",
         Cat({FrameHead("TYER", 5), Of({0}), Text("2024"), FrameHead("TDAT", 5), Of({0}),
              Text("0105"), FrameHead("TIME", 5), Of({0}), Text("1345")})},
        {L"1999-12-31 23:59",
         Cat({FrameHead("TYER", 5), Of({0}), Text("1999"), FrameHead("TDAT", 5), Of({0}),
              Text("3112"), FrameHead("TIME", 5), Of({0}), Text("2359")})},
        {L"May 2024", txxx("May 2024")},
        {L"24", txxx("24")},
        {L"12345", txxx("12345")},
        {L"2024-05", txxx("2024-05")},
        {L"2024-13-01", txxx("2024-13-01")},
        {L"2024-05-00", txxx("2024-05-00")},
        {L"2024-05-01T24:00", txxx("2024-05-01T24:00")},
        {L"2024-05-01T13:45:10", txxx("2024-05-01T13:45:10")},
        {L"2024/05/01", txxx("2024/05/01")},
    };
    for (const Case &c : cases) {
        S set;
        set.SetWide(S::Title, L"T");
        set.SetWide(S::Year, c.year);
        set.SetWide(S::Track, L"1");
        // Title and track on either side show that the date frames take the place of the year,
        // whichever form they have.
        const Bytes frames =
            Cat({FrameHead("TIT2", 2), Of({0, 'T'}), c.frames, FrameHead("TRCK", 2), Of({0, '1'})});
        EXPECT_EQ(Cat({Text("ID3"), Of({3, 0, 0, 0, 0, 0, int(frames.size())}), frames}),
                  Build(set, 0))
            << std::string(c.year, c.year + wcslen(c.year));
    }
    // A year text beyond Latin-1 goes into TXXX as UTF-16, the description too.
    S set;
    set.SetWide(S::Year, L"令和6");
    // 1 for the encoding, 2 + 8 + 2 for the mark, "date" and its two-byte zero, 2 + 6 for the mark
    // and three units.
    const Bytes frame = Cat({FrameHead("TXXX", 1 + 2 + 8 + 2 + 2 + 6), Of({1, 0xFF, 0xFE}),
                             Of({'d', 0, 'a', 0, 't', 0, 'e', 0, 0, 0}),
                             Of({0xFF, 0xFE, 0xE4, 0x4E, 0x8C, 0x54, '6', 0})});
    EXPECT_EQ(Cat({Text("ID3"), Of({3, 0, 0, 0, 0, 0, int(frame.size())}), frame}), Build(set, 0));
}

TEST(Id3v2TagTest, UnpairedSurrogatesBecomeReplacementCharacters) {
    struct Case {
        const char *name;
        std::wstring text;
        Bytes utf16; // after the byte-order mark
    };
    // U+FFFD is beyond Latin-1, so one lone surrogate turns the whole text into UTF-16, even after
    // "é". In TwoHighs the first unit is replaced and the second still pairs with the low one
    // after it. The strings start from a wstring because adding two wchar_t values would add
    // numbers.
    const Case cases[] = {
        {"LoneHigh", std::wstring(L"a") + wchar_t(0xD83D) + L"b", Of({'a', 0, 0xFD, 0xFF, 'b', 0})},
        {"LoneLow", std::wstring(L"a") + wchar_t(0xDE00), Of({'a', 0, 0xFD, 0xFF})},
        {"HighAtTheEnd", std::wstring(L"é") + wchar_t(0xD83D), Of({0xE9, 0, 0xFD, 0xFF})},
        {"TwoHighs", std::wstring() + wchar_t(0xD83D) + wchar_t(0xD83D) + wchar_t(0xDE00),
         Of({0xFD, 0xFF, 0x3D, 0xD8, 0x00, 0xDE})},
        {"Pair", std::wstring() + wchar_t(0xD83D) + wchar_t(0xDE00), Of({0x3D, 0xD8, 0x00, 0xDE})},
    };
    for (const Case &c : cases) {
        S set;
        set.SetWide(S::Artist, c.text);
        // The 3 is the encoding byte and the byte-order mark.
        const Bytes frame =
            Cat({FrameHead("TPE1", DWORD(3 + c.utf16.size())), Of({1, 0xFF, 0xFE}), c.utf16});
        EXPECT_EQ(Cat({Text("ID3"), Of({3, 0, 0, 0, 0, 0, int(frame.size())}), frame}),
                  Build(set, 0))
            << c.name;
        // The set keeps what it was given.
        EXPECT_EQ(c.text, set.Wide(S::Artist)) << c.name;
    }
}

TEST(Id3v2TagTest, LongTitleKeepsEveryCharacter) {
    const std::wstring title(200, L'\u00e8');
    S set;
    set.SetWide(S::Title, title);
    const Bytes tag = Build(set, 0);
    // Tag header, frame header, then the encoding byte and 200 characters of one byte each; the
    // text starts at 21.
    ASSERT_EQ(10u + 10 + 201, tag.size());
    EXPECT_EQ(FrameHead("TIT2", 201), Bytes(tag.begin() + 10, tag.begin() + 20));
    EXPECT_EQ(Bytes(200, 0xE8), Bytes(tag.begin() + 21, tag.end()));
}

TEST(Id3v2TagTest, RebuildFillsAFixedRoomOrSaysItDoesNotFit) {
    S set;
    set.SetWide(S::Title, L"Song");
    Bytes tag;
    // The number is the size of the whole tag, not the padding as in Build: 64 less the 10-byte
    // header gives 54, and the 15-byte frame leaves 39 zeros.
    ASSERT_EQ(S_OK, CId3v2TagBuilder::BuildInto(set, nullptr, 64, &tag));
    const Bytes expected = Cat({Text("ID3"), Of({3, 0, 0, 0, 0, 0, 54}), FrameHead("TIT2", 5),
                                Of({0, 'S', 'o', 'n', 'g'}), Bytes(39, 0)});
    EXPECT_EQ(expected, tag);
    // Exactly the header and the frame: no padding left, still fits.
    ASSERT_EQ(S_OK, CId3v2TagBuilder::BuildInto(set, nullptr, 25, &tag));
    EXPECT_EQ(25u, tag.size());
    // One byte short: refused, and the caller's bytes stay as they were.
    tag = Of({1, 2, 3});
    // The tag needs 10 + 15 = 25 bytes. A caller can go on using its old bytes after this error.
    EXPECT_EQ(HRESULT_FROM_WIN32(ERROR_INSUFFICIENT_BUFFER),
              CId3v2TagBuilder::BuildInto(set, nullptr, 24, &tag));
    EXPECT_EQ(Of({1, 2, 3}), tag);
    // 9 bytes do not even hold the tag header.
    EXPECT_EQ(HRESULT_FROM_WIN32(ERROR_INSUFFICIENT_BUFFER),
              CId3v2TagBuilder::BuildInto(S(), nullptr, 9, &tag));
    EXPECT_EQ(E_POINTER, CId3v2TagBuilder::BuildInto(set, nullptr, 64, nullptr));
}

} // namespace
