// CTestBytes: expected file contents written out by hand, piece by piece.
#pragma once

#include <windows.h>

#include <initializer_list>
#include <vector>

class CTestBytes {
public:
    typedef std::vector<BYTE> Bytes;

    // The four characters of a chunk or frame id.
    static Bytes Id(const char *id);
    // The characters of a string, without its terminating zero.
    static Bytes Text(const char *psz);
    // Little-endian fields.
    static Bytes Le16(unsigned v);
    static Bytes Le32(unsigned long long v);
    static Bytes Le64(unsigned long long v);
    // The parts one after the other.
    static Bytes Cat(std::initializer_list<Bytes> parts);
};
