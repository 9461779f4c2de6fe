// CFlacCrc: the two checksums of a FLAC frame, CRC-8 of the header and
// CRC-16 of the whole frame.
#pragma once

#include <cstddef>
#include <cstdint>

// CRC-8 with polynomial x^8 + x^2 + x + 1 and CRC-16 with x^16 + x^15 + x^2 + 1,
// both MSB first from a zero start, by tables made once.
class CFlacCrc {
public:
    static uint8_t Crc8(const uint8_t *pData, size_t cb);
    static uint16_t Crc16(const uint8_t *pData, size_t cb);
};
