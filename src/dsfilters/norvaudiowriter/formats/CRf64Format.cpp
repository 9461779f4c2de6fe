// CRf64Format: the JUNK room and its ds64 form.
#include "dsfilters/norvaudiowriter/formats/CRf64Format.h"

#include "NorvAudioWriter.h"
#include "dsfilters/norvaudiowriter/formats/CRiffBytes.h"

#include <cstring>

namespace {
// Fills the header as plain WAV first, then patches it for the size reached: the reserved room
// after "WAVE" becomes either a zeroed JUNK chunk or a ds64 chunk of equal length, so the audio
// data never moves.
const ULONG kRoomBody = 28; // ds64: three 64-bit sizes and a 32-bit table length
const ULONGLONG kMax32 = 0xFFFFFFFFull;
} // namespace

void CRf64Format::FillHeader(BYTE *pHeader, ULONGLONG cbData, ULONGLONG cbAfter) {
    CWavFormat::FillHeader(pHeader, cbData, cbAfter);
    const ULONGLONG cbRiff = HeaderBytes() + cbData + cbAfter - 8;
    BYTE *pRoom = pHeader + 12;
    // The RIFF size leaves out the first 8 bytes of the file. Exactly 0xFFFFFFFF still counts as
    // WAV; one byte more switches to RF64.
    if (cbRiff <= kMax32) {
        NoteRemoved(KAWRITER_WROTE_RF64);
        BYTE *p = CRiffBytes::PutId(pRoom, "JUNK");
        p = CRiffBytes::Put32(p, kRoomBody);
        std::memset(p, 0, kRoomBody);
        return;
    }
    NoteWritten(KAWRITER_WROTE_RF64);
    CRiffBytes::PutId(pHeader, "RF64");
    CRiffBytes::Put32(pHeader + 4, 0xFFFFFFFFu);
    BYTE *p = CRiffBytes::PutId(pRoom, "ds64");
    p = CRiffBytes::Put32(p, kRoomBody);
    p = CRiffBytes::Put64(p, cbRiff);
    p = CRiffBytes::Put64(p, cbData);
    // A block size of zero gives a count of 0 instead of a division by zero.
    p = CRiffBytes::Put64(p, BlockAlign() != 0 ? cbData / BlockAlign() : 0);
    CRiffBytes::Put32(p, 0); // no table entries
    CRiffBytes::Put32(pHeader + DataSizeOffset(), 0xFFFFFFFFu);
}
