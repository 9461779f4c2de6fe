// The header that widl makes of idl/NorvAudioWriter.idl, checked against the
// identifier and constant text of the interface documentation written out
// here, and each interface's method count against the same numbers the
// public header is held to: what the IDL says is what C++ hosts get.
#include <gtest/gtest.h>

#include <windows.h>

#include <initguid.h>

#include "NorvAudioWriterIdl.h"

#include <cstdint>
#include <cstring>

namespace {

GUID Parse(const wchar_t *pszText) {
    GUID guid = GUID_NULL;
    EXPECT_EQ(S_OK, CLSIDFromString(pszText, &guid)) << "cannot parse the text";
    return guid;
}

struct GuidRow {
    const char *name;
    const wchar_t *text;
    const GUID *constant;
};

const GuidRow kGuids[] = {
    // clang-format off
    {"LIBID_NorvAudioWriterLib",         L"{3C13284D-DD7B-47D7-9D1A-D6422ECE8514}", &LIBID_NorvAudioWriterLib},
    {"CLSID_KaAudioWriter",              L"{E6228C35-5373-4824-BC22-0D9696E53DFE}", &CLSID_KaAudioWriter},
    {"CLSID_KaAudioWriterPropertyPage",  L"{182B002F-10D7-407B-8C37-390815C58FA9}", &CLSID_KaAudioWriterPropertyPage},
    {"IID_IKaAudioWriter",               L"{D5F0AADD-EB7B-4ECE-A6AF-33D75CCDCB7A}", &IID_IKaAudioWriter},
    {"IID_IKaMp3Tags",                   L"{4859B9E1-F9C7-416B-8CB8-1876E7F63671}", &IID_IKaMp3Tags},
    {"IID_IDSFCommonAudioComments",      L"{6B82303A-B0C7-447E-820C-C82A7E34CE9E}", &IID_IDSFCommonAudioComments},
    {"IID_IDSFCommonAudioSettings",      L"{C0E64BD3-F644-40E6-9239-1200237C762F}", &IID_IDSFCommonAudioSettings},
    {"IID_IDSFCommonMultiStartContriol", L"{7A6F1773-F5F0-4A4A-8053-48C56CA1D24E}", &IID_IDSFCommonMultiStartContriol},
    {"IID_IKaAudioWriterMetadata",       L"{590BFB6E-376B-416F-AB33-85A94BF7F4D2}", &IID_IKaAudioWriterMetadata},
    {"IID_IKaAudioWriterFileSwitch",     L"{53F9E9E5-E0E9-419E-85CA-ED3289C7D2FD}", &IID_IKaAudioWriterFileSwitch},
    {"WRITERFORMAT_WAV",                 L"{FAD40D11-DD16-4DBA-8B86-2E7910EB78F8}", &WRITERFORMAT_WAV},
    {"WRITERFORMAT_MP3",                 L"{B2A21E65-AB7C-4A27-9A61-522C83121C19}", &WRITERFORMAT_MP3},
    {"WRITERFORMAT_RAW",                 L"{BCA934C5-8BF8-4240-B412-DD3B2C787E94}", &WRITERFORMAT_RAW},
    {"WRITERFORMAT_WMA",                 L"{1ED75155-991B-416A-B1DE-DAD4A62FF139}", &WRITERFORMAT_WMA},
    {"WRITERFORMAT_RAW2",                L"{05B60ED3-8177-47BC-95C8-40CE835775A9}", &WRITERFORMAT_RAW2},
    {"WRITERFORMAT_RF64",                L"{DC289012-A00C-47A8-BABF-9C4E4896038E}", &WRITERFORMAT_RF64},
    // clang-format on
};

TEST(IdlHeader, EveryIdentifierMatchesItsText) {
    for (const GuidRow &row : kGuids) {
        EXPECT_TRUE(IsEqualGUID(Parse(row.text), *row.constant)) << row.name;
    }
}

TEST(IdlHeader, EveryConstantMatchesItsValue) {
    struct Row {
        const char *name;
        int64_t value;
        int64_t expected;
    };
    const Row rows[] = {
        {"KAWRITER_META_ID3V2", KAWRITER_META_ID3V2, 0x1},
        {"KAWRITER_META_NO_ID3V1", KAWRITER_META_NO_ID3V1, 0x2},
        {"KAWRITER_META_RIFF_INFO", KAWRITER_META_RIFF_INFO, 0x4},
        {"KAWRITER_META_XING", KAWRITER_META_XING, 0x8},
        {"KAWRITER_META_ALL", KAWRITER_META_ALL, 0xF},
        {"KAWRITER_S_ID3V2_KEPT", static_cast<HRESULT>(KAWRITER_S_ID3V2_KEPT), 0x00040201},
        {"KAWRITER_E_LATER_VERSION", static_cast<HRESULT>(KAWRITER_E_LATER_VERSION),
         static_cast<HRESULT>(0x8007051A)},
        {"KAWRITER_E_BAD_STATE", static_cast<HRESULT>(KAWRITER_E_BAD_STATE),
         static_cast<HRESULT>(0x8007000D)},
        {"KAWRITER_E_STATE_TRUNCATED", static_cast<HRESULT>(KAWRITER_E_STATE_TRUNCATED),
         static_cast<HRESULT>(0x80070026)},
        {"EC_KAWRITER_FILE_FINISHED", EC_KAWRITER_FILE_FINISHED, 0x8101},
        {"EC_KAWRITER_FILE_OPEN_FAILED", EC_KAWRITER_FILE_OPEN_FAILED, 0x8102},
    };
    for (const Row &row : rows) {
        EXPECT_EQ(row.expected, row.value) << row.name;
    }
}

// The vtable slot of a virtual member function, as GCC's member pointers
// hold it (Itanium ABI: 1 + the slot's byte offset for a virtual function).
template <class F> int SlotOf(F pmf) {
    static_assert(sizeof(F) == 2 * sizeof(void *), "GCC member function pointer");
    uintptr_t raw[2];
    std::memcpy(raw, &pmf, sizeof(raw));
    return (raw[0] & 1) ? static_cast<int>((raw[0] - 1) / sizeof(void *)) : -1;
}

template <class I> struct Sentinel : I { virtual void AfterTheLastMethod(); };
// The number of methods the header gives I, IUnknown's three included.
template <class I> int MethodCount() {
    return SlotOf(&Sentinel<I>::AfterTheLastMethod);
}

TEST(IdlHeader, EveryInterfaceHasItsMethodsInOrder) {
    struct Row {
        const char *name;
        int count;
        int expected;
    };
    const Row rows[] = {
        {"IKaAudioWriter", MethodCount<IKaAudioWriter>(), 3 + 5},
        {"IKaMp3Tags", MethodCount<IKaMp3Tags>(), 3 + 4},
        {"IDSFCommonAudioComments", MethodCount<IDSFCommonAudioComments>(), 3 + 7},
        {"IDSFCommonAudioSettings", MethodCount<IDSFCommonAudioSettings>(), 3 + 19},
        {"IKaAudioWriterMetadata", MethodCount<IKaAudioWriterMetadata>(), 3 + 6},
        {"IKaAudioWriterFileSwitch", MethodCount<IKaAudioWriterFileSwitch>(), 3 + 1},
        {"IDSFCommonMultiStartContriol", MethodCount<IDSFCommonMultiStartContriol>(), 3 + 2},
    };
    for (const Row &row : rows) {
        EXPECT_EQ(row.expected, row.count) << row.name;
    }
    // The first and the last method of each interface at their places.
    EXPECT_EQ(3, SlotOf(&IKaAudioWriter::SetOutputFormat));
    EXPECT_EQ(7, SlotOf(&IKaAudioWriter::Finalize));
    EXPECT_EQ(3, SlotOf(&IKaMp3Tags::SetTag125));
    EXPECT_EQ(6, SlotOf(&IKaMp3Tags::GetTag128));
    EXPECT_EQ(3, SlotOf(&IDSFCommonAudioComments::SetComment));
    EXPECT_EQ(9, SlotOf(&IDSFCommonAudioComments::GetCommentAt));
    EXPECT_EQ(3, SlotOf(&IDSFCommonAudioSettings::GetAllSettings));
    EXPECT_EQ(13, SlotOf(&IDSFCommonAudioSettings::SetValue4));
    EXPECT_EQ(21, SlotOf(&IDSFCommonAudioSettings::SetValue10));
    EXPECT_EQ(3, SlotOf(&IKaAudioWriterMetadata::SetCommentW));
    EXPECT_EQ(8, SlotOf(&IKaAudioWriterMetadata::GetCommentLanguage));
    EXPECT_EQ(3, SlotOf(&IKaAudioWriterFileSwitch::SwitchToFile));
    EXPECT_EQ(4, SlotOf(&IDSFCommonMultiStartContriol::MultiStartOp2));
}

} // namespace
