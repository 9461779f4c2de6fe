// Tests of the ID3v1 tag builder, reading a real comments store.
#include <gtest/gtest.h>

#include <cstring>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "CTestAudioStores.h"
#include "dsfilters/norvaudiowriter/CId3v1TagBuilder.h"

namespace {

// Passes key and value pairs through a real comments store into CId3v1TagBuilder::Build and
// compares the 128-byte result with a block composed separately from the expected fields. The
// fixture clears and refills the store and presets the block with a marker before building, so old
// entries cannot leak in and unwritten bytes show. The remaining tests check that an empty,
// uncountable or null store gives S_FALSE and leaves the block as it was.
typedef std::vector<std::pair<std::string, std::string>> Comments;
typedef std::vector<BYTE> Tag;

// Lies outside 0 to 255, so it cannot be mistaken for a track byte.
const int kLayout10 = -1;

// The tag a case expects, written out field by field. `track` is the byte
// 126 of the 1.1 layout, or kLayout10 when bytes 125 and 126 belong to the
// comment.
struct ExpectedTag {
    std::string title, artist, album, year, comment;
    int track;
    BYTE genre;
};

// Starts from zeros, so short fields come out padded with zeros. Texts are copied without a length
// check and must fit: 30 bytes for title, artist and album, 4 for the year, and 30 for the
// comment, of which the 1.1 layout keeps 28.
Tag Compose(const ExpectedTag &e) {
    Tag tag(128, 0);
    auto put = [&tag](size_t offset, const std::string &text) {
        memcpy(&tag[offset], text.data(), text.size());
    };
    put(0, "TAG");
    put(3, e.title);
    put(33, e.artist);
    put(63, e.album);
    put(93, e.year);
    put(97, e.comment);
    // The comment starts at 97, so its 29th and 30th bytes sit at 125 and 126. The 1.1 layout
    // overwrites them with a zero and the track; otherwise they stay.
    if (e.track != kLayout10) {
        tag[125] = 0;
        tag[126] = static_cast<BYTE>(e.track);
    }
    tag[127] = e.genre;
    return tag;
}

// Walks the expected size and indexes both blocks, so `actual` must be at least as long.
std::string Differences(const Tag &expected, const Tag &actual) {
    std::ostringstream out;
    for (size_t i = 0; i < expected.size(); i++) {
        if (expected[i] != actual[i]) {
            // Without the conversion to int, a BYTE would be printed as a character.
            out << " [" << i << "] expected " << int(expected[i]) << " got " << int(actual[i]);
        }
    }
    return out.str();
}

class Id3v1TagTest : public ::testing::Test {
protected:
    void SetUp() override { m_pObject = CTestAudioStores::Create(); }
    void TearDown() override { EXPECT_EQ(0u, m_pObject->Release()); }

    // Builds into a block full of a marker byte, so bytes the builder fails
    // to write show.
    HRESULT Build(const Comments &comments, Tag *pTag) {
        // SetComment on an existing key would only replace its value, and keys from an earlier
        // case would remain, so the store is emptied first.
        IDSFCommonAudioComments *pStore = m_pObject->Comments();
        EXPECT_EQ(S_OK, pStore->ClearComments());
        for (const auto &c : comments) {
            EXPECT_EQ(S_OK, pStore->SetComment(c.first.c_str(), c.second.c_str()));
        }
        pTag->assign(128, 0xA5);
        return CId3v1TagBuilder::Build(pStore, pTag->data());
    }

