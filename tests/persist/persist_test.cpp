// The writer's saved state (IPersistStream), as a graph file keeps it: what
// a save holds comes back in a fresh filter, in either order with
// SetFileName; a damaged, hostile or later stream is refused without
// reading past what it declares, and leaves the filter as it was.
#include <gtest/gtest.h>

#include "CAxModule.h"
#include "CComEnvironment.h"
#include "CPersistedWriter.h"
#include "CTempFile.h"
#include "CTestStream.h"
#include "CWriterRig.h"
#include "NorvAudioWriter.h"

#include <ocidl.h>
#include <strmif.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace {

// The initializer runs before main, while googletest can still accept a global environment.
// Nothing below reads the pointer; it exists so that the call is made.
const ::testing::Environment *const g_com = CComEnvironment::Register();

const wchar_t kWav[] = L"{FAD40D11-DD16-4DBA-8B86-2E7910EB78F8}";
const wchar_t kMp3[] = L"{B2A21E65-AB7C-4A27-9A61-522C83121C19}";
const wchar_t kRaw[] = L"{BCA934C5-8BF8-4240-B412-DD3B2C787E94}";

// Result codes as the public documentation spells them.
const HRESULT kLaterVersion = static_cast<HRESULT>(0x8007051A);
// The answer when the bytes are there but break the format: a wrong signature, version 0, a length
// beyond the limit, or a record that doesn't fit inside the declared length.
const HRESULT kBadState = static_cast<HRESULT>(0x8007000D);
// The answer when the stream itself ends too soon, either inside the 12-byte header or before the
// declared length is reached. A record cut off inside a complete declared length is kBadState
// instead.
const HRESULT kTruncated = static_cast<HRESULT>(0x80070026);

using Writer = CPersistedWriter;
using Visible = CWriterValues;

GUID GuidOf(const wchar_t *pszText) {
    return CPersistedWriter::Guid(pszText);
}

std::string Narrow(const std::wstring &w) {
    return CPersistedWriter::Narrow(w);
}

void Configure(Writer *w, const std::wstring &file) {
    w->Configure(file);
}

// ---- building streams by hand ---------------------------------------------

void PutU32(std::vector<BYTE> *p, UINT32 v) {
    // Lowest byte first, whatever the host's order: 2500 is 0x09C4 and goes out as C4 09 00 00.
    for (int i = 0; i < 4; ++i)
        p->push_back(static_cast<BYTE>(v >> (8 * i)));
}

// The tag parameter is a reference to a five-character array, so only a literal of four letters
// plus its terminator compiles. The terminator isn't written, and the length counts the body
// alone: Record("MODE", U32(0)) is 12 bytes, four each for tag, length and value.
std::vector<BYTE> Record(const char (&tag)[5], const std::vector<BYTE> &body) {
    std::vector<BYTE> r(tag, tag + 4);
    PutU32(&r, static_cast<UINT32>(body.size()));
    r.insert(r.end(), body.begin(), body.end());
    return r;
}

std::vector<BYTE> U32(UINT32 v) {
    std::vector<BYTE> b;
    PutU32(&b, v);
    return b;
}

// Writes the 16 bytes of a format body: Data1, Data2 and Data3 lowest byte first, then the eight
// bytes of Data4 as they stand. kWav therefore begins 11 0D D4 FA 16 DD BA 4D 8B 86, the reverse
// of its text within each of the first three groups.
std::vector<BYTE> FormatBody(const wchar_t *pszGuid) {
    const GUID g = GuidOf(pszGuid);
    std::vector<BYTE> b;
    PutU32(&b, g.Data1);
    b.push_back(static_cast<BYTE>(g.Data2));
    b.push_back(static_cast<BYTE>(g.Data2 >> 8));
    b.push_back(static_cast<BYTE>(g.Data3));
    b.push_back(static_cast<BYTE>(g.Data3 >> 8));
    b.insert(b.end(), g.Data4, g.Data4 + 8);
    return b;
}

