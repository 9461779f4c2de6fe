// The type library inside the .ax: loaded from the module's TYPELIB
// resource, each interface checked against the C++ header (identifier,
// method count and each method's vtable slot) and against GUID text
// written out here.
#include <gtest/gtest.h>

#include "CAxModule.h"
#include "CComEnvironment.h"
#include "CVtableSlots.h"
#include "NorvAudioWriter.h"

#include <oleauto.h>

#include <string>
#include <vector>

namespace {

// The pointer exists for its initializer, which runs during static initialization and so before
// main starts the tests.
const ::testing::Environment *const g_com = CComEnvironment::Register();

// The text has to keep its braces, because CLSIDFromString takes a string without them for a
// ProgID. A bad text is reported with EXPECT, since gtest's ASSERT macros return without a value
// and can't be used in a function that returns one.
GUID GuidOf(const wchar_t *pszText) {
    GUID g = {};
    EXPECT_EQ(S_OK, CLSIDFromString(pszText, &g)) << "bad GUID text in the test";
    return g;
}

// One expected method: the name the type library has to give and the vtable slot the C++ header
// gives.
struct Method {
    const wchar_t *name;
    int headerSlot;
};

// Joins three sources for one interface: the text written here, the C++ header and, through the
// tests, the type library. The methods have to be listed in vtable order without IUnknown's three,
// because entry i is compared with the library's function i.
struct InterfaceRow {
    const wchar_t *name;
    const wchar_t *iid; // written out, not taken from the header
    const IID *headerIid;
    int headerMethods; // IUnknown's three included
    std::vector<Method> methods;
};

// Name and slot come from the same token, so a method renamed in the header stops the build
// instead of leaving an old name in the table. SLOT(IKaAudioWriter, Finalize) becomes the pair
// L"Finalize" and slot 7.
#define SLOT(I, m)                                                                                 \
    { L## #m, CVtableSlots::Of(&I::m) }

// The order of the interfaces matters as well as that of their methods:
// FilterClassListsTheInterfaces compares row i with the i-th interface of the filter's class. A
// new interface therefore goes at the place it has in the class, not simply at the end.
std::vector<InterfaceRow> Rows() {
    return {
        {L"IKaAudioWriter",
         L"{D5F0AADD-EB7B-4ECE-A6AF-33D75CCDCB7A}",
         &IID_IKaAudioWriter,
         CVtableSlots::MethodCount<IKaAudioWriter>(),
         {SLOT(IKaAudioWriter, SetOutputFormat), SLOT(IKaAudioWriter, GetOutputFormat),
          SLOT(IKaAudioWriter, GetInputFormatTag), SLOT(IKaAudioWriter, GetBytesWritten),
          SLOT(IKaAudioWriter, Finalize)}},
        {L"IKaMp3Tags",
         L"{4859B9E1-F9C7-416B-8CB8-1876E7F63671}",
         &IID_IKaMp3Tags,
         CVtableSlots::MethodCount<IKaMp3Tags>(),
         {SLOT(IKaMp3Tags, SetTag125), SLOT(IKaMp3Tags, SetTag128), SLOT(IKaMp3Tags, GetTag125),
          SLOT(IKaMp3Tags, GetTag128)}},
        {L"IDSFCommonAudioComments",
         L"{6B82303A-B0C7-447E-820C-C82A7E34CE9E}",
         &IID_IDSFCommonAudioComments,
         CVtableSlots::MethodCount<IDSFCommonAudioComments>(),
         {SLOT(IDSFCommonAudioComments, SetComment), SLOT(IDSFCommonAudioComments, GetComment),
          SLOT(IDSFCommonAudioComments, Reserved1), SLOT(IDSFCommonAudioComments, Reserved2),
          SLOT(IDSFCommonAudioComments, ClearComments),
          SLOT(IDSFCommonAudioComments, GetCommentCount),
          SLOT(IDSFCommonAudioComments, GetCommentAt)}},
        {L"IDSFCommonAudioSettings",
         L"{C0E64BD3-F644-40E6-9239-1200237C762F}",
         &IID_IDSFCommonAudioSettings,
         CVtableSlots::MethodCount<IDSFCommonAudioSettings>(),
         {SLOT(IDSFCommonAudioSettings, GetAllSettings),
          SLOT(IDSFCommonAudioSettings, SetAllSettings),
          SLOT(IDSFCommonAudioSettings, ValidateSettings),
          SLOT(IDSFCommonAudioSettings, GetSampleRate),
          SLOT(IDSFCommonAudioSettings, SetSampleRate), SLOT(IDSFCommonAudioSettings, GetChannels),
          SLOT(IDSFCommonAudioSettings, SetChannels),
          SLOT(IDSFCommonAudioSettings, GetBitsPerSample),
          SLOT(IDSFCommonAudioSettings, SetBitsPerSample), SLOT(IDSFCommonAudioSettings, GetValue4),
          SLOT(IDSFCommonAudioSettings, SetValue4), SLOT(IDSFCommonAudioSettings, GetValue5),
          SLOT(IDSFCommonAudioSettings, SetValue5), SLOT(IDSFCommonAudioSettings, GetBitRate),
          SLOT(IDSFCommonAudioSettings, SetBitRate), SLOT(IDSFCommonAudioSettings, GetValue7),
          SLOT(IDSFCommonAudioSettings, SetValue7), SLOT(IDSFCommonAudioSettings, GetValue10),
          SLOT(IDSFCommonAudioSettings, SetValue10)}},
        {L"IKaAudioWriterMetadata",
         L"{590BFB6E-376B-416F-AB33-85A94BF7F4D2}",
         &IID_IKaAudioWriterMetadata,
         CVtableSlots::MethodCount<IKaAudioWriterMetadata>(),
         {SLOT(IKaAudioWriterMetadata, SetCommentW), SLOT(IKaAudioWriterMetadata, GetCommentW),
          SLOT(IKaAudioWriterMetadata, SetMetadataFlags),
          SLOT(IKaAudioWriterMetadata, GetMetadataFlags),
          SLOT(IKaAudioWriterMetadata, SetCommentLanguage),
          SLOT(IKaAudioWriterMetadata, GetCommentLanguage)}},
        {L"IKaAudioWriterFileSwitch",
         L"{53F9E9E5-E0E9-419E-85CA-ED3289C7D2FD}",
         &IID_IKaAudioWriterFileSwitch,
         CVtableSlots::MethodCount<IKaAudioWriterFileSwitch>(),
         {SLOT(IKaAudioWriterFileSwitch, SwitchToFile)}},
        {L"IKaAudioWriterReport",
         L"{4FF0516D-4FD5-41B9-B499-06AD3B4CB4F3}",
         &IID_IKaAudioWriterReport,
         CVtableSlots::MethodCount<IKaAudioWriterReport>(),
         {SLOT(IKaAudioWriterReport, GetWrittenParts), SLOT(IKaAudioWriterReport, GetInfoFields)}},
        {L"IKaAudioWriterMarkers",
         L"{047AF795-2266-4CFB-BA7A-52FB0EF6DBA4}",
         &IID_IKaAudioWriterMarkers,
         CVtableSlots::MethodCount<IKaAudioWriterMarkers>(),
         {SLOT(IKaAudioWriterMarkers, AddMarker), SLOT(IKaAudioWriterMarkers, AddMarkerAt),
          SLOT(IKaAudioWriterMarkers, SetMinFreeSpace),
          SLOT(IKaAudioWriterMarkers, GetMinFreeSpace),
          SLOT(IKaAudioWriterMarkers, SetTimeReference)}},
        {L"IKaAudioWriterWriteBehind",
         L"{C02D49E0-E3C1-4388-A9DF-5E89E06E0436}",
         &IID_IKaAudioWriterWriteBehind,
         CVtableSlots::MethodCount<IKaAudioWriterWriteBehind>(),
         {SLOT(IKaAudioWriterWriteBehind, SetWriteBehind),
          SLOT(IKaAudioWriterWriteBehind, GetWriteBehind),
          SLOT(IKaAudioWriterWriteBehind, GetWriteBehindStats)}},
        {L"IDSFCommonMultiStartContriol",
         L"{7A6F1773-F5F0-4A4A-8053-48C56CA1D24E}",
         &IID_IDSFCommonMultiStartContriol,
         CVtableSlots::MethodCount<IDSFCommonMultiStartContriol>(),
         {SLOT(IDSFCommonMultiStartContriol, MultiStartOp1),
          SLOT(IDSFCommonMultiStartContriol, MultiStartOp2)}},
    };
}

// Converts each wchar_t to a char on its own, which is enough for the ASCII names in this table
// but not for other text. It serves the failure messages.
std::string Narrow(const std::wstring &w) {
    return std::string(w.begin(), w.end());
}

// Each test gets its own reference to the library, taken in SetUp and given back in TearDown.
class TypeLibTest : public ::testing::Test {
protected:
    // A failed ASSERT here keeps the test body from running, so the tests use m_pLib without
    // checking it for null.
    void SetUp() override {
        ASSERT_TRUE(CAxModule::Instance().Loaded());
        // REGKIND_NONE loads the library without registering it, so the test leaves the registry
        // as it was. The explicit path means the library is read from the .ax itself and not
        // looked up among the registered ones.
        ASSERT_EQ(S_OK, LoadTypeLibEx(CAxModule::Instance().Path().c_str(), REGKIND_NONE, &m_pLib))
            << "the .ax carries its type library";
    }
    // TearDown also runs after a failed SetUp, hence the null check. The count has to reach 0, so
    // a reference to the library that a test forgot to release shows up here.
    void TearDown() override {
        if (m_pLib) {
            EXPECT_EQ(0u, m_pLib->Release());
        }
    }
    ITypeLib *m_pLib = nullptr;
};

TEST_F(TypeLibTest, LibraryMatchesThisArchitecture) {
    TLIBATTR *pAttr = nullptr;
    ASSERT_EQ(S_OK, m_pLib->GetLibAttr(&pAttr));
    EXPECT_TRUE(IsEqualGUID(GuidOf(L"{3C13284D-DD7B-47D7-9D1A-D6422ECE8514}"), pAttr->guid));
    EXPECT_EQ(1, pAttr->wMajorVerNum);
    EXPECT_EQ(0, pAttr->wMinorVerNum);
    // The expected value follows the test's own pointer size: 8 bytes ask for SYS_WIN64, 4 bytes
    // for SYS_WIN32.
    EXPECT_EQ(sizeof(void *) == 8 ? SYS_WIN64 : SYS_WIN32, pAttr->syskind);
    // The attributes belong to the library and may not be read after this call, so it follows the
    // last use of pAttr.
    m_pLib->ReleaseTLibAttr(pAttr);
    // The ten interfaces and the filter's class: nothing from DirectShow.
    EXPECT_EQ(11u, m_pLib->GetTypeInfoCount());
}

TEST_F(TypeLibTest, EveryInterfaceAgreesWithTheHeader) {
    for (const InterfaceRow &row : Rows()) {
        // Adds the interface's name to each failure in this pass of the loop, including those
        // whose message doesn't give it.
        SCOPED_TRACE(Narrow(row.name));
        const GUID iid = GuidOf(row.iid);
        EXPECT_TRUE(IsEqualGUID(iid, *row.headerIid)) << "header IID";
        // Keeps the written list complete: a method added to the header but not to Rows stops the
        // test here. For IDSFCommonAudioComments the sum is 7 + 3 = 10.
        ASSERT_EQ(static_cast<int>(row.methods.size()) + 3, row.headerMethods)
            << "the header's method count against the list here";

        ITypeInfo *pInfo = nullptr;
        // The lookup uses the written IID, so finding a type info at all shows that the library
        // holds that identifier.
        ASSERT_EQ(S_OK, m_pLib->GetTypeInfoOfGuid(iid, &pInfo)) << "library IID";
        BSTR name = nullptr;
        // MEMBERID_NIL asks for the name of the interface itself instead of one of its members.
        // The caller owns the returned BSTR and frees it after the comparison.
        ASSERT_EQ(S_OK, pInfo->GetDocumentation(MEMBERID_NIL, &name, nullptr, nullptr, nullptr));
        EXPECT_EQ(std::wstring(row.name), std::wstring(name));
        SysFreeString(name);

        TYPEATTR *pAttr = nullptr;
        ASSERT_EQ(S_OK, pInfo->GetTypeAttr(&pAttr));
        EXPECT_EQ(TKIND_INTERFACE, pAttr->typekind);
        // cFuncs leaves out inherited methods, while cbSizeVft below counts them, in bytes:
        // IKaAudioWriter has 5 functions but 8 slots, so 64 bytes with 8-byte pointers and 32 with
        // 4-byte ones.
        EXPECT_EQ(row.methods.size(), pAttr->cFuncs) << "methods of its own";
        EXPECT_EQ(row.headerMethods * static_cast<int>(sizeof(void *)), pAttr->cbSizeVft)
            << "vtable size, IUnknown included";
        // Copied out because pAttr can't be read once it is released, and the loop still needs the
        // count.
        const WORD cFuncs = pAttr->cFuncs;
        pInfo->ReleaseTypeAttr(pAttr);

        // The count check above is an EXPECT and doesn't stop the test, so the two counts may
        // differ here; the second bound keeps the index inside row.methods.
        for (WORD i = 0; i < cFuncs && i < row.methods.size(); ++i) {
            FUNCDESC *pFunc = nullptr;
            ASSERT_EQ(S_OK, pInfo->GetFuncDesc(i, &pFunc));
            BSTR funcName = nullptr;
            UINT cNames = 0;
            // Room for one name returns just the method's own; the parameter names would come
            // after it.
            EXPECT_EQ(S_OK, pInfo->GetNames(pFunc->memid, &funcName, 1, &cNames));
            // A std::wstring can't be built from a null pointer, so a name that GetNames didn't
            // deliver has to end as a mismatch instead of a crash.
            EXPECT_EQ(std::wstring(row.methods[i].name), std::wstring(funcName ? funcName : L""))
                << "method " << i;
            // oVft is a byte offset, so it is divided by the pointer size to give a slot: Finalize
            // at 56 with 8-byte pointers, or at 28 with 4-byte ones, is slot 7.
            EXPECT_EQ(row.methods[i].headerSlot, pFunc->oVft / static_cast<int>(sizeof(void *)))
                << Narrow(row.methods[i].name) << ": the library's slot is the header's";
            EXPECT_EQ(VT_HRESULT, pFunc->elemdescFunc.tdesc.vt);
            SysFreeString(funcName);
            pInfo->ReleaseFuncDesc(pFunc);
        }
        pInfo->Release();
    }
}

// Reads the interfaces the class lists in the library, then asks a live filter for each by the
// GUID found there, so the library's promise is tested and not the header's.
TEST_F(TypeLibTest, FilterClassListsTheInterfaces) {
    ITypeInfo *pInfo = nullptr;
    ASSERT_EQ(S_OK,
              m_pLib->GetTypeInfoOfGuid(GuidOf(L"{E6228C35-5373-4824-BC22-0D9696E53DFE}"), &pInfo));
    // Ties the header's class identifier to the same text that found the class in the library.
    EXPECT_TRUE(
        IsEqualGUID(GuidOf(L"{E6228C35-5373-4824-BC22-0D9696E53DFE}"), CLSID_KaAudioWriter));
    TYPEATTR *pAttr = nullptr;
    ASSERT_EQ(S_OK, pInfo->GetTypeAttr(&pAttr));
    EXPECT_EQ(TKIND_COCLASS, pAttr->typekind);
    const WORD cImpl = pAttr->cImplTypes;
    pInfo->ReleaseTypeAttr(pAttr);
    std::vector<InterfaceRow> rows = Rows();
    // Has to be an ASSERT, because the loop below indexes rows with the library's count.
    ASSERT_EQ(rows.size(), cImpl);
    // What the class promises, the filter answers.
    IUnknown *pFilter = nullptr;
    ASSERT_EQ(S_OK, CAxModule::Instance().CreateFilter(nullptr, IID_IUnknown,
                                                       reinterpret_cast<void **>(&pFilter)));
    for (WORD i = 0; i < cImpl; ++i) {
        HREFTYPE ref = 0;
        ITypeInfo *pImpl = nullptr;
        // Reaching a listed interface takes two steps: the class gives a reference handle for
        // entry i, and the same type info then turns it into an ITypeInfo, which has to be
        // released.
        ASSERT_EQ(S_OK, pInfo->GetRefTypeOfImplType(i, &ref));
        ASSERT_EQ(S_OK, pInfo->GetRefTypeInfo(ref, &pImpl));
        TYPEATTR *pImplAttr = nullptr;
        ASSERT_EQ(S_OK, pImpl->GetTypeAttr(&pImplAttr));
        EXPECT_TRUE(IsEqualGUID(GuidOf(rows[i].iid), pImplAttr->guid)) << Narrow(rows[i].name);
        IUnknown *pItf = nullptr;
        EXPECT_EQ(S_OK, pFilter->QueryInterface(pImplAttr->guid, reinterpret_cast<void **>(&pItf)))
            << Narrow(rows[i].name) << ": the filter answers it";
        // A successful QueryInterface adds a reference; if it were kept, the filter's final
        // Release below wouldn't return 0.
        if (pItf)
            pItf->Release();
        // pImplAttr belongs to pImpl, so it is given back after its GUID was last used and before
        // pImpl is released.
        pImpl->ReleaseTypeAttr(pImplAttr);
        pImpl->Release();
    }
    // Zero shows that the references handed out in the loop were all returned and that the
    // filter's own count balances across its interfaces.
    EXPECT_EQ(0u, pFilter->Release());
    pInfo->Release();
}

} // namespace
