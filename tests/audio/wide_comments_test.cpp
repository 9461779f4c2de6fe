// Tests of the comments store's wide text: values given as UTF-16 beside
// narrow ones, read back in either form, and the ID3v1 tag built from them.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "CTestAudioStores.h"
#include "FailingAllocator.h"
#include "common/audio/CAudioCommentSet.h"
#include "dsfilters/norvaudiowriter/CId3v1TagBuilder.h"

namespace {

// Checks that wide and narrow calls work on one set of entries, and how text converts between the
// two forms. The fixture calls the test object directly, and the Wide and Narrow helpers read a
// value back in either form whichever way it was stored. Tests that expect particular ANSI bytes
// skip themselves unless the system's code page is 1252. The last two tests pass the store on to
// CAudioCommentSet and CId3v1TagBuilder to check what those make of the same values.
class WideCommentsTest : public ::testing::Test {
protected:
    void SetUp() override { m_pObject = CTestAudioStores::Create(); }
    void TearDown() override { EXPECT_EQ(0u, m_pObject->Release()); }

    std::wstring Wide(const wchar_t *pszKey) {
        wchar_t value[512];
        // The capacity counts characters, not bytes: sizeof(value) here would promise twice the
        // room there is. The narrow getter can take sizeof.
        EXPECT_EQ(S_OK, m_pObject->GetWideComment(pszKey, value, 512)) << pszKey;
        return value;
    }
    std::string Narrow(const char *pszKey) {
        char value[512];
        EXPECT_EQ(S_OK, m_pObject->GetComment(pszKey, value, sizeof(value))) << pszKey;
        return value;
    }
    // The byte expectations below are windows-1252 text.
    bool Western() { return GetACP() == 1252; }