// Copies the characters as they lie in memory, two bytes each, which relies on Windows' 16-bit
// wchar_t. No terminator is added: the record's length alone ends the name, and a zero inside it
// is one of the refused cases below.
std::vector<BYTE> NameBody(const std::wstring &name) {
    const BYTE *p = reinterpret_cast<const BYTE *>(name.data());
    return std::vector<BYTE>(p, p + name.size() * 2);
}

// Key and value each follow their own length, so ("title", "x") takes 4 + 5 + 4 + 1 = 14 bytes.
// Lengths come from size(), not from a terminator, which lets a test put a zero inside a key. The
// value has to end exactly where the record does.
std::vector<BYTE> CommentBody(const std::string &key, const std::string &value) {
    std::vector<BYTE> b = U32(static_cast<UINT32>(key.size()));
    b.insert(b.end(), key.begin(), key.end());
    PutU32(&b, static_cast<UINT32>(value.size()));
    b.insert(b.end(), value.begin(), value.end());
    return b;
}

// Valid encoder settings at a sample rate.
std::vector<BYTE> SettingsBody(UINT32 rate) {
    std::vector<BYTE> b;
    // Ten values of four bytes give the 40 bytes a SETS body must have, with the rate first. The
    // 36-byte case further down is the same record with one value missing.
    for (UINT32 v : {rate, 1u, 16u, 0u, 0u, 32000u, 0u, 0u, 0u, 0u})
        PutU32(&b, v);
    return b;
}

// Joins the parts in the order given and adds nothing between them, so it serves for whole records
// as well as for pieces of a deliberately broken one.
std::vector<BYTE> Cat(std::initializer_list<std::vector<BYTE>> parts) {
    std::vector<BYTE> all;
    for (const auto &p : parts)
        all.insert(all.end(), p.begin(), p.end());
    return all;
}

// "KAWS", version, declared length (the records' size unless given), records.
std::vector<BYTE> State(const std::vector<BYTE> &records, UINT32 version = 1,
                        UINT32 declared = 0xFFFFFFFFu, bool useDeclared = false) {
    // The header is 12 bytes: signature, version, and a length that counts only the records after
    // it. Two records of 24 and 22 bytes are declared as 46 and make a stream of 58.
    std::vector<BYTE> s = {'K', 'A', 'W', 'S'};
    PutU32(&s, version);
    // A separate flag decides whether the given length is used, so no length value has to be
    // reserved to mean "not given".
    PutU32(&s, useDeclared ? declared : static_cast<UINT32>(records.size()));
    s.insert(s.end(), records.begin(), records.end());
    return s;
}

// Keeps version 1 and sound records, so that the false length is the only thing a reader can
// object to.
std::vector<BYTE> Declared(const std::vector<BYTE> &records, UINT32 declared) {
    return State(records, 1, declared, true);
}

// ---- tests ----------------------------------------------------------------

