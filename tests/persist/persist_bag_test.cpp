// The writer's state as named properties (IPersistPropertyBag): the names
// and values a host's text graph file keeps, a round trip into a fresh
// filter from typed and from all-text bags, and hostile bags refused with
// the filter left as it was.
#include <gtest/gtest.h>

#include "CComEnvironment.h"
#include "CPersistedWriter.h"
#include "CTempFile.h"
#include "CTestPropertyBag.h"

#include <functional>
#include <string>

namespace {

// Exercises the filter's IPersistPropertyBag by saving configured filters into in-memory bags, or
// filling bags by hand, and loading them into other filters. Snapshots from Read are compared
// before and after, together with the dirty state and, for refused or foreign bags, the saved
// stream bytes. The bags live on the stack, so the tests also check that no filter kept a
// reference to them. The COM environment is registered by this initialiser, before the tests run.
const ::testing::Environment *const g_com = CComEnvironment::Register();

// Two distinct results let the tests tell a bag of a newer version from a damaged one. The casts
// are needed because these literals do not fit a signed 32-bit HRESULT.
const HRESULT kLaterVersion = static_cast<HRESULT>(0x8007051A);
const HRESULT kBadState = static_cast<HRESULT>(0x8007000D);

TEST(PersistPropertyBag, NamedValuesComeBackInAFreshFilter) {
    const std::wstring file = CTempFile::Path(L"persist_bag", L".mp3");
    CTestPropertyBag bag;
    CWriterValues saved;
    {
        // The inner scope destroys this filter before another one loads, so the values compared
        // later can only have come through the bag.
        CPersistedWriter a;
        ASSERT_TRUE(a.Ok()) << "the filter answers IPersistPropertyBag";
        EXPECT_EQ(S_OK, a.Bag->InitNew());
        a.Configure(file);
        // The snapshot is taken before Save, so a Save that altered the filter could not hide it
        // by altering the expected values as well.
        saved = a.Read();
        ASSERT_EQ(S_OK, a.Bag->Save(&bag, TRUE, FALSE));
        EXPECT_EQ(S_FALSE, a.Persist->IsDirty()) << "saved with fClearDirty";
    }
    EXPECT_EQ(0, bag.References());
    // The names and values a host's file shows.
    const struct {
        // Numbers appear as text because Text() converts them. Comment names count from zero in
        // the order Configure set them, so five comments end at CommentKey4; VbrMode and Value10
        // are settings 7 and 9.
        const wchar_t *name;
        const wchar_t *text;
    } named[] = {
        {L"Version", L"1"},
        {L"FileName", file.c_str()},
        {L"OutputFormat", L"{B2A21E65-AB7C-4A27-9A61-522C83121C19}"},
        {L"FileMode", L"1"},
        {L"SampleRate", L"22050"},
        {L"Channels", L"1"},
        {L"BitsPerSample", L"16"},
        {L"BitRate", L"64000"},
        {L"VbrMode", L"1"},
        {L"Value10", L"10"},
        {L"CommentCount", L"5"},
        {L"CommentKey0", L"title"},
        {L"CommentValue0", L"Harbour at dawn"},
        {L"CommentKey1", L"artist"},
        {L"CommentValue1", L""},
        {L"CommentKey3", L"a key of our own"},
        {L"CommentKey4", L"album"},
        {L"MetadataFlags", L"9"},
        {L"CommentLanguage", L"deu"},
        {L"WriteBehindMs", L"2500"},
        {L"WriteBehindBytes", L"65536"},
        {L"WriteBehindOverflow", L"1"},
        {L"WriteBehindFlushSeconds", L"5"},
    };
    // A name the bag lacks reads as "<missing>" and fails the comparison, with the name printed
    // beside it.
    for (const auto &n : named) {
        EXPECT_EQ(CPersistedWriter::Narrow(n.text), CPersistedWriter::Narrow(bag.Text(n.name)))
            << CPersistedWriter::Narrow(n.name);
    }
    // A bag holds text as UTF-16: the value given so is there character for character.
    EXPECT_EQ(saved.wideComments.at(4), bag.Text(L"CommentValue4"));
    // The typed pass must come first, since MakeAllText changes the shared bag in place and the
    // types are not restored.
    for (bool text : {false, true}) {
        SCOPED_TRACE(text ? "every value as text" : "typed values");
        if (text)
            bag.MakeAllText();
        CPersistedWriter b;
        ASSERT_TRUE(b.Ok());
        ASSERT_EQ(S_OK, b.Bag->Load(&bag, nullptr));
        EXPECT_EQ(saved, b.Read());
        EXPECT_EQ(S_FALSE, b.Persist->IsDirty()) << "a loaded filter is clean";
    }
    EXPECT_EQ(0, bag.References());
    CTempFile::Remove(file);
}

// The filter category's moniker hands the object it creates its own bag:
// none of the writer's names are in it, so the writer stays as it is. A bag
// with any of them and no version is damaged.
TEST(PersistPropertyBag, BagsWithoutTheWritersNamesLoadNothing) {
    const std::wstring file = CTempFile::Path(L"persist_bag_foreign", L".mp3");
    CPersistedWriter w;
    ASSERT_TRUE(w.Ok());
    w.Configure(file);
    const CWriterValues before = w.Read();
    // Saved() clears the dirty flag by default, which gives the later IsDirty check a clean
    // starting point.
    const std::vector<BYTE> savedBefore = w.Saved();

    CTestPropertyBag moniker;
    moniker.SetText(L"CLSID", L"{E6228C35-5373-4824-BC22-0D9696E53DFE}");
    moniker.SetText(L"FriendlyName", L"KA Audio Writer");
    EXPECT_EQ(S_OK, w.Bag->Load(&moniker, nullptr));
    EXPECT_EQ(before, w.Read());
    EXPECT_EQ(S_FALSE, w.Persist->IsDirty()) << "still the state saved last";

    struct Case {
        const char *what;
        const wchar_t *name;
    } cases[] = {{"a file name alone", L"FileName"},
                 {"a format alone", L"OutputFormat"},
                 {"a comment count alone", L"CommentCount"},
                 {"a setting alone", L"BitRate"},
                 {"a write-behind bound alone", L"WriteBehindMs"}};
    // Each bag pairs a foreign name with a single name of the writer. That one name is enough to
    // turn "not ours, nothing to load" into a damaged state, because Version is absent.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        CTestPropertyBag bag;
        bag.SetText(L"FriendlyName", L"KA Audio Writer");
        bag.SetText(c.name, L"1");
        EXPECT_EQ(kBadState, w.Bag->Load(&bag, nullptr));
        EXPECT_EQ(before, w.Read());
    }
    // One comparison after the loop covers the moniker's bag and all five refused bags, since a
    // change left by one of them would still be there.
    EXPECT_EQ(savedBefore, w.Saved(FALSE));
    EXPECT_EQ(0, moniker.References());
    CTempFile::Remove(file);
}