    CTestAudioStores *m_pObject = nullptr;
};

TEST_F(WideCommentsTest, WideValuesReadBackExactly) {
    // CJK, Cyrillic and a character outside the basic plane (a surrogate pair).
    const wchar_t *const values[] = {L"\u65e5\u672c\u8a9e\u306e\u984c",
                                     L"\u041f\u0440\u0438\u0432\u0435\u0442", L"x\U0001F600y", L""};
    for (const wchar_t *value : values) {
        // The same key each time, so each round replaces the last value and the count below stays
        // 1, even after the empty text.
        ASSERT_EQ(S_OK, m_pObject->SetWideComment(L"title", value));
        EXPECT_EQ(std::wstring(value), Wide(L"title"));
    }
    DWORD count = 0;
    EXPECT_EQ(S_OK, m_pObject->GetCommentCount(&count));
    EXPECT_EQ(1u, count);
}

TEST_F(WideCommentsTest, OneStoreForBothForms) {
    ASSERT_EQ(S_OK, m_pObject->SetComment("title", "First"));
    ASSERT_EQ(S_OK, m_pObject->SetWideComment(L"artist", L"Band"));
    // Each key is now overwritten through the other form. The later write must win in both forms
    // and keep its index, 0 for title and 1 for artist.
    ASSERT_EQ(S_OK, m_pObject->SetWideComment(L"title", L"Second"));
    ASSERT_EQ(S_OK, m_pObject->SetComment("artist", "Other"));

    char key[32], value[32];
    ASSERT_EQ(S_OK, m_pObject->GetCommentAt(0, key, sizeof(key), value, sizeof(value)));
    EXPECT_STREQ("title", key);
    EXPECT_STREQ("Second", value);
    ASSERT_EQ(S_OK, m_pObject->GetCommentAt(1, key, sizeof(key), value, sizeof(value)));
    EXPECT_STREQ("artist", key);
    EXPECT_STREQ("Other", value);
    EXPECT_EQ(L"Second", Wide(L"title"));
    EXPECT_EQ(L"Other", Wide(L"artist"));
    // Keys stay case-sensitive in the wide form too.
    wchar_t buffer[8] = L"keep";
    // Same answer as the narrow getter for an unknown key in a store that has entries.
    EXPECT_EQ(E_INVALIDARG, m_pObject->GetWideComment(L"Title", buffer, 8));
    EXPECT_STREQ(L"keep", buffer);
}

TEST_F(WideCommentsTest, NarrowAndWideMeetInTheAnsiCodePage) {
    if (!Western())
        GTEST_SKIP() << "ANSI code page " << GetACP();
    // A narrow value keeps its exact bytes and reads wide through the page.
    ASSERT_EQ(S_OK, m_pObject->SetComment("title", "Caf\xE9 \x80"));
    EXPECT_EQ("Caf\xE9 \x80", Narrow("title"));
    EXPECT_EQ(L"Caf\u00e9 \u20ac", Wide(L"title"));
    // A wide value reads narrow in its best ANSI form: what the page lacks
    // becomes its closest letter or '?'.
    ASSERT_EQ(S_OK, m_pObject->SetWideComment(L"artist", L"Caf\u00e9 \u041f\u0440 \u65e5"));
    // One '?' for each missing character: two for the Cyrillic pair, one for the CJK character.
    EXPECT_EQ("Caf\xE9 ?? ?", Narrow("artist"));
    char key[16], value[16];
    ASSERT_EQ(S_OK, m_pObject->GetCommentAt(1, key, sizeof(key), value, sizeof(value)));
    EXPECT_STREQ("Caf\xE9 ?? ?", value);
    // The narrow reads must not have replaced the stored wide text with its lossy form.
    EXPECT_EQ(L"Caf\u00e9 \u041f\u0440 \u65e5", Wide(L"artist"));
}

TEST_F(WideCommentsTest, ResultsAndCutsMatchTheNarrowGetter) {
    wchar_t buffer[8];
    wmemset(buffer, L'x', 8);
    EXPECT_EQ(E_POINTER, m_pObject->SetWideComment(nullptr, L"v"));
    EXPECT_EQ(E_POINTER, m_pObject->SetWideComment(L"k", nullptr));
    EXPECT_EQ(E_POINTER, m_pObject->GetWideComment(nullptr, buffer, 8));
    EXPECT_EQ(E_POINTER, m_pObject->GetWideComment(L"k", nullptr, 8));
    // The store is still empty, because both calls with a null argument were refused.
    EXPECT_EQ(E_FAIL, m_pObject->GetWideComment(L"title", buffer, 8));

    ASSERT_EQ(S_OK, m_pObject->SetWideComment(L"title", L"\u041f\u0440\u0438\u0432\u0435\u0442"));
    EXPECT_EQ(E_INVALIDARG, m_pObject->GetWideComment(L"artist", buffer, 8));
    EXPECT_EQ(std::wstring(8, L'x'), std::wstring(buffer, 8));
    // Capacity 0 and capacities above 0x7FFFFFFF leave the buffer alone.
    EXPECT_EQ(S_OK, m_pObject->GetWideComment(L"title", buffer, 0));
    EXPECT_EQ(S_OK, m_pObject->GetWideComment(L"title", buffer, 0x80000000u));
    EXPECT_EQ(std::wstring(8, L'x'), std::wstring(buffer, 8));
    // Four characters: three of the text and a zero.
    EXPECT_EQ(S_OK, m_pObject->GetWideComment(L"title", buffer, 4));
    // The explicit length is needed because the literal contains a zero: three letters, the zero
    // and four untouched 'x' make 8.
    EXPECT_EQ(std::wstring(L"\u041f\u0440\u0438\0xxxx", 8), std::wstring(buffer, 8));
}

TEST_F(WideCommentsTest, FailedAllocationLeavesTheStoreAsItWas) {
    ASSERT_EQ(S_OK, m_pObject->SetWideComment(L"title", L"Old"));
    bool bReached = false;
    // With allowed at 0 the call's first allocation fails, so one round is enough if it allocates
    // at all. A call that makes no allocation runs through all eight rounds and leaves bReached
    // false.
    for (int allowed = 0; allowed < 8 && !bReached; allowed++) {
        FailAllocationAfter(allowed);
        const HRESULT hr = m_pObject->SetWideComment(L"title", L"A much longer new value here");
        // Disarmed before Wide() runs, since the strings built there could otherwise take the
        // failure.
        bReached = DisarmAllocationFailure();
        if (bReached) {
            EXPECT_EQ(E_OUTOFMEMORY, hr);
            EXPECT_EQ(L"Old", Wide(L"title"));
        }
    }
    EXPECT_TRUE(bReached);
}

TEST_F(WideCommentsTest, CommentSetTakesBothForms) {
    if (!Western())
        GTEST_SKIP() << "ANSI code page " << GetACP();
    ASSERT_EQ(S_OK, m_pObject->SetWideComment(L"title", L"\u00c9t\u00e9 \u65e5"));
    ASSERT_EQ(S_OK, m_pObject->SetComment("genre", "Rock"));
    ASSERT_EQ(S_OK, m_pObject->SetComment("album", ""));
    // Differs from "title" only in case; the set must not take it for the title.
    ASSERT_EQ(S_OK, m_pObject->SetComment("Title", "other key"));
    CAudioCommentSet set;
    ASSERT_EQ(S_OK, set.Read(m_pObject));
    EXPECT_TRUE(set.Has(CAudioCommentSet::Title));
    EXPECT_EQ(L"\u00c9t\u00e9 \u65e5", set.Wide(CAudioCommentSet::Title));
    EXPECT_EQ("\xC9t\xE9 ?", set.Ansi(CAudioCommentSet::Title));
    EXPECT_EQ(L"Rock", set.Wide(CAudioCommentSet::Genre));
    // Has() tells a stored key from a missing one, while HasText() also needs a value that isn't
    // empty: album is stored but empty, artist and year were not stored.
    EXPECT_TRUE(set.Has(CAudioCommentSet::Album));
    EXPECT_FALSE(set.HasText(CAudioCommentSet::Album));
    EXPECT_FALSE(set.Has(CAudioCommentSet::Artist));
    EXPECT_FALSE(set.Has(CAudioCommentSet::Year));
}

TEST_F(WideCommentsTest, Id3v1TakesTheBestAnsiFormOfWideValues) {
    if (!Western())
        GTEST_SKIP() << "ANSI code page " << GetACP();
    ASSERT_EQ(S_OK, m_pObject->SetWideComment(L"title", L"\u00dcn\u00efc\u00f6d\u00e9 \u2713"));
    ASSERT_EQ(S_OK, m_pObject->SetWideComment(L"artist", L"\u041f\u0440\u0438"));
    ASSERT_EQ(S_OK, m_pObject->SetWideComment(L"track", L"7"));
    BYTE tag[128];
    ASSERT_EQ(S_OK, CId3v1TagBuilder::Build(m_pObject->Comments(), tag));
    // The accented letters have their own bytes in windows-1252; the check mark, U+2713, has none
    // and becomes '?'.
    const BYTE title[] = {0xDC, 'n', 0xEF, 'c', 0xF6, 'd', 0xE9, ' ', '?', 0};
    // In an ID3v1 tag the title starts at byte 3, after the "TAG" mark, and takes 30 bytes, so the
    // artist follows at 33.
    EXPECT_EQ(0, memcmp(tag + 3, title, sizeof(title)));
    EXPECT_EQ(0, memcmp(tag + 33, "???\0", 4));
    // ID3v1.1 keeps the track at byte 126 as a number, so the text "7" must arrive as the value 7
    // and not as the digit's character code.
    EXPECT_EQ(7, tag[126]);
}

} // namespace