TEST(PersistStream, SavedStateComesBackInAFreshFilter) {
    const std::wstring file = CTempFile::Path(L"persist_round", L".mp3");
    Visible saved;
    std::vector<BYTE> bytes;
    {
        // This filter lives only in the inner block, so it has let go of everything, the named
        // file included, before the second filter loads a state with the same name.
        Writer a;
        ASSERT_TRUE(a.Ok()) << "the filter answers IPersistStream";
        CLSID clsid = {};
        EXPECT_EQ(S_OK, a.Persist->GetClassID(&clsid));
        EXPECT_TRUE(IsEqualGUID(GuidOf(L"{E6228C35-5373-4824-BC22-0D9696E53DFE}"), clsid));
        EXPECT_EQ(S_OK, a.Persist->IsDirty()) << "a filter never saved has something to save";
        Configure(&a, file);
        saved = a.Read();
        bytes = a.Saved();
        EXPECT_EQ(S_FALSE, a.Persist->IsDirty()) << "saved with fClearDirty";
        ULARGE_INTEGER max = {};
        EXPECT_EQ(S_OK, a.Persist->GetSizeMax(&max));
        // GetSizeMax promises an upper bound, so a save may be smaller but must not be larger; a
        // host may reserve just this much room.
        EXPECT_GE(max.QuadPart, bytes.size());
        // This change comes after both the values and the bytes were taken, so "another" must not
        // appear in what the second filter is compared with.
        EXPECT_EQ(S_OK, a.Comments->SetComment("title", "another"));
        EXPECT_EQ(S_OK, a.Persist->IsDirty()) << "changed after the save";
    }
    // In a graph file the next filter's data follows.
    std::vector<BYTE> stream = bytes;
    // The extra bytes make an overrun visible: without them, a Load that read to the end of the
    // stream would look the same as one that stopped at the end of its state.
    stream.insert(stream.end(), {'N', 'E', 'X', 'T'});
    Writer b;
    ASSERT_TRUE(b.Ok());
    CTestStream in(stream);
    ASSERT_EQ(S_OK, b.Persist->Load(&in));
    EXPECT_EQ(saved, b.Read());
    // Both checks are needed. A reader could ask for too much and then seek back, which would
    // leave the position right but still have touched the next filter's data.
    EXPECT_EQ(bytes.size(), in.Position()) << "Load stops at the end of the state";
    EXPECT_EQ(bytes.size(), in.FurthestAsked()) << "and asks for nothing after it";
    // Load may hold the stream while it reads but must give back each reference before it returns,
    // since this stream is a local object.
    EXPECT_EQ(0, in.References());
    EXPECT_EQ(S_FALSE, b.Persist->IsDirty()) << "a loaded filter is clean";
    EXPECT_EQ(bytes, b.Saved()) << "saving again gives the same bytes";
    CTempFile::Remove(file);
}

// A host may name the file before it loads a state, or after.
TEST(PersistStream, LoadBeforeOrAfterSetFileNameEndsWithTheLoadedState) {
    const std::wstring loadedName = CTempFile::Path(L"persist_loaded", L".mp3");
    const std::wstring otherName = CTempFile::Path(L"persist_other", L".wav");
    std::vector<BYTE> named, unnamed;
    Visible expected;
    {
        Writer a;
        ASSERT_TRUE(a.Ok());
        Configure(&a, loadedName);
        expected = a.Read();
        named = a.Saved();
    }
    {
        // This state is saved without a file name or settings of its own; only the format is
        // chosen. It shows what Load does with a name the host has already given.
        Writer a;
        ASSERT_TRUE(a.Ok());
        ASSERT_EQ(S_OK, a.Audio->SetOutputFormat(GuidOf(kRaw)));
        unnamed = a.Saved();
    }
    // The pointers refer to the locals above, and null means that the call is left out.
    struct Case {
        const char *what;
        const std::wstring *before; // SetFileName before Load, or none
        const std::vector<BYTE> *stream;
        const std::wstring *after; // SetFileName after Load, or none
        const std::wstring *endName;
        const wchar_t *endFormat;
    };
    // The other file ends in .wav while the expected format is MP3 or raw, so the rows also show
    // that the loaded format wins over the name's extension, even when SetFileName comes after
    // Load.
    const Case cases[] = {
        {"fresh filter", nullptr, &named, nullptr, &loadedName, kMp3},
        {"another name first", &otherName, &named, nullptr, &loadedName, kMp3},
        {"the same name first", &loadedName, &named, nullptr, &loadedName, kMp3},
        {"the loaded name again after", nullptr, &named, &loadedName, &loadedName, kMp3},
        {"an unnamed state keeps the host's name", &otherName, &unnamed, nullptr, &otherName, kRaw},
        {"a name after an unnamed state", nullptr, &unnamed, &otherName, &otherName, kRaw},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Writer w;
        ASSERT_TRUE(w.Ok());
        if (c.before) {
            ASSERT_EQ(S_OK, w.Sink->SetFileName(c.before->c_str(), nullptr));
        }
        CTestStream in(*c.stream);
        ASSERT_EQ(S_OK, w.Persist->Load(&in));
        if (c.after) {
            ASSERT_EQ(S_OK, w.Sink->SetFileName(c.after->c_str(), nullptr));
        }
        Visible v = w.Read();
        EXPECT_EQ(Narrow(*c.endName), Narrow(v.fileName));
        EXPECT_TRUE(IsEqualGUID(GuidOf(c.endFormat), v.format));
        // Compares addresses, not contents, to pick the rows that loaded the configured state. The
        // unnamed state was given no comments, settings or mode, so there is nothing to compare
        // for it.
        if (c.stream == &named) {
            EXPECT_EQ(expected.comments, v.comments);
            EXPECT_EQ(0, std::memcmp(expected.settings, v.settings, sizeof(v.settings)));
            EXPECT_EQ(expected.mode, v.mode);
        }
    }
    CTempFile::Remove(loadedName);
    CTempFile::Remove(otherName);
}