TEST(PersistPropertyBag, HostileBagsAreRefusedAndChangeNothing) {
    using Edit = std::function<void(CTestPropertyBag *)>;
    // Each case spoils one property of an otherwise good bag, so the expected result can be put
    // down to that property alone.
    struct Case {
        const char *what;
        Edit edit;
        HRESULT expected;
    };
    // Several numbers sit one past a limit: 600001 ms, 268435457 bytes (256 * 1048576 + 1) and
    // 3601 seconds. The comment count of 6 is one more than the five keys that Configure sets.
    const Case cases[] = {
        {"a later version", [](CTestPropertyBag *b) { b->SetLong(L"Version", 2); }, kLaterVersion},
        {"no version", [](CTestPropertyBag *b) { b->Remove(L"Version"); }, kBadState},
        {"version 0", [](CTestPropertyBag *b) { b->SetLong(L"Version", 0); }, kBadState},
        {"version not a number", [](CTestPropertyBag *b) { b->SetText(L"Version", L"one"); },
         kBadState},
        {"no format", [](CTestPropertyBag *b) { b->Remove(L"OutputFormat"); }, kBadState},
        {"format not a GUID", [](CTestPropertyBag *b) { b->SetText(L"OutputFormat", L"wav"); },
         kBadState},
        {"comment count below zero", [](CTestPropertyBag *b) { b->SetLong(L"CommentCount", -1); },
         kBadState},
        {"comment count beyond any store",
         [](CTestPropertyBag *b) { b->SetLong(L"CommentCount", 0x7FFFFFFF); }, kBadState},
        {"fewer comments than counted", [](CTestPropertyBag *b) { b->SetLong(L"CommentCount", 6); },
         kBadState},
        {"a comment key missing", [](CTestPropertyBag *b) { b->Remove(L"CommentKey1"); },
         kBadState},
        {"a comment with a zero inside",
         [](CTestPropertyBag *b) { b->SetText(L"CommentValue0", std::wstring(L"ab\0cd", 5)); },
         kBadState},
        {"a setting not a number", [](CTestPropertyBag *b) { b->SetText(L"SampleRate", L"fast"); },
         kBadState},
        // The write-behind values beyond what the filter takes.
        {"write-behind bound past 600000 ms",
         [](CTestPropertyBag *b) { b->SetLong(L"WriteBehindMs", 600001); }, kBadState},
        {"write-behind bound below zero",
         [](CTestPropertyBag *b) { b->SetLong(L"WriteBehindMs", -1); }, kBadState},
        {"write-behind bytes past 256 MiB",
         [](CTestPropertyBag *b) { b->SetLong(L"WriteBehindBytes", 268435457); }, kBadState},
        {"overflow policy 2", [](CTestPropertyBag *b) { b->SetLong(L"WriteBehindOverflow", 2); },
         kBadState},
        {"flush interval past an hour",
         [](CTestPropertyBag *b) { b->SetLong(L"WriteBehindFlushSeconds", 3601); }, kBadState},
        {"flush interval not a number",
         [](CTestPropertyBag *b) { b->SetText(L"WriteBehindFlushSeconds", L"often"); }, kBadState},
        // Well formed, but the filter refuses a value: nothing of it stays.
        {"file mode out of range", [](CTestPropertyBag *b) { b->SetLong(L"FileMode", 7); }, E_FAIL},
        {"unknown format",
         [](CTestPropertyBag *b) {
             // This text parses as a GUID, so it gets past the check that stops "wav" and is
             // refused only when the filter is given the format, hence E_FAIL.
             b->SetText(L"OutputFormat", L"{00000000-0000-0000-0000-000000000001}");
         },
         E_FAIL},
    };
    const std::wstring file = CTempFile::Path(L"persist_bag_hostile", L".mp3");
    const std::wstring other = CTempFile::Path(L"persist_bag_other", L".wav");
    // The bags are edits of one saved from another filter.
    CTestPropertyBag good;
    {
        // This filter differs from the one under test in file name, title and format, so a value
        // leaking out of a refused bag would show in the comparison with the earlier snapshot.
        CPersistedWriter a;
        ASSERT_TRUE(a.Ok());
        a.Configure(other);
        // "title" is already among Configure's keys, so the comment gets a new value and the count
        // stays at five.
        ASSERT_EQ(S_OK, a.Comments->SetComment("title", "from the bag"));
        ASSERT_EQ(S_OK, a.Audio->SetOutputFormat(
                            CPersistedWriter::Guid(L"{FAD40D11-DD16-4DBA-8B86-2E7910EB78F8}")));
        ASSERT_EQ(S_OK, a.Bag->Save(&good, FALSE, TRUE));
    }
    CPersistedWriter w;
    ASSERT_TRUE(w.Ok());
    w.Configure(file);
    const CWriterValues before = w.Read();
    // This save also clears the dirty flag, so the IsDirty checks in the loop start from a clean
    // filter.
    const std::vector<BYTE> savedBefore = w.Saved();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        CTestPropertyBag bag;
        ASSERT_EQ(S_OK, w.Bag->Save(&bag, FALSE, TRUE));
        {
            // Start from the other filter's values, then spoil one.
            CPersistedWriter source;
            ASSERT_TRUE(source.Ok());
            ASSERT_EQ(S_OK, source.Bag->Load(&good, nullptr));
            // The bag already holds the tested filter's values; saving again replaces them name by
            // name, because Write clears an entry before storing the new one.
            ASSERT_EQ(S_OK, source.Bag->Save(&bag, FALSE, TRUE));
        }
        // The edit has to follow both saves, or they would write the spoiled property over again.
        c.edit(&bag);
        EXPECT_EQ(c.expected, w.Bag->Load(&bag, nullptr));
        EXPECT_EQ(before, w.Read()) << "nothing of a refused bag stays";
        // FALSE matters here: a save that cleared the dirty flag would hide a refused Load that
        // had set it, and the next check would prove nothing.
        EXPECT_EQ(savedBefore, w.Saved(FALSE));
        EXPECT_EQ(S_FALSE, w.Persist->IsDirty());
        EXPECT_EQ(0, bag.References());
    }
    EXPECT_EQ(E_POINTER, w.Bag->Load(nullptr, nullptr));
    EXPECT_EQ(E_POINTER, w.Bag->Save(nullptr, TRUE, TRUE));
    CTempFile::Remove(file);
    CTempFile::Remove(other);
}

