// CRiffBytes: byte-order helpers.
#include "dsfilters/norvaudiowriter/formats/CRiffBytes.h"

#include <cstring>

// Writes and reads RIFF fields byte by byte, so the result depends on neither the host's byte
// order nor alignment. Each Put function returns the position after its field, which lets callers
// chain fields; no buffer length is checked.
BYTE *CRiffBytes::PutId(BYTE *p, const char (&id)[5]) {
    std::memcpy(p, id, 4);
    return p + 4;
}

BYTE *CRiffBytes::Put32(BYTE *p, DWORD value) {
    p[0] = static_cast<BYTE>(value);
    p[1] = static_cast<BYTE>(value >> 8);
    p[2] = static_cast<BYTE>(value >> 16);
    p[3] = static_cast<BYTE>(value >> 24);
    return p + 4;
}

// Low half first: 0x100000002 is stored as 2, then 1.
BYTE *CRiffBytes::Put64(BYTE *p, ULONGLONG value) {
    p = Put32(p, static_cast<DWORD>(value));
    return Put32(p, static_cast<DWORD>(value >> 32));
}

WORD CRiffBytes::Get16(const BYTE *p) {
    return static_cast<WORD>(p[0] | (p[1] << 8));
}

// Widened before shifting, so a top byte of 0x80 or more does not reach a sign bit.
DWORD CRiffBytes::Get32(const BYTE *p) {
    return static_cast<DWORD>(p[0]) | (static_cast<DWORD>(p[1]) << 8) |
           (static_cast<DWORD>(p[2]) << 16) | (static_cast<DWORD>(p[3]) << 24);
}

ULONGLONG CRiffBytes::Get64(const BYTE *p) {
    return Get32(p) | (static_cast<ULONGLONG>(Get32(p + 4)) << 32);
}

bool CRiffBytes::IsId(const BYTE *p, const char (&id)[5]) {
    return std::memcmp(p, id, 4) == 0;
}

DWORD CRiffBytes::Clamp32(ULONGLONG value) {
    return value > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<DWORD>(value);
}