// One configured filter goes through all the cases in turn, so anything a refused state leaves
// behind shows up at once and would also upset the cases after it. Each case needs its exact
// result code as well as an unchanged filter.
TEST(PersistStream, DamagedStreamsAreRefusedAndChangeNothing) {
    // Most broken states start with this sound record, so that they are refused for the fault they
    // are built to show and not for lacking a format.
    const std::vector<BYTE> format = Record("FRMT", FormatBody(kWav));
    const std::vector<BYTE> good = Cat({format, Record("CMNT", CommentBody("title", "x"))});
    // A sound state of 58 bytes: 12 of header, 24 of format record and 22 of comment record. The
    // cases shorten it to 11 bytes, inside the header, and to 57, one byte before the declared
    // end.
    const std::vector<BYTE> cut = State(good);
    struct Case {
        const char *what;
        std::vector<BYTE> stream;
        HRESULT expected;
    };
    // Some rows are built to catch a particular shortcut. The record that claims 9 bytes but has 2
    // is followed by 16 more in the stream, so only a check against the declared length refuses
    // it. A key length of 0xFFFFFFFC plus 4 wraps to 0 in 32 bits, so a check that adds first
    // would let it through. In the last group the records are well formed and the filter itself
    // refuses a value, with other values beside it that must be undone.
    const Case cases[] = {
        // clang-format off
        {"empty stream",                   {},                                                   kTruncated},
        {"header cut short",               std::vector<BYTE>(cut.begin(), cut.begin() + 11),     kTruncated},
        {"not a writer state",             Cat({{'R', 'I', 'F', 'F'}, U32(1), U32(0)}),          kBadState},
        {"version 0",                      State(good, 0),                                       kBadState},
        {"a later version",                State(good, 2),                                       kLaterVersion},
        {"the last version there can be",  State(good, 0xFFFFFFFFu),                             kLaterVersion},
        {"records cut short",              std::vector<BYTE>(cut.begin(), cut.end() - 1),        kTruncated},
        {"declared length beyond any state", Declared(good, 0xFFFFFFF0u),                        kBadState},
        {"declared 15 MiB, holds 40 bytes", Declared(good, 15u << 20),                           kTruncated},
        {"record header cut",              Cat({State(Cat({format, {'C', 'M', 'N'}}))}),         kBadState},
        {"record runs past the state",     Cat({State(Cat({format, {'C', 'M', 'N', 'T'}, U32(9), {1, 2}})),
                                                std::vector<BYTE>(16, 0xAB)}),                   kBadState},
        {"no format",                      State(Record("MODE", U32(0))),                        kBadState},
        {"format one byte short",          State(Record("FRMT", std::vector<BYTE>(15, 0))),      kBadState},
        {"name of an odd length",          State(Cat({format, Record("NAME", {'a', 0, 'b'})})),  kBadState},
        {"name with a zero inside",        State(Cat({format, Record("NAME", {'a', 0, 0, 0, 'b', 0})})), kBadState},
        {"mode record too long",           State(Cat({format, Record("MODE", std::vector<BYTE>(8, 0))})), kBadState},
        {"settings one value short",       State(Cat({format, Record("SETS", std::vector<BYTE>(36, 1))})), kBadState},
        {"comment key past its record",    State(Cat({format, Record("CMNT", Cat({U32(100), {'k'}}))})), kBadState},
        {"comment value length wrong",     State(Cat({format, Record("CMNT", Cat({U32(1), {'k'}, U32(5), {'v'}}))})), kBadState},
        {"comment with a zero inside",     State(Cat({format, Record("CMNT", CommentBody(std::string("ti\0le", 5), "v"))})), kBadState},
        {"comment key length huge",        State(Cat({format, Record("CMNT", Cat({U32(0xFFFFFFFCu), U32(0)}))})), kBadState},
        {"metadata record short",          State(Cat({format, Record("META", U32(1))})),          kBadState},
        // Write-behind: four values, each within what SetWriteBehind takes.
        {"write-behind record short",      State(Cat({format, Record("WBHD", Cat({U32(1000), U32(0), U32(1)}))})), kBadState},
        {"write-behind bound past 600000 ms", State(Cat({format, Record("WBHD", Cat({U32(600001), U32(0), U32(1), U32(0)}))})), kBadState},
        {"write-behind bytes past 256 MiB", State(Cat({format, Record("WBHD", Cat({U32(1000), U32(268435457), U32(1), U32(0)}))})), kBadState},
        {"overflow policy 2",              State(Cat({format, Record("WBHD", Cat({U32(1000), U32(0), U32(2), U32(0)}))})), kBadState},
        {"flush interval past an hour",    State(Cat({format, Record("WBHD", Cat({U32(1000), U32(0), U32(0), U32(3601)}))})), kBadState},
        // The exact characters of a comment follow the comment, once.
        {"wide value before any comment",  State(Cat({format, Record("CMTW", {'a', 0})})),        kBadState},
        {"wide value of an odd length",    State(Cat({format, Record("CMNT", CommentBody("title", "?")),
                                                      Record("CMTW", {'a', 0, 'b'})})),           kBadState},
        {"two wide values for a comment",  State(Cat({format, Record("CMNT", CommentBody("title", "?")),
                                                      Record("CMTW", {'a', 0}), Record("CMTW", {'b', 0})})), kBadState},
        {"wide value with a zero inside",  State(Cat({format, Record("CMNT", CommentBody("title", "??")),
                                                      Record("CMTW", {'a', 0, 0, 0, 'b', 0})})),  kBadState},
        // Well formed, but the filter refuses a value: nothing of it stays.
        {"unknown output format",          State(Cat({Record("FRMT", FormatBody(L"{00000000-0000-0000-0000-000000000001}")),
                                                      Record("SETS", SettingsBody(8000)),
                                                      Record("CMNT", CommentBody("title", "y"))})), E_FAIL},
        {"file mode out of range",         State(Cat({format, Record("SETS", SettingsBody(8000)),
                                                      Record("MODE", U32(7)),
                                                      Record("CMNT", CommentBody("title", "y"))})), E_FAIL},
        {"settings the store refuses",     State(Cat({format, Record("SETS", std::vector<BYTE>(40, 2)),
                                                      Record("CMNT", CommentBody("title", "y"))})), E_INVALIDARG},
        {"a name that cannot be opened",   State(Cat({format, Record("NAME", NameBody(L"Z:\\no such folder\\x.wav")),
                                                      Record("CMNT", CommentBody("title", "y"))})),
                                           E_FAIL},
        // clang-format on
    };
    const std::wstring file = CTempFile::Path(L"persist_damaged", L".mp3");
    Writer w;
    ASSERT_TRUE(w.Ok());
    Configure(&w, file);
    const Visible before = w.Read();
    // This save also clears the dirty state, which gives the S_FALSE check after each refused Load
    // a known starting point.
    const std::vector<BYTE> savedBefore = w.Saved();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        CTestStream in(c.stream);
        EXPECT_EQ(c.expected, w.Persist->Load(&in));
        EXPECT_EQ(before, w.Read()) << "nothing of a refused state stays";
        // Saves without clearing the dirty state. A clearing save here would hide a refused Load
        // that had left the filter marked as changed, which the next check looks for.
        EXPECT_EQ(savedBefore, w.Saved(FALSE));
        EXPECT_EQ(S_FALSE, w.Persist->IsDirty()) << "still the state saved last";
        EXPECT_EQ(0, in.References());
        // A reader takes at most the header and the length it declares, and
        // asks for nothing past the header when that length is refused.
        if (c.stream.size() >= 12) {
            // The bytes are promoted to int before they are shifted. The top one is cast to UINT32
            // first because a value such as 0xFF shifted by 24 doesn't fit a signed int. The
            // enclosing size check leaves out the streams of 0 and 11 bytes, which have no
            // complete length field.
            const UINT32 declared = c.stream[8] | c.stream[9] << 8 | c.stream[10] << 16 |
                                    static_cast<UINT32>(c.stream[11]) << 24;
            // Above 16 MiB the length must be refused from the header alone, so the limit stays at
            // 12. For the 15 MiB case it is 12 + 15728640 = 15728652, however few bytes the stream
            // holds. The sum is made in 64 bits.
            const ULONGLONG limit = declared > (16u << 20) ? 12 : 12ull + declared;
            EXPECT_LE(in.FurthestAsked(), limit);
        }
    }
    CTempFile::Remove(file);
}

