// CTestBytes: byte strings for expected layouts.
#include "CTestBytes.h"

#include <cstring>

// Builds expected file contents as byte vectors, which Cat joins in order. Integers are written
// low byte first, so Le16(0x1234) gives 34 12. An id must have at least four characters, as four
// are read regardless.
CTestBytes::Bytes CTestBytes::Id(const char *id) {
    return Bytes(id, id + 4);
}

CTestBytes::Bytes CTestBytes::Text(const char *psz) {
    return Bytes(psz, psz + std::strlen(psz));
}

CTestBytes::Bytes CTestBytes::Le16(unsigned v) {
    return {static_cast<BYTE>(v), static_cast<BYTE>(v >> 8)};
}

// Bits above the low 32 are dropped.
CTestBytes::Bytes CTestBytes::Le32(unsigned long long v) {
    return {static_cast<BYTE>(v), static_cast<BYTE>(v >> 8), static_cast<BYTE>(v >> 16),
            static_cast<BYTE>(v >> 24)};
}

CTestBytes::Bytes CTestBytes::Le64(unsigned long long v) {
    return Cat({Le32(v & 0xFFFFFFFFull), Le32(v >> 32)});
}

CTestBytes::Bytes CTestBytes::Cat(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes &p : parts)
        all.insert(all.end(), p.begin(), p.end());
    return all;
}
