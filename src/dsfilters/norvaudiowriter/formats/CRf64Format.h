// CRf64Format: a WAV file that turns into RF64 when it grows past 4 GiB.
#pragma once

#include "dsfilters/norvaudiowriter/formats/CWavFormat.h"

// WRITERFORMAT_RF64. The file starts as a WAV file with a 36-byte "JUNK"
// chunk right after "WAVE", so without header chunks its data starts at
// 64 + F (F even).
// Whenever the sizes are written (a refresh, Rest, Finish) and the RIFF size
// passes 0xFFFFFFFF, the header becomes that of an RF64 file (EBU Tech 3306):
// the id "RF64", 0xFFFFFFFF in the RIFF and data size fields, and the room
// of the "JUNK" chunk holds a "ds64" chunk of the same length with the
// 64-bit RIFF size, data size and sample count (sample frames, by the
// format's block size) and an empty table. Below 4 GiB the file stays a WAV
// file that any reader takes, the "JUNK" chunk being skipped.
class CRf64Format : public CWavFormat {
public:
    explicit CRf64Format(CBaseMilliClock *pClock = nullptr) : CWavFormat(pClock) {}

    static const ULONG kRoom = 36; // "JUNK"/"ds64", size 28, 28 bytes

protected:
    ULONG RoomAfterWave() const override { return kRoom; }
    void FillHeader(BYTE *pHeader, ULONGLONG cbData, ULONGLONG cbAfter) override;
    // The ds64 chunk's sizes hold 64 bits: nothing is too long to follow.
    ULONGLONG RoomAfterData() const override { return ~0ull; }
};