TEST(PersistStream, RecordsUnknownToThisBuildAreSkipped) {
    Writer w;
    ASSERT_TRUE(w.Ok());
    // The unknown record has an odd length of 3 and stands between two known ones. The comment
    // after it is found only if the reader steps over exactly 8 + 3 bytes, without rounding up.
    CTestStream in(State(Cat({Record("FRMT", FormatBody(kRaw)), Record("ZZZZ", {1, 2, 3}),
                              Record("CMNT", CommentBody("title", "kept"))})));
    ASSERT_EQ(S_OK, w.Persist->Load(&in));
    Visible v = w.Read();
    EXPECT_TRUE(IsEqualGUID(GuidOf(kRaw), v.format));
    // Has to stop the test on failure, since the next line indexes the first comment.
    ASSERT_EQ(1u, v.comments.size());
    EXPECT_EQ("kept", v.comments[0].second);
}

// Looks for the bytes at any position, because the order of the records in a save is not what
// these tests are about. A needle therefore has to include the tag to mean anything.
bool Holds(const std::vector<BYTE> &haystack, const std::vector<BYTE> &needle) {
    return std::search(haystack.begin(), haystack.end(), needle.begin(), needle.end()) !=
           haystack.end();
}

// The write-behind settings travel as one record of four values; a state
// without it (every state saved before write-behind existed) turns it off.
TEST(PersistStream, WriteBehindSettingsTravelInTheirOwnRecord) {
    // Spelled out byte by byte, so that the layout is checked without the helpers above: tag,
    // length 16, then 0x09C4 = 2500 ms, 0x00010000 = 65536 bytes, policy 1 and 5 seconds.
    const std::vector<BYTE> wbhd = {'W', 'B', 'H', 'D', 16, 0, 0, 0, 0xC4, 0x09, 0, 0,
                                    0,   0,   1,   0,   1,  0, 0, 0, 5,    0,    0, 0};
    const std::wstring file = CTempFile::Path(L"persist_wb", L".mp3");
    {
        Writer w;
        ASSERT_TRUE(w.Ok());
        // Has to come before Configure, while write-behind is still off and all four values are
        // zero.
        EXPECT_FALSE(Holds(w.Saved(), {'W', 'B', 'H', 'D'})) << "off saves no record";
        Configure(&w, file); // 2500 ms, 65536 bytes, drop, every 5 s
        EXPECT_TRUE(Holds(w.Saved(), wbhd));
        // Off again, with a policy and interval left set: still saved.
        ASSERT_EQ(S_OK, w.WriteBehind->SetWriteBehind(0, 0, KAWRITER_OVERFLOW_DROP, 0));
        // The third value is 1 and the others are 0: a policy that isn't zero is enough for the
        // record to be written, even with write-behind off, or the choice would be lost on reload.
        EXPECT_TRUE(
            Holds(w.Saved(), Cat({{'W', 'B', 'H', 'D'}, U32(16), U32(0), U32(0), U32(1), U32(0)})));
    }
    struct Case {
        const char *what;
        std::vector<BYTE> stream;
        DWORD expected[4];
    };
    const std::vector<BYTE> format = Record("FRMT", FormatBody(kRaw));
    // The last row sits exactly on the limits. The refused cases above go one past them, with
    // 600001, 268435457 and 3601, so together they pin each bound from both sides.
    const Case cases[] = {
        {"a state saved before write-behind",
         State(Cat({format, Record("CMNT", CommentBody("title", "old"))})),
         {0, 0, 0, 0}},
        {"the record of a configured filter", State(Cat({format, wbhd})), {2500, 65536, 1, 5}},
        {"the largest values taken",
         State(
             Cat({format, Record("WBHD", Cat({U32(600000), U32(268435456), U32(0), U32(3600)}))})),
         {600000, 268435456, 0, 3600}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Writer w;
        ASSERT_TRUE(w.Ok());
        // All four values start out nonzero and unlike those expected, so a state without the
        // record passes only if Load resets them instead of leaving them alone.
        ASSERT_EQ(S_OK, w.WriteBehind->SetWriteBehind(777, 4096, KAWRITER_OVERFLOW_DROP, 9));
        CTestStream in(c.stream);
        ASSERT_EQ(S_OK, w.Persist->Load(&in));
        // No row expects 99, so a value the getter fails to write is noticed.
        DWORD got[4] = {99, 99, 99, 99};
        ASSERT_EQ(S_OK, w.WriteBehind->GetWriteBehind(&got[0], &got[1], &got[2], &got[3]));
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(c.expected[i], got[i]) << "value " << i;
        EXPECT_EQ(S_FALSE, w.Persist->IsDirty()) << "a loaded filter is clean";
        // Picks a bound that differs from the loaded one whatever it was: 1 becomes 2, and
        // anything else becomes 1. Setting the same values again might not count as a change.
        ASSERT_EQ(S_OK, w.WriteBehind->SetWriteBehind(got[0] == 1 ? 2 : 1, 0, 0, 0));
        EXPECT_EQ(S_OK, w.Persist->IsDirty()) << "a write-behind change is a change to save";
    }
    CTempFile::Remove(file);
}

// With an output open the format cannot change: a state with another format
// is refused as a whole, so its comments and settings do not slip in either.
TEST(PersistStream, LoadWhileWritingIsRefusedWhole) {
    const std::wstring file = CTempFile::Path(L"persist_writing", L".wav");
    std::vector<BYTE> other;
    {
        Writer a;
        ASSERT_TRUE(a.Ok());
        ASSERT_EQ(S_OK, a.Audio->SetOutputFormat(GuidOf(kMp3)));
        // The rate of 8000 serves as a marker: the graph below runs at 44100 Hz, so finding 8000
        // afterwards can only mean that the refused state's settings stayed.
        a.SetSettings({8000, 1, 16, 0, 0, 32000, 0, 0, 0, 0});
        ASSERT_EQ(S_OK, a.Comments->SetComment("title", "from the file"));
        other = a.Saved();
    }
    CWriterRig rig;
    ASSERT_TRUE(rig.Ok());
    // The order matters: the file is named, the pins are connected, the graph runs and a sample
    // arrives before Load is tried, so the output is really in use by then.
    ASSERT_EQ(S_OK, rig.Sink->SetFileName(file.c_str(), nullptr));
    ASSERT_EQ(S_OK, rig.ConnectPcm44k());
    ASSERT_EQ(S_OK, rig.Control->Run());
    // 4410 frames of 4 bytes are 17640 bytes, a tenth of a second at 44100 Hz, which matches the
    // end time of 1000000 units of 100 ns.
    ASSERT_EQ(S_OK, rig.Send(Pattern(4410 * 4, 0), 0, 1000000));
    {
        IPersistStream *pPersist = nullptr;
        IDSFCommonAudioComments *pComments = nullptr;
        IDSFCommonAudioSettings *pSettings = nullptr;
        ASSERT_EQ(S_OK, rig.Writer->QueryInterface(IID_IPersistStream,
                                                   reinterpret_cast<void **>(&pPersist)));
        ASSERT_EQ(S_OK, rig.Writer->QueryInterface(IID_IDSFCommonAudioComments,
                                                   reinterpret_cast<void **>(&pComments)));
        ASSERT_EQ(S_OK, rig.Writer->QueryInterface(IID_IDSFCommonAudioSettings,
                                                   reinterpret_cast<void **>(&pSettings)));
        CTestStream in(other);
        EXPECT_EQ(E_FAIL, pPersist->Load(&in)) << "the format cannot change while writing";
        GUID format = {};
        EXPECT_EQ(S_OK, rig.Audio->GetOutputFormat(&format));
        EXPECT_TRUE(IsEqualGUID(GuidOf(kWav), format));
        // Starts at a value that can't be right, so the zero checked below has to come from the
        // call.
        DWORD count = 99;
        EXPECT_EQ(S_OK, pComments->GetCommentCount(&count));
        EXPECT_EQ(0u, count) << "the comments of the refused state are gone again";
        DWORD rate = 0;
        EXPECT_EQ(S_OK, pSettings->GetSampleRate(&rate));
        EXPECT_NE(8000u, rate) << "the settings of the refused state are gone again";
        // These three references must go before Teardown, which reports how many are left on the
        // writer and is expected to find none.
        pSettings->Release();
        pComments->Release();
        pPersist->Release();
    }
    EXPECT_EQ(S_OK, rig.Control->Stop());
    // Both start at 1, so the zeros below have to be written by Teardown.
    ULONG writerLeft = 1, sourceLeft = 1;
    rig.Teardown(&writerLeft, &sourceLeft);
    EXPECT_EQ(0u, writerLeft);
    EXPECT_EQ(0u, sourceLeft);
    CTempFile::Remove(file);
}

TEST(PersistStream, SaveToAFullStreamFailsAndStaysDirty) {
    Writer w;
    ASSERT_TRUE(w.Ok());
    ASSERT_EQ(S_OK, w.Comments->SetComment("title", "does not fit"));
    CTestStream out;
    // Room for the 12-byte header but not for the rest: the comment record alone takes 8 + 4 + 5 +
    // 4 + 12 = 33 bytes. The failure therefore comes partway through the save.
    out.SetCapacity(20);
    EXPECT_EQ(STG_E_MEDIUMFULL, w.Persist->Save(&out, TRUE));
    // fClearDirty was TRUE, yet the state must stay dirty. If it were cleared before the write
    // succeeded, a host would believe the graph saved and lose the change.
    EXPECT_EQ(S_OK, w.Persist->IsDirty()) << "nothing was saved";
    EXPECT_EQ(E_POINTER, w.Persist->Save(nullptr, TRUE));
    EXPECT_EQ(E_POINTER, w.Persist->Load(nullptr));
    EXPECT_EQ(E_POINTER, w.Persist->GetSizeMax(nullptr));
}

} // namespace
