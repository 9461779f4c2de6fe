// CRiffBytes: little-endian fields and four-character ids of RIFF layouts.
#pragma once

#include <windows.h>

// Helpers shared by the RIFF-based formats and the repair of their files.
class CRiffBytes {
public:
    static BYTE *PutId(BYTE *p, const char (&id)[5]);
    static BYTE *Put32(BYTE *p, DWORD value);
    static BYTE *Put64(BYTE *p, ULONGLONG value);
    static WORD Get16(const BYTE *p);
    static DWORD Get32(const BYTE *p);
    static ULONGLONG Get64(const BYTE *p);
    static bool IsId(const BYTE *p, const char (&id)[5]);
    // A size that a 32-bit field cannot say is written as its largest value,
    // not as a wrapped, misleadingly small one.
    static DWORD Clamp32(ULONGLONG value);
};
