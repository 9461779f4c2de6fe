// The header that widl makes of idl/NorvAudioWriter.idl, checked against the
// identifier and constant text of the interface documentation written out
// here, and each interface's method count against the same numbers the
// public header is held to: what the IDL says is what C++ hosts get.
#include <gtest/gtest.h>

#include <windows.h>

#include <initguid.h>

#include "NorvAudioWriterIdl.h"

#include "CGuidTextRow.h"
#include "CVtableSlots.h"
#include "NorvPublicGuidText.h"

#include <cstdint>

namespace {

// The library's own identifier, then the same texts the public header is
// held to.
#define NORV_GUID_ROW(constant, text) {#constant, text, &constant},
// NORV_PUBLIC_GUID_TEXT applies the row macro to each identifier in its list, so a row carries the
// constant's name as text, the documented GUID text and the address of the constant itself. A new
// entry in that list is checked here without an edit. initguid.h has to come before the widl
// header, because it turns the GUID declarations there into definitions whose addresses this table
// can take.
const CGuidTextRow kGuids[] = {{"LIBID_NorvAudioWriterLib",
                                L"{3C13284D-DD7B-47D7-9D1A-D6422ECE8514}",
                                &LIBID_NorvAudioWriterLib},
                               NORV_PUBLIC_GUID_TEXT(NORV_GUID_ROW)};
#undef NORV_GUID_ROW

// EXPECT rather than ASSERT lets the loop go on, so one run names each identifier that differs.
TEST(IdlHeader, EveryIdentifierMatchesItsText) {
    for (const CGuidTextRow &row : kGuids) {
        EXPECT_TRUE(row.Matches()) << row.name;
    }
}

TEST(IdlHeader, EveryConstantMatchesItsValue) {
    // Both numbers are widened to int64_t, so flags, event codes and HRESULTs fit one table. A
    // failure code has to be cast to HRESULT on both sides: 0x8007051A then widens to -2147023590
    // twice, while an uncast unsigned literal would widen to 2147943706 and never match.
    struct Row {
        const char *name;
        int64_t value;
        int64_t expected;
    };
    // KAWRITER_META_ALL is the union of the six META bits, 0x1 through 0x20, which gives 0x3F; a
    // new META bit has to change it too. The META and WROTE sets number their bits separately:
    // 0x20 is BEXT in the first but RF64 in the second, where BEXT is 0x40. The two S_ codes have
    // the top bit clear, so SUCCEEDED holds for them, unlike the four E_ codes.
    const Row rows[] = {
        {"KAWRITER_META_ID3V2", KAWRITER_META_ID3V2, 0x1},
        {"KAWRITER_META_NO_ID3V1", KAWRITER_META_NO_ID3V1, 0x2},
        {"KAWRITER_META_RIFF_INFO", KAWRITER_META_RIFF_INFO, 0x4},
        {"KAWRITER_META_XING", KAWRITER_META_XING, 0x8},
        {"KAWRITER_META_ID3_CHUNK", KAWRITER_META_ID3_CHUNK, 0x10},
        {"KAWRITER_META_BEXT", KAWRITER_META_BEXT, 0x20},
        {"KAWRITER_META_ALL", KAWRITER_META_ALL, 0x3F},
        {"KAWRITER_WROTE_ID3V2", KAWRITER_WROTE_ID3V2, 0x1},
        {"KAWRITER_WROTE_ID3V1", KAWRITER_WROTE_ID3V1, 0x2},
        {"KAWRITER_WROTE_RIFF_INFO", KAWRITER_WROTE_RIFF_INFO, 0x4},
        {"KAWRITER_WROTE_XING", KAWRITER_WROTE_XING, 0x8},
        {"KAWRITER_WROTE_ID3_CHUNK", KAWRITER_WROTE_ID3_CHUNK, 0x10},
        {"KAWRITER_WROTE_RF64", KAWRITER_WROTE_RF64, 0x20},
        {"KAWRITER_WROTE_BEXT", KAWRITER_WROTE_BEXT, 0x40},
        {"KAWRITER_WROTE_CUE", KAWRITER_WROTE_CUE, 0x80},
        {"KAWRITER_S_ID3V2_KEPT", static_cast<HRESULT>(KAWRITER_S_ID3V2_KEPT), 0x00040201},
        {"KAWRITER_S_COMMENTS_KEPT", static_cast<HRESULT>(KAWRITER_S_COMMENTS_KEPT), 0x00040202},
        {"KAWRITER_FLAC_LEVEL_BASE", KAWRITER_FLAC_LEVEL_BASE, 0x100},
        {"KAWRITER_E_LATER_VERSION", static_cast<HRESULT>(KAWRITER_E_LATER_VERSION),
         static_cast<HRESULT>(0x8007051A)},
        {"KAWRITER_E_BAD_STATE", static_cast<HRESULT>(KAWRITER_E_BAD_STATE),
         static_cast<HRESULT>(0x8007000D)},
        {"KAWRITER_E_STATE_TRUNCATED", static_cast<HRESULT>(KAWRITER_E_STATE_TRUNCATED),
         static_cast<HRESULT>(0x80070026)},
        {"KAWRITER_E_COMMENTS_FULL", static_cast<HRESULT>(KAWRITER_E_COMMENTS_FULL),
         static_cast<HRESULT>(0x80070718)},
        {"EC_KAWRITER_FILE_FINISHED", EC_KAWRITER_FILE_FINISHED, 0x8101},
        {"EC_KAWRITER_FILE_OPEN_FAILED", EC_KAWRITER_FILE_OPEN_FAILED, 0x8102},
        {"EC_KAWRITER_NOT_WRITING", EC_KAWRITER_NOT_WRITING, 0x8103},
        {"EC_KAWRITER_DISK_LOW", EC_KAWRITER_DISK_LOW, 0x8104},
    };
    for (const Row &row : rows) {
        EXPECT_EQ(row.expected, row.value) << row.name;
    }
}

TEST(IdlHeader, EveryInterfaceHasItsMethodsInOrder) {
    // The expected count is written as IUnknown's three methods plus the interface's own.
    struct Row {
        const char *name;
        int count;
        int expected;
    };
    // IDSFCommonAudioSettings, for example, has 3 + 19 = 22 entries, which puts its own methods in
    // slots 3 to 21. The count shows an added or dropped method but not a swapped pair, which is
    // why slots are checked further down.
    const Row rows[] = {
        {"IKaAudioWriter", CVtableSlots::MethodCount<IKaAudioWriter>(), 3 + 5},
        {"IKaMp3Tags", CVtableSlots::MethodCount<IKaMp3Tags>(), 3 + 4},
        {"IDSFCommonAudioComments", CVtableSlots::MethodCount<IDSFCommonAudioComments>(), 3 + 7},
        {"IDSFCommonAudioSettings", CVtableSlots::MethodCount<IDSFCommonAudioSettings>(), 3 + 19},
        {"IKaAudioWriterMetadata", CVtableSlots::MethodCount<IKaAudioWriterMetadata>(), 3 + 6},
        {"IKaAudioWriterFileSwitch", CVtableSlots::MethodCount<IKaAudioWriterFileSwitch>(), 3 + 1},
        {"IKaAudioWriterReport", CVtableSlots::MethodCount<IKaAudioWriterReport>(), 3 + 2},
        {"IKaAudioWriterMarkers", CVtableSlots::MethodCount<IKaAudioWriterMarkers>(), 3 + 5},
        {"IKaAudioWriterWriteBehind", CVtableSlots::MethodCount<IKaAudioWriterWriteBehind>(),
         3 + 3},
        {"IDSFCommonMultiStartContriol", CVtableSlots::MethodCount<IDSFCommonMultiStartContriol>(),
         3 + 2},
    };
    for (const Row &row : rows) {
        EXPECT_EQ(row.expected, row.count) << row.name;
    }
    // The first and the last method of each interface at their places.
    EXPECT_EQ(3, CVtableSlots::Of(&IKaAudioWriter::SetOutputFormat));
    // Slots count from 0 and IUnknown takes 0 to 2, so the last of n own methods sits at 3 + n -
    // 1; here that is 3 + 5 - 1 = 7.
    EXPECT_EQ(7, CVtableSlots::Of(&IKaAudioWriter::Finalize));
    EXPECT_EQ(3, CVtableSlots::Of(&IKaMp3Tags::SetTag125));
    EXPECT_EQ(6, CVtableSlots::Of(&IKaMp3Tags::GetTag128));
    EXPECT_EQ(3, CVtableSlots::Of(&IDSFCommonAudioComments::SetComment));
    EXPECT_EQ(9, CVtableSlots::Of(&IDSFCommonAudioComments::GetCommentAt));
    EXPECT_EQ(3, CVtableSlots::Of(&IDSFCommonAudioSettings::GetAllSettings));
    // A point inside the longest table: SetValue4 is the eleventh own method, so 3 + 10 = 13. It
    // catches a shift in the first half that a later one cancels before the last slot.
    EXPECT_EQ(13, CVtableSlots::Of(&IDSFCommonAudioSettings::SetValue4));
    EXPECT_EQ(21, CVtableSlots::Of(&IDSFCommonAudioSettings::SetValue10));
    EXPECT_EQ(3, CVtableSlots::Of(&IKaAudioWriterMetadata::SetCommentW));
    EXPECT_EQ(8, CVtableSlots::Of(&IKaAudioWriterMetadata::GetCommentLanguage));
    // The interface has one method of its own, so this slot is both its first and its last.
    EXPECT_EQ(3, CVtableSlots::Of(&IKaAudioWriterFileSwitch::SwitchToFile));
    EXPECT_EQ(3, CVtableSlots::Of(&IKaAudioWriterReport::GetWrittenParts));
    EXPECT_EQ(4, CVtableSlots::Of(&IKaAudioWriterReport::GetInfoFields));
    EXPECT_EQ(3, CVtableSlots::Of(&IKaAudioWriterMarkers::AddMarker));
    EXPECT_EQ(7, CVtableSlots::Of(&IKaAudioWriterMarkers::SetTimeReference));
    EXPECT_EQ(3, CVtableSlots::Of(&IKaAudioWriterWriteBehind::SetWriteBehind));
    EXPECT_EQ(5, CVtableSlots::Of(&IKaAudioWriterWriteBehind::GetWriteBehindStats));
    // The table has five entries and this method takes slot 4, which leaves slot 3 for the one
    // other method of its own.
    EXPECT_EQ(4, CVtableSlots::Of(&IDSFCommonMultiStartContriol::MultiStartOp2));
}

} // namespace
