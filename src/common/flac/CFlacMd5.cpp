// CFlacMd5: the MD5 rounds.
#include "common/flac/CFlacMd5.h"

#include <cmath>
#include <cstring>

namespace {

// Computes MD5 incrementally. Update passes whole 64-byte blocks to Block, which mixes them into
// m_h, and keeps the remainder in m_pending for the next call. Digest pads a copy of the object
// and reads the copy's state, so hashing can go on afterwards. Between calls m_cbPending stays
// below 64, and m_cbTotal counts the bytes given since Reset.
const unsigned kShift[64] = {7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22,
                             5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20,
                             4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23,
                             6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21};

struct Constants {
    uint32_t k[64];
    Constants() {
        // The integer part of |sin(i + 1)| * 2^32; double holds it exactly enough.
        for (int i = 0; i < 64; i++)
            k[i] = static_cast<uint32_t>(std::floor(std::fabs(std::sin(i + 1.0)) * 4294967296.0));
    }
};

const uint32_t *K() {
    // The function-local static builds the table on the first call and only once, even when
    // threads race to it.
    static const Constants c;
    return c.k;
}

inline uint32_t Rotl(uint32_t x, unsigned n) {
    // n must be 1 to 31, because a shift by 32 is undefined; the values in kShift run from 4 to
    // 23.
    return (x << n) | (x >> (32 - n));
}

} // namespace

void CFlacMd5::Reset() {
    m_h[0] = 0x67452301;
    m_h[1] = 0xefcdab89;
    m_h[2] = 0x98badcfe;
    m_h[3] = 0x10325476;
    m_cbTotal = 0;
    m_cbPending = 0;
}

void CFlacMd5::Block(const uint8_t *p) {
    const uint32_t *k = K();
    uint32_t m[16];
    // Building the words byte by byte reads them as little-endian on any host. The cast keeps the
    // top byte out of the sign bit of int.
    for (int i = 0; i < 16; i++)
        m[i] = p[i * 4] | (p[i * 4 + 1] << 8) | (p[i * 4 + 2] << 16) |
               (static_cast<uint32_t>(p[i * 4 + 3]) << 24);
    uint32_t a = m_h[0], b = m_h[1], c = m_h[2], d = m_h[3];
    for (unsigned i = 0; i < 64; i++) {
        uint32_t f;
        unsigned g;
        if (i < 16) {
            f = (b & c) | (~b & d);
            g = i;
        } else if (i < 32) {
            f = (d & b) | (~d & c);
            // The mask is a modulo 16, and each group of sixteen steps visits every word once: i =
            // 16 gives 81 & 15 = 1, i = 17 gives 6.
            g = (5 * i + 1) & 15;
        } else if (i < 48) {
            f = b ^ c ^ d;
            g = (3 * i + 5) & 15;
        } else {
            f = c ^ (b | ~d);
            g = (7 * i) & 15;
        }
        const uint32_t t = d;
        d = c;
        c = b;
        b = b + Rotl(a + f + k[i] + m[g], kShift[i]);
        a = t;
    }
    m_h[0] += a;
    m_h[1] += b;
    m_h[2] += c;
    m_h[3] += d;
}

void CFlacMd5::Update(const uint8_t *pData, size_t cb) {
    m_cbTotal += cb;
    if (m_cbPending > 0) {
        // With 60 bytes pending and cb = 10, take is 4: that completes the block, and the other 6
        // bytes continue below.
        const size_t take = cb < 64 - m_cbPending ? cb : 64 - m_cbPending;
        std::memcpy(m_pending + m_cbPending, pData, take);
        m_cbPending += take;
        pData += take;
        cb -= take;
        if (m_cbPending < 64)
            return;
        Block(m_pending);
        m_cbPending = 0;
    }
    while (cb >= 64) {
        Block(pData);
        pData += 64;
        cb -= 64;
    }
    std::memcpy(m_pending, pData, cb);
    m_cbPending = cb;
}

void CFlacMd5::Digest(uint8_t out[16]) const {
    CFlacMd5 copy = *this;
    const uint64_t bits = m_cbTotal * 8;
    uint8_t tail[72] = {0x80};
    // The padding stops 8 bytes short of a block end to leave room for the length: 10 pending
    // bytes need 46, while 60 need 60 and run into a second block. The longest case, 64 + 8, is
    // the size of tail.
    const size_t padLen = (m_cbPending < 56 ? 56 : 120) - m_cbPending;
    for (int i = 0; i < 8; i++)
        tail[padLen + i] = static_cast<uint8_t>(bits >> (8 * i));
    copy.Update(tail, padLen + 8);
    for (int i = 0; i < 4; i++)
        for (int j = 0; j < 4; j++)
            out[i * 4 + j] = static_cast<uint8_t>(copy.m_h[i] >> (8 * j));
}