    CTestAudioStores *m_pObject = nullptr;
};

// 26 letters and 4 digits fill a 30-byte field exactly; k35 overruns it by five. Both must stay
// above kCases, because objects in one source file are initialised in the order of their
// definition.
const std::string k30 = "abcdefghijklmnopqrstuvwxyz0123";
const std::string k35 = k30 + "45678";

// Absent keys still leave their mark on the expected tag: the year becomes 1901, the track 0 in
// the 1.1 layout, and the genre 255.
struct TagCase {
    const char *name;
    Comments comments;
    ExpectedTag expected;
};

const TagCase kCases[] = {
    {"all fields",
     {{"title", "Song"}, {"artist", "Band"}, {"year", "1999"}, {"track", "7"}, {"genre", "rock"}},
     {"Song", "Band", "", "1999", "", 7, 17}},
    {"every text field",
     {{"comment", "Notes"}, {"album", "Record"}, {"artist", "Band"}, {"title", "Song"}},
     {"Song", "Band", "Record", "1901", "Notes", 0, 255}},
    {"only keys the tag does not read",
     {{"encoder", "x"}, {"Title", "Wrong case"}, {"TRACK", "9"}},
     {"", "", "", "1901", "", 0, 255}},
    {"no track: 1.1 layout with track 0",
     {{"title", "Song"}},
     {"Song", "", "", "1901", "", 0, 255}},
    {"track -1: 1.0 layout keeps a 30-character comment",
     {{"comment", k30}, {"track", "-1"}},
     {"", "", "", "1901", k30, kLayout10, 255}},
    {"track -1 with a short comment",
     {{"comment", "Notes"}, {"track", " -1"}},
     {"", "", "", "1901", "Notes", kLayout10, 255}},
    {"1.1 layout overwrites the last two comment bytes",
     {{"comment", k30}, {"track", "12"}},
     {"", "", "", "1901", k30.substr(0, 28), 12, 255}},
    {"track 0", {{"track", "0"}}, {"", "", "", "1901", "", 0, 255}},
    {"track 255", {{"track", "255"}}, {"", "", "", "1901", "", 255, 255}},
    {"track with trailing text", {{"track", "3/12"}}, {"", "", "", "1901", "", 3, 255}},
    {"track without digits", {{"track", "abc"}}, {"", "", "", "1901", "", 0, 255}},
    {"track 256", {{"track", "256"}}, {"", "", "", "1901", "", 255, 255}},
    {"track 300", {{"track", "300"}}, {"", "", "", "1901", "", 255, 255}},
    {"track -5", {{"track", "-5"}}, {"", "", "", "1901", "", 255, 255}},
    {"track -2", {{"track", "-2"}}, {"", "", "", "1901", "", 255, 255}},
    {"track beyond 32 bits", {{"track", "4294967295"}}, {"", "", "", "1901", "", 255, 255}},
    {"year 99", {{"year", "99"}}, {"", "", "", "1901", "", 0, 255}},
    {"empty year", {{"year", ""}}, {"", "", "", "1901", "", 0, 255}},
    {"year 1899", {{"year", "1899"}}, {"", "", "", "1901", "", 0, 255}},
    {"year 1900", {{"year", "1900"}}, {"", "", "", "1900", "", 0, 255}},
    {"negative year", {{"year", "-2000"}}, {"", "", "", "1901", "", 0, 255}},
    {"year as a date", {{"year", "2024-05-01"}}, {"", "", "", "2024", "", 0, 255}},
    {"year with white space and sign", {{"year", " \t+1987"}}, {"", "", "", "1987", "", 0, 255}},
    {"five-digit year", {{"year", "12345"}}, {"", "", "", "1234", "", 0, 255}},
    {"year beyond 32 bits saturates",
     {{"year", "99999999999999999999"}},
     {"", "", "", "2147", "", 0, 255}},
    {"35-character title", {{"title", k35}}, {k30, "", "", "1901", "", 0, 255}},
    {"40-character values arrive cut",
     {{"title", k35 + "ABCDE"}, {"comment", k35 + "ABCDE"}},
     {k30, "", "", "1901", k30.substr(0, 28), 0, 255}},
    {"leading spaces kept, trailing removed",
     {{"title", "  Song  "}, {"artist", " a b "}, {"album", "     "}},
     {"  Song", " a b", "", "1901", "", 0, 255}},
    {"spaces beyond 30 bytes",
     {{"title", std::string(29, 'x') + "   y"}},
     {std::string(29, 'x'), "", "", "1901", "", 0, 255}},
    {"bytes copied without conversion",
     {{"title", "Caf\xE9 \xFF"}},
     {"Caf\xE9 \xFF", "", "", "1901", "", 0, 255}},
    {"genre in lower case", {{"genre", "hip-hop"}}, {"", "", "", "1901", "", 0, 7}},
    {"genre at index 0", {{"genre", "BLUES"}}, {"", "", "", "1901", "", 0, 0}},
    {"genre at the last index", {{"genre", "dance hall"}}, {"", "", "", "1901", "", 0, 125}},
    {"genre spelled as listed", {{"genre", "Psychadelic"}}, {"", "", "", "1901", "", 0, 67}},
    {"genre spelled otherwise", {{"genre", "Psychedelic"}}, {"", "", "", "1901", "", 0, 255}},
    {"genre that only starts like a name", {{"genre", "Rock "}}, {"", "", "", "1901", "", 0, 255}},
    {"genre prefix of a name", {{"genre", "Roc"}}, {"", "", "", "1901", "", 0, 255}},
    {"genre as a number", {{"genre", "17"}}, {"", "", "", "1901", "", 0, 255}},
    {"one-letter genre", {{"genre", "R"}}, {"", "", "", "1901", "", 0, 255}},
};

TEST_F(Id3v1TagTest, LayoutsByteForByte) {
    for (const TagCase &c : kCases) {
        SCOPED_TRACE(c.name);
        Tag tag;
        EXPECT_EQ(S_OK, Build(c.comments, &tag));
        const Tag expected = Compose(c.expected);
        EXPECT_EQ(expected, tag) << Differences(expected, tag);
    }
}

// Covers indexes 0 to 125. A name listed twice would yield the same byte both times and fail for
// one of the two indexes.
TEST_F(Id3v1TagTest, AllGenreNamesMatchTheirIndex) {
    for (int i = 0; i < 126; i++) {
        SCOPED_TRACE(g_GenreNames[i]);
        Tag tag;
        EXPECT_EQ(S_OK, Build({{"genre", g_GenreNames[i]}}, &tag));
        EXPECT_EQ(i, tag[127]);
    }
}

TEST_F(Id3v1TagTest, EmptyStoreLeavesTheBlockUntouched) {
    Tag tag;
    EXPECT_EQ(S_FALSE, Build({}, &tag));
    EXPECT_EQ(Tag(128, 0xA5), tag);
    // A null block is accepted here because an empty store is noticed before anything is written.
    EXPECT_EQ(S_FALSE, CId3v1TagBuilder::Build(m_pObject->Comments(), NULL));

    // A cleared store counts as empty again.
    ASSERT_EQ(S_OK, Build({{"title", "Song"}}, &tag));
    ASSERT_EQ(S_OK, m_pObject->Comments()->ClearComments());
    tag.assign(128, 0xA5);
    EXPECT_EQ(S_FALSE, CId3v1TagBuilder::Build(m_pObject->Comments(), tag.data()));
    EXPECT_EQ(Tag(128, 0xA5), tag);
}

// A store that cannot count its entries: the builder must not touch the tag.
class CUncountableComments : public CBaseCommonAudioComments {
public:
    // Refuses every interface, IUnknown included, so the builder has to work with the pointer it
    // is given.
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void **ppv) override {
        *ppv = NULL;
        return E_NOINTERFACE;
    }
    // A plain increment is enough, as this object is used on one thread only.
    ULONG STDMETHODCALLTYPE AddRef() override { return ++m_cRef; }
    ULONG STDMETHODCALLTYPE Release() override {
        const ULONG cRef = --m_cRef;
        if (cRef == 0) {
            delete this;
        }
        return cRef;
    }
    // Reports three entries along with the failure, so a builder that looked at the count but
    // ignored the result code would go on and write a tag.
    HRESULT STDMETHODCALLTYPE GetCommentCount(DWORD *pCount) override {
        *pCount = 3;
        return E_FAIL;
    }

private:
    ULONG m_cRef = 1;
};

TEST(Id3v1TagBuilder, FailedCountLeavesTheBlockUntouched) {
    CUncountableComments *pStore = new CUncountableComments();
    // The store really holds a title, so S_FALSE below can only come from the failed count.
    ASSERT_EQ(S_OK, pStore->SetComment("title", "Song"));
    Tag tag(128, 0xA5);
    EXPECT_EQ(S_FALSE, CId3v1TagBuilder::Build(pStore, tag.data()));
    EXPECT_EQ(Tag(128, 0xA5), tag);
    EXPECT_EQ(S_FALSE, CId3v1TagBuilder::Build(NULL, tag.data()));
    EXPECT_EQ(Tag(128, 0xA5), tag);
    // Returns 0 only if Build gave back any reference it took.
    EXPECT_EQ(0u, pStore->Release());
}

} // namespace
