// The comments store's bounds and the saved state: what the store takes, a
// saved stream and a property bag hold and give back whole, whatever the
// filter loading them holds; what passes the bounds is refused at the call
// (or at Load) and changes nothing.
#include <gtest/gtest.h>

#include "CComEnvironment.h"
#include "CPersistedWriter.h"
#include "CTestPropertyBag.h"
#include "CTestStream.h"
#include "NorvAudioWriter.h"

#include <string>
#include <vector>

namespace {

const ::testing::Environment *const g_com = CComEnvironment::Register();

// As the public header spells it: HRESULT_FROM_WIN32(ERROR_NOT_ENOUGH_QUOTA).
const HRESULT kCommentsFull = static_cast<HRESULT>(0x80070718);
// The store's text bound: keys in bytes, values in the units they were given in.
const size_t kTextBound = 2097152;

std::string Narrow(IDSFCommonAudioComments *p, const char *pszKey) {
    std::vector<char> value(8u << 20, '\0');
    EXPECT_EQ(S_OK, p->GetComment(pszKey, value.data(), static_cast<DWORD>(value.size())));
    return std::string(value.data());
}

std::wstring Wide(IKaAudioWriterMetadata *p, const wchar_t *pszKey) {
    std::vector<WCHAR> value(4u << 20, L'\0');
    EXPECT_EQ(S_OK, p->GetCommentW(pszKey, value.data(), static_cast<DWORD>(value.size())));
    return std::wstring(value.data());
}

DWORD Count(IDSFCommonAudioComments *p) {
    DWORD n = 0;
    EXPECT_EQ(S_OK, p->GetCommentCount(&n));
    return n;
}

std::vector<BYTE> SaveTo(CPersistedWriter &w) {
    CTestStream out;
    EXPECT_EQ(S_OK, w.Persist->Save(&out, TRUE));
    EXPECT_EQ(0, out.References());
    return out.Bytes();
}

TEST(CommentBounds, TheStoreRefusesWhatPassesThemAndKeepsWhatItHad) {
    CPersistedWriter w;
    ASSERT_TRUE(w.Ok());
    // "comment" (7 bytes) and its value fill the bound exactly.
    const std::string full(kTextBound - 7, 'c');
    ASSERT_EQ(S_OK, w.Comments->SetComment("comment", full.c_str()));
    EXPECT_EQ(kCommentsFull, w.Comments->SetComment("title", "x"));
    EXPECT_EQ(kCommentsFull, w.Comments->SetComment("comment", (full + "c").c_str()));
    EXPECT_EQ(kCommentsFull,
              w.Metadata->SetCommentW(L"comment", std::wstring(kTextBound - 6, L'\u0416').c_str()));
    EXPECT_EQ(1u, Count(w.Comments));
    EXPECT_EQ(full, Narrow(w.Comments, "comment")) << "a refused change leaves the value";
    // A replaced value counts once: a shorter one makes room for another key.
    ASSERT_EQ(S_OK, w.Comments->SetComment("comment", std::string(kTextBound - 13, 'd').c_str()));
    EXPECT_EQ(S_OK, w.Comments->SetComment("title", "x"));
    EXPECT_EQ(kCommentsFull, w.Comments->SetComment("album", ""));

    // 4096 entries at most; an existing key may still change.
    ASSERT_EQ(S_OK, w.Comments->ClearComments());
    for (int i = 0; i < 4096; ++i)
        ASSERT_EQ(S_OK, w.Comments->SetComment(("k" + std::to_string(i)).c_str(), "v")) << i;
    EXPECT_EQ(kCommentsFull, w.Comments->SetComment("one more", "v"));
    EXPECT_EQ(kCommentsFull, w.Metadata->SetCommentW(L"one more", L"v"));
    EXPECT_EQ(S_OK, w.Comments->SetComment("k17", "changed"));
    EXPECT_EQ(4096u, Count(w.Comments));
}

// Comments of a million characters and more, narrow and UTF-16, are saved,
// counted and loaded whole, by stream and by bag, into filters that hold a
// full store of their own: Load never needs the state it replaces.
TEST(CommentBounds, BigCommentsRoundTripIntoAFilterHoldingBigOnes) {
    const std::wstring wideValue(1048575, L'\u0416');
    const std::string title(1000000, 't');
    std::vector<BYTE> saved;
    CTestPropertyBag bag;
    {
        CPersistedWriter a;
        ASSERT_TRUE(a.Ok());
        ASSERT_EQ(S_OK, a.Metadata->SetCommentW(L"comment", wideValue.c_str()));
        ASSERT_EQ(S_OK, a.Comments->SetComment("title", title.c_str()));
        EXPECT_EQ(S_OK, a.Persist->IsDirty());
        ULARGE_INTEGER max = {};
        ASSERT_EQ(S_OK, a.Persist->GetSizeMax(&max));
        saved = SaveTo(a);
        EXPECT_GT(saved.size(), 3u * 1048575u) << "both forms of the wide value are kept";
        EXPECT_EQ(max.QuadPart, saved.size());
        EXPECT_EQ(S_FALSE, a.Persist->IsDirty());
        ASSERT_EQ(S_OK, a.Bag->Save(&bag, TRUE, FALSE));
    }
    for (bool byBag : {false, true}) {
        SCOPED_TRACE(byBag ? "property bag" : "stream");
        CPersistedWriter b;
        ASSERT_TRUE(b.Ok());
        ASSERT_EQ(S_OK, b.Comments->SetComment("genre", std::string(kTextBound - 5, 'g').c_str()));
        if (byBag) {
            ASSERT_EQ(S_OK, b.Bag->Load(&bag, nullptr));
        } else {
            CTestStream in(saved);
            ASSERT_EQ(S_OK, b.Persist->Load(&in));
            EXPECT_EQ(0, in.References());
        }
        EXPECT_EQ(2u, Count(b.Comments));
        EXPECT_TRUE(Wide(b.Metadata, L"comment") == wideValue);
        EXPECT_TRUE(Narrow(b.Comments, "title") == title);
        EXPECT_EQ(S_FALSE, b.Persist->IsDirty()) << "a loaded filter is clean";
        EXPECT_TRUE(SaveTo(b) == saved) << "saving again gives the same bytes";
    }
    EXPECT_EQ(0, bag.References());
}

// A state brought in from elsewhere with more than the store takes is
// refused whole with the store's answer, and the filter keeps its comments.
TEST(CommentBounds, AStateBeyondTheBoundsIsRefusedWhole) {
    auto le32 = [](std::vector<BYTE> *p, UINT32 v) {
        for (int i = 0; i < 4; ++i)
            p->push_back(static_cast<BYTE>(v >> (8 * i)));
    };
    auto record = [&](std::vector<BYTE> *p, const char *tag, const std::vector<BYTE> &body) {
        p->insert(p->end(), tag, tag + 4);
        le32(p, static_cast<UINT32>(body.size()));
        p->insert(p->end(), body.begin(), body.end());
    };
    // WRITERFORMAT_WAV {FAD40D11-DD16-4DBA-8B86-2E7910EB78F8} in its stored order.
    const std::vector<BYTE> wav = {0x11, 0x0D, 0xD4, 0xFA, 0x16, 0xDD, 0xBA, 0x4D,
                                   0x8B, 0x86, 0x2E, 0x79, 0x10, 0xEB, 0x78, 0xF8};
    const std::string big(kTextBound, 'b'); // "title" and this pass the bound by 5
    std::vector<BYTE> comment;
    le32(&comment, 5);
    comment.insert(comment.end(), {'t', 'i', 't', 'l', 'e'});
    le32(&comment, static_cast<UINT32>(big.size()));
    comment.insert(comment.end(), big.begin(), big.end());
    std::vector<BYTE> records;
    record(&records, "FRMT", wav);
    record(&records, "CMNT", comment);
    std::vector<BYTE> stream = {'K', 'A', 'W', 'S'};
    le32(&stream, 1);
    le32(&stream, static_cast<UINT32>(records.size()));
    stream.insert(stream.end(), records.begin(), records.end());

    CTestPropertyBag bag;
    bag.SetLong(L"Version", 1);
    bag.SetText(L"OutputFormat", L"{FAD40D11-DD16-4DBA-8B86-2E7910EB78F8}");
    bag.SetLong(L"CommentCount", 1);
    bag.SetText(L"CommentKey0", L"title");
    bag.SetText(L"CommentValue0", std::wstring(kTextBound, L'b'));

    for (bool byBag : {false, true}) {
        SCOPED_TRACE(byBag ? "property bag" : "stream");
        CPersistedWriter w;
        ASSERT_TRUE(w.Ok());
        ASSERT_EQ(S_OK, w.Comments->SetComment("artist", "Trio"));
        const CWriterValues before = w.Read();
        if (byBag) {
            EXPECT_EQ(kCommentsFull, w.Bag->Load(&bag, nullptr));
        } else {
            CTestStream in(stream);
            EXPECT_EQ(kCommentsFull, w.Persist->Load(&in));
        }
        EXPECT_EQ(before, w.Read());
    }
}

} // namespace