// A bag saved before the write-behind names existed loads as it did, with
// write-behind off; the four names given as text load as their numbers.
TEST(PersistPropertyBag, WriteBehindNamesAreOptional) {
    const std::wstring file = CTempFile::Path(L"persist_bag_wb", L".mp3");
    CTestPropertyBag bag;
    CWriterValues saved;
    {
        CPersistedWriter a;
        ASSERT_TRUE(a.Ok());
        a.Configure(file);
        saved = a.Read();
        ASSERT_EQ(S_OK, a.Bag->Save(&bag, TRUE, FALSE));
    }
    // From here on both loads work from text, so the numbers checked below also prove the
    // conversion from strings.
    bag.MakeAllText();
    {
        CPersistedWriter b;
        ASSERT_TRUE(b.Ok());
        // The filter first gets other values, so 2500, 65536, 1 and 5 can only come from the bag
        // and not from an earlier setting.
        ASSERT_EQ(S_OK, b.WriteBehind->SetWriteBehind(100, 0, KAWRITER_OVERFLOW_BLOCK, 1));
        ASSERT_EQ(S_OK, b.Bag->Load(&bag, nullptr));
        const CWriterValues v = b.Read();
        EXPECT_EQ(2500u, v.writeBehind[0]);
        EXPECT_EQ(65536u, v.writeBehind[1]);
        EXPECT_EQ(1u, v.writeBehind[2]);
        EXPECT_EQ(5u, v.writeBehind[3]);
    }
    // The names are removed only after the load above has used them; the rest of the bag stays
    // complete.
    for (const wchar_t *pszName : {L"WriteBehindMs", L"WriteBehindBytes", L"WriteBehindOverflow",
                                   L"WriteBehindFlushSeconds"})
        bag.Remove(pszName);
    CPersistedWriter c;
    ASSERT_TRUE(c.Ok());
    // Write-behind is switched on beforehand so that the zeros expected below show Load turning it
    // off, rather than a fresh filter that never had it on.
    ASSERT_EQ(S_OK, c.WriteBehind->SetWriteBehind(100, 0, KAWRITER_OVERFLOW_DROP, 1));
    ASSERT_EQ(S_OK, c.Bag->Load(&bag, nullptr));
    CWriterValues expected = saved;
    // Zeroing just these four values keeps the comparison strict for the rest of the snapshot.
    for (DWORD &value : expected.writeBehind)
        value = 0;
    EXPECT_EQ(expected, c.Read()) << "everything but write-behind, which is off";
    EXPECT_EQ(0, bag.References());
    CTempFile::Remove(file);
}

} // namespace
