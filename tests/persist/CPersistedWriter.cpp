// CPersistedWriter: the filter of the persistence tests.
#include "CPersistedWriter.h"

#include <gtest/gtest.h>

#include "CAxModule.h"
#include "CTestStream.h"

#include <cstring>

// Wraps one writer filter behind its COM interfaces and takes comparable snapshots of its state.
// The constructor fetches the interfaces, Configure gives the filter a known state, Read collects
// that state into a CWriterValues, and Saved returns it as stream bytes. Equality and the stream
// printer let gtest compare two snapshots and show those that differ. Read, Configure and Saved
// use the interface pointers without testing them, so a test must see Ok() return true first.
bool operator==(const CWriterValues &a, const CWriterValues &b) {
    return a.fileName == b.fileName && IsEqualGUID(a.format, b.format) && a.mode == b.mode &&
           std::memcmp(a.settings, b.settings, sizeof(a.settings)) == 0 &&
           a.comments == b.comments && a.wideComments == b.wideComments &&
           a.metadataFlags == b.metadataFlags && a.language == b.language &&
           std::memcmp(a.writeBehind, b.writeBehind, sizeof(a.writeBehind)) == 0;
}

// Only settings 0 and 5 and the number of comments are printed, so two snapshots that differ in,
// say, the channel count compare unequal yet print alike.
std::ostream &operator<<(std::ostream &os, const CWriterValues &v) {
    WCHAR format[40] = {};
    StringFromGUID2(v.format, format, 40);
    os << "{name \"" << CPersistedWriter::Narrow(v.fileName) << "\", format "
       << CPersistedWriter::Narrow(format) << ", mode " << v.mode << ", rate " << v.settings[0]
       << ", bit rate " << v.settings[5] << ", " << v.comments.size() << " comments";
    for (const std::wstring &w : v.wideComments) {
        os << " [";
        for (wchar_t c : w.substr(0, 24))
            os << std::hex << static_cast<unsigned>(c) << ' ';
        // std::hex stays set on the stream; without the switch back, a bound of 2500 ms would
        // print as 9c4.
        os << std::dec << "]";
    }
    os << ", metadata " << v.metadataFlags << " " << v.language << ", write-behind "
       << v.writeBehind[0] << " ms " << v.writeBehind[1] << " bytes, overflow " << v.writeBehind[2]
       << ", flush " << v.writeBehind[3] << " s}";
    return os;
}

CPersistedWriter::CPersistedWriter() {
    // A gtest ASSERT returns from its function, which a constructor does not allow, so a failure
    // is only recorded here and the null test below ends the work.
    EXPECT_EQ(S_OK, CAxModule::Instance().CreateFilter(nullptr, IID_IUnknown,
                                                       reinterpret_cast<void **>(&Unk)));
    if (!Unk)
        return;
    // The results of these queries are not checked one by one: a refused interface leaves its
    // pointer null, and Ok() then returns false.
    Unk->QueryInterface(IID_IPersistStream, reinterpret_cast<void **>(&Persist));
    Unk->QueryInterface(IID_IPersistPropertyBag, reinterpret_cast<void **>(&Bag));
    Unk->QueryInterface(IID_IKaAudioWriter, reinterpret_cast<void **>(&Audio));
    Unk->QueryInterface(IID_IFileSinkFilter2, reinterpret_cast<void **>(&Sink));
    Unk->QueryInterface(IID_IDSFCommonAudioComments, reinterpret_cast<void **>(&Comments));
    Unk->QueryInterface(IID_IDSFCommonAudioSettings, reinterpret_cast<void **>(&Settings));
    Unk->QueryInterface(IID_IKaAudioWriterMetadata, reinterpret_cast<void **>(&Metadata));
    Unk->QueryInterface(IID_IKaAudioWriterWriteBehind, reinterpret_cast<void **>(&WriteBehind));
}

CPersistedWriter::~CPersistedWriter() {
    for (IUnknown *p : {static_cast<IUnknown *>(Persist), static_cast<IUnknown *>(Bag),
                        static_cast<IUnknown *>(Audio), static_cast<IUnknown *>(Sink),
                        static_cast<IUnknown *>(Comments), static_cast<IUnknown *>(Settings),
                        static_cast<IUnknown *>(Metadata), static_cast<IUnknown *>(WriteBehind)})
        if (p)
            p->Release();
    // Unk goes last, after the eight queried references, so that its count can reach zero;
    // anything else means somebody still holds the filter.
    if (Unk) {
        EXPECT_EQ(0u, Unk->Release()) << "the filter's last release";
    }
}

