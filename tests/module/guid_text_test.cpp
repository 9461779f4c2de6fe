// Every fixed identifier of the system, parsed from its published text and
// compared with the constants the public header, the runtime declarations
// and the loaded .ax use. A digit typed wrong in a DEFINE_GUID shows here
// even when every other test takes the same constant on both sides.
#include <gtest/gtest.h>

#include "CAxModule.h"
#include "CComEnvironment.h"
#include "CGuidTextRow.h"
#include "NorvAudioWriter.h"
#include "NorvPublicGuidText.h"
#include "wmsdk/NorvWmsdk.h"

#include <strmif.h>

#include <string>

namespace {

const ::testing::Environment *const g_com = CComEnvironment::Register();

GUID Parse(const wchar_t *pszText) {
    GUID guid = GUID_NULL;
    EXPECT_EQ(S_OK, CLSIDFromString(pszText, &guid)) << "cannot parse the text";
    return guid;
}

// The texts as the interface documentation writes them.
#define NORV_GUID_ROW(constant, text) {#constant, text, &constant},
const CGuidTextRow kHeaderGuids[] = {NORV_PUBLIC_GUID_TEXT(NORV_GUID_ROW)};
#undef NORV_GUID_ROW

// The Windows Media identifiers the WMA sink hands to the runtime.
const CGuidTextRow kRuntimeGuids[] = {
    // clang-format off
    {"WMProfile_V80_32StereoAudio",  L"{60907F9F-B352-47E5-B210-0EF1F47E9F9D}", &WMProfile_V80_32StereoAudio},
    {"WMProfile_V80_48StereoAudio",  L"{5EE06BE5-492B-480A-8A8F-12F373ECF9D4}", &WMProfile_V80_48StereoAudio},
    {"WMProfile_V80_64StereoAudio",  L"{09BB5BC4-3176-457F-8DD6-3CD919123E2D}", &WMProfile_V80_64StereoAudio},
    {"WMProfile_V80_96StereoAudio",  L"{1FC81930-61F2-436F-9D33-349F2A1C0F10}", &WMProfile_V80_96StereoAudio},
    {"WMProfile_V80_128StereoAudio", L"{407B9450-8BDC-4EE5-88B8-6F527BD941F2}", &WMProfile_V80_128StereoAudio},
    {"WMFORMAT_WaveFormatEx",        L"{05589F81-C356-11CE-BF01-00AA0055595A}", &WMFORMAT_WaveFormatEx},
    {"WMMEDIATYPE_Audio",            L"{73647561-0000-0010-8000-00AA00389B71}", &WMMEDIATYPE_Audio},
    {"WMMEDIASUBTYPE_PCM",           L"{00000001-0000-0010-8000-00AA00389B71}", &WMMEDIASUBTYPE_PCM},
    // clang-format on
};

TEST(GuidText, HeaderAndRuntimeConstantsMatchTheirText) {
    for (const CGuidTextRow &row : kHeaderGuids) {
        SCOPED_TRACE(row.name);
        EXPECT_TRUE(row.Matches());
    }
    for (const CGuidTextRow &row : kRuntimeGuids) {
        SCOPED_TRACE(row.name);
        EXPECT_TRUE(row.Matches());
    }
}

// The .ax itself, asked only with identifiers parsed from text: its class
// object, the class it reports, the interfaces it answers and the output
// formats it accepts.
TEST(GuidText, TheModuleAnswersTheTextIdentifiers) {
    const CAxModule &module = CAxModule::Instance();
    ASSERT_TRUE(module.Loaded());
    const GUID clsid = Parse(L"{E6228C35-5373-4824-BC22-0D9696E53DFE}");
    IBaseFilter *pFilter = nullptr;
    ASSERT_EQ(S_OK,
              module.CreateFilter(nullptr, IID_IBaseFilter, reinterpret_cast<void **>(&pFilter)));
    IClassFactory *pFactory = nullptr;
    EXPECT_EQ(S_OK, module.GetClassObject(clsid, IID_IClassFactory,
                                          reinterpret_cast<void **>(&pFactory)));
    if (pFactory)
        pFactory->Release();
    CLSID reported = GUID_NULL;
    EXPECT_EQ(S_OK, pFilter->GetClassID(&reported));
    EXPECT_TRUE(IsEqualGUID(clsid, reported));

    const wchar_t *interfaces[] = {
        L"{D5F0AADD-EB7B-4ECE-A6AF-33D75CCDCB7A}", L"{4859B9E1-F9C7-416B-8CB8-1876E7F63671}",
        L"{6B82303A-B0C7-447E-820C-C82A7E34CE9E}", L"{C0E64BD3-F644-40E6-9239-1200237C762F}",
        L"{7A6F1773-F5F0-4A4A-8053-48C56CA1D24E}", L"{A2104830-7C70-11CF-8BCE-00AA00A3F1A6}",
        L"{00855B90-CE1B-11D0-BD4F-00A0C911CE86}",
    };
    for (const wchar_t *text : interfaces) {
        SCOPED_TRACE(std::string(text, text + 38));
        IUnknown *pUnk = nullptr;
        EXPECT_EQ(S_OK, pFilter->QueryInterface(Parse(text), reinterpret_cast<void **>(&pUnk)));
        if (pUnk)
            pUnk->Release();
    }

    IKaAudioWriter *pAudio = nullptr;
    ASSERT_EQ(S_OK, pFilter->QueryInterface(Parse(L"{D5F0AADD-EB7B-4ECE-A6AF-33D75CCDCB7A}"),
                                            reinterpret_cast<void **>(&pAudio)));
    const wchar_t *formats[] = {
        L"{FAD40D11-DD16-4DBA-8B86-2E7910EB78F8}", L"{B2A21E65-AB7C-4A27-9A61-522C83121C19}",
        L"{BCA934C5-8BF8-4240-B412-DD3B2C787E94}", L"{1ED75155-991B-416A-B1DE-DAD4A62FF139}",
        L"{05B60ED3-8177-47BC-95C8-40CE835775A9}",
    };
    for (const wchar_t *text : formats) {
        SCOPED_TRACE(std::string(text, text + 38));
        const GUID format = Parse(text);
        EXPECT_EQ(S_OK, pAudio->SetOutputFormat(format));
        GUID back = GUID_NULL;
        EXPECT_EQ(S_OK, pAudio->GetOutputFormat(&back));
        EXPECT_TRUE(IsEqualGUID(format, back));
    }
    pAudio->Release();
    EXPECT_EQ(0u, pFilter->Release());
}

} // namespace
