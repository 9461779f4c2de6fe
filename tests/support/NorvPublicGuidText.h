// The published text of the system's public identifiers, for the tests that
// hold a header's constants to it (the C++ header, and the header widl makes
// of the IDL). Each row is ROW(constant, text); include this after the header
// under test and expand the list with a ROW of the test's own.
#pragma once

// clang-format off
#define NORV_PUBLIC_GUID_TEXT(ROW) \
    ROW(CLSID_KaAudioWriter,              L"{E6228C35-5373-4824-BC22-0D9696E53DFE}") \
    ROW(CLSID_KaAudioWriterPropertyPage,  L"{182B002F-10D7-407B-8C37-390815C58FA9}") \
    ROW(IID_IKaAudioWriter,               L"{D5F0AADD-EB7B-4ECE-A6AF-33D75CCDCB7A}") \
    ROW(IID_IKaMp3Tags,                   L"{4859B9E1-F9C7-416B-8CB8-1876E7F63671}") \
    ROW(IID_IDSFCommonAudioComments,      L"{6B82303A-B0C7-447E-820C-C82A7E34CE9E}") \
    ROW(IID_IDSFCommonAudioSettings,      L"{C0E64BD3-F644-40E6-9239-1200237C762F}") \
    ROW(IID_IDSFCommonMultiStartContriol, L"{7A6F1773-F5F0-4A4A-8053-48C56CA1D24E}") \
    ROW(IID_IKaAudioWriterMetadata,       L"{590BFB6E-376B-416F-AB33-85A94BF7F4D2}") \
    ROW(IID_IKaAudioWriterFileSwitch,     L"{53F9E9E5-E0E9-419E-85CA-ED3289C7D2FD}") \
    ROW(IID_IKaAudioWriterReport,         L"{4FF0516D-4FD5-41B9-B499-06AD3B4CB4F3}") \
    ROW(IID_IKaAudioWriterMarkers,        L"{047AF795-2266-4CFB-BA7A-52FB0EF6DBA4}") \
    ROW(IID_IKaAudioWriterWriteBehind,    L"{C02D49E0-E3C1-4388-A9DF-5E89E06E0436}") \
    ROW(WRITERFORMAT_WAV,                 L"{FAD40D11-DD16-4DBA-8B86-2E7910EB78F8}") \
    ROW(WRITERFORMAT_MP3,                 L"{B2A21E65-AB7C-4A27-9A61-522C83121C19}") \
    ROW(WRITERFORMAT_RAW,                 L"{BCA934C5-8BF8-4240-B412-DD3B2C787E94}") \
    ROW(WRITERFORMAT_WMA,                 L"{1ED75155-991B-416A-B1DE-DAD4A62FF139}") \
    ROW(WRITERFORMAT_RAW2,                L"{05B60ED3-8177-47BC-95C8-40CE835775A9}") \
    ROW(WRITERFORMAT_RF64,                L"{DC289012-A00C-47A8-BABF-9C4E4896038E}")
// clang-format on