CWriterValues CPersistedWriter::Read() const {
    CWriterValues v;
    LPOLESTR pszName = nullptr;
    EXPECT_EQ(S_OK, Sink->GetCurFile(&pszName, nullptr));
    if (pszName)
        v.fileName = pszName;
    // The caller owns the returned name; CoTaskMemFree accepts null, so no test is needed.
    CoTaskMemFree(pszName);
    Audio->GetOutputFormat(&v.format);
    Sink->GetMode(&v.mode);
    DWORD *s = v.settings;
    // Elements 5 and 7 are LONG in the interface but share the DWORD array, so a negative value
    // would show up as a large unsigned one: -1 as 4294967295.
    Settings->GetAllSettings(&s[0], &s[1], &s[2], &s[3], &s[4], reinterpret_cast<LONG *>(&s[5]),
                             &s[6], reinterpret_cast<LONG *>(&s[7]), &s[8], &s[9]);
    DWORD count = 0;
    Comments->GetCommentCount(&count);
    for (DWORD i = 0; i < count; ++i) {
        // The buffers start zero-filled, so a failed call yields empty strings, and 4096 leaves
        // room for the 1000-character comment of Configure.
        std::vector<char> key(4096), value(4096);
        EXPECT_EQ(S_OK, Comments->GetCommentAt(i, key.data(), 4096, value.data(), 4096));
        v.comments.emplace_back(key.data(), value.data());
        // The whole buffer is widened, zeros included, so the key arrives with its terminator.
        std::vector<WCHAR> wideKey(key.begin(), key.end()); // the keys here are ASCII
        std::vector<WCHAR> wide(4096);
        EXPECT_EQ(S_OK, Metadata->GetCommentW(wideKey.data(), wide.data(), 4096));
        v.wideComments.emplace_back(wide.data());
    }
    EXPECT_EQ(S_OK, Metadata->GetMetadataFlags(&v.metadataFlags));
    char language[4] = {};
    EXPECT_EQ(S_OK, Metadata->GetCommentLanguage(language));
    v.language.assign(language, 3);
    DWORD *wb = v.writeBehind;
    EXPECT_EQ(S_OK, WriteBehind->GetWriteBehind(&wb[0], &wb[1], &wb[2], &wb[3]));
    return v;
}

void CPersistedWriter::SetSettings(std::vector<DWORD> s) {
    // Exactly ten values are passed: a shorter list is padded with zeros, a longer one is cut.
    s.resize(10);
    ASSERT_EQ(S_OK, Settings->SetAllSettings(&s[0], &s[1], &s[2], &s[3], &s[4],
                                             reinterpret_cast<const LONG *>(&s[5]), &s[6],
                                             reinterpret_cast<const LONG *>(&s[7]), &s[8], &s[9]));
}

// The bag tests spell out these values and the comment positions, so a change here must be made
// there too; "album" set fifth is what they expect as CommentKey4.
void CPersistedWriter::Configure(const std::wstring &file) {
    ASSERT_EQ(S_OK, Sink->SetFileName(file.c_str(), nullptr));
    ASSERT_EQ(S_OK, Audio->SetOutputFormat(Guid(L"{B2A21E65-AB7C-4A27-9A61-522C83121C19}")));
    ASSERT_EQ(S_OK, Sink->SetMode(AM_FILE_OVERWRITE));
    SetSettings({22050, 1, 16, 4, 5, 64000, 7, 1, 9, 10});
    ASSERT_EQ(S_OK, Comments->SetComment("title", "Harbour at dawn"));
    ASSERT_EQ(S_OK, Comments->SetComment("artist", ""));
    ASSERT_EQ(S_OK, Comments->SetComment("comment", std::string(1000, 'c').c_str()));
    ASSERT_EQ(S_OK, Comments->SetComment("a key of our own", "value \xE9"));
    // Cyrillic, Greek and Japanese: their narrow form is mostly '?'.
    ASSERT_EQ(S_OK, Metadata->SetCommentW(
                        L"album", L"\x041D\x043E\x0447\x044C \x03BD\x03CD\x03C7\x03C4\x03B1 "
                                  L"\x591C\x884C\x5217\x8ECA"));
    ASSERT_EQ(S_OK, Metadata->SetMetadataFlags(0x00000009)); // ID3v2 tag and Info/Xing frame
    ASSERT_EQ(S_OK, Metadata->SetCommentLanguage("deu"));
    ASSERT_EQ(S_OK, WriteBehind->SetWriteBehind(2500, 65536, KAWRITER_OVERFLOW_DROP, 5));
}

std::vector<BYTE> CPersistedWriter::Saved(BOOL fClearDirty) const {
    CTestStream stream;
    EXPECT_EQ(S_OK, Persist->Save(&stream, fClearDirty));
    // The stream dies with this function, so a reference kept by the filter would dangle.
    EXPECT_EQ(0, stream.References());
    return stream.Bytes();
}

GUID CPersistedWriter::Guid(const wchar_t *pszText) {
    GUID g = {};
    EXPECT_EQ(S_OK, CLSIDFromString(pszText, &g)) << "bad GUID text in the test";
    return g;
}

// Each unit is cut to one char, so only ASCII survives: 0x041D becomes 0x1D. Different texts can
// therefore narrow to the same string.
std::string CPersistedWriter::Narrow(const std::wstring &w) {
    return std::string(w.begin(), w.end());
}
