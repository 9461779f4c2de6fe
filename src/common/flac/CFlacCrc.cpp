// CFlacCrc: table-driven CRC-8 and CRC-16.
#include "common/flac/CFlacCrc.h"

namespace {

// Computes both checksums from lookup tables, the CRC-8 one byte at a time and the CRC-16 eight
// bytes at a time. The tables are built on the first call through T() and only read afterwards, so
// the two functions share no running state and each call covers one whole buffer.
struct Tables {
    uint8_t crc8[256];
    uint16_t crc16[8][256];
    Tables() {
        for (unsigned i = 0; i < 256; i++) {
            unsigned c = i;
            for (int b = 0; b < 8; b++)
                c = (c & 0x80) ? ((c << 1) ^ 0x07) : (c << 1);
            crc8[i] = static_cast<uint8_t>(c);
            unsigned d = i << 8;
            for (int b = 0; b < 8; b++)
                d = (d & 0x8000) ? ((d << 1) ^ 0x8005) : (d << 1);
            crc16[0][i] = static_cast<uint16_t>(d);
        }
        // Slices: crc16[k][i] is the CRC of byte i followed by k zero bytes.
        for (int k = 1; k < 8; k++)
            for (unsigned i = 0; i < 256; i++) {
                const uint16_t prev = crc16[k - 1][i];
                // A zero byte pushes the old high byte out of the register, and table 0 folds it
                // back in.
                crc16[k][i] = static_cast<uint16_t>((prev << 8) ^ crc16[0][prev >> 8]);
            }
    }
};

const Tables &T() {
    static const Tables tables;
    return tables;
}

} // namespace

uint8_t CFlacCrc::Crc8(const uint8_t *pData, size_t cb) {
    const Tables &t = T();
    uint8_t crc = 0;
    for (size_t i = 0; i < cb; i++)
        crc = t.crc8[crc ^ pData[i]];
    return crc;
}

uint16_t CFlacCrc::Crc16(const uint8_t *pData, size_t cb) {
    const Tables &t = T();
    unsigned crc = 0;
    // Eight bytes a step: the register's two bytes fold into the first two.
    while (cb >= 8) {
        // b0 still has seven bytes behind it in the group, hence slice 7; the last byte has none
        // and uses slice 0.
        const unsigned b0 = pData[0] ^ (crc >> 8), b1 = pData[1] ^ (crc & 0xFF);
        crc = t.crc16[7][b0] ^ t.crc16[6][b1] ^ t.crc16[5][pData[2]] ^ t.crc16[4][pData[3]] ^
              t.crc16[3][pData[4]] ^ t.crc16[2][pData[5]] ^ t.crc16[1][pData[6]] ^
              t.crc16[0][pData[7]];
        pData += 8;
        cb -= 8;
    }
    // The 0 to 7 bytes left over go singly.
    while (cb-- > 0)
        crc = ((crc << 8) ^ t.crc16[0][((crc >> 8) ^ *pData++) & 0xFF]) & 0xFFFF;
    return static_cast<uint16_t>(crc);
}
