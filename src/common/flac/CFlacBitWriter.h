// CFlacBitWriter: big-endian bit packing into a buffer sized in advance.
#pragma once

#include <cstddef>
#include <cstdint>

// Writes MSB-first bit fields into a caller's buffer. The buffer is sized
// once for the largest frame the stream can produce, so the writer checks no
// bounds per field: the frame encoder's bound is the contract.
class CFlacBitWriter {
public:
    void Attach(uint8_t *pBuffer) {
        m_pStart = m_pOut = pBuffer;
        m_acc = 0;
        m_nBits = 0;
    }

    // bits <= 32; value's bits above them are ignored.
    void Put(uint32_t value, unsigned bits) {
        if (bits == 0)
            return;
        m_acc = (m_acc << bits) | (bits == 32 ? value : (value & ((1u << bits) - 1)));
        m_nBits += bits;
        if (m_nBits >= 32) {
            m_nBits -= 32;
            const uint32_t w = static_cast<uint32_t>(m_acc >> m_nBits);
            m_pOut[0] = static_cast<uint8_t>(w >> 24);
            m_pOut[1] = static_cast<uint8_t>(w >> 16);
            m_pOut[2] = static_cast<uint8_t>(w >> 8);
            m_pOut[3] = static_cast<uint8_t>(w);
            m_pOut += 4;
        }
    }
    // A two's complement field of up to 33 bits (a side channel of 32-bit audio).
    void PutSigned(int64_t value, unsigned bits) {
        if (bits > 32) {
            Put(static_cast<uint32_t>(static_cast<uint64_t>(value) >> 32), bits - 32);
            Put(static_cast<uint32_t>(value), 32);
        } else {
            Put(static_cast<uint32_t>(value), bits);
        }
    }
    // zeros 0 bits, then a 1.
    void PutUnary(uint32_t zeros) {
        while (zeros >= 32) {
            Put(0, 32);
            zeros -= 32;
        }
        Put(1, zeros + 1);
    }
    // A Rice code with parameter k (k <= 30) of a folded residual.
    void PutRice(uint32_t folded, unsigned k) {
        const uint32_t q = folded >> k;
        if (q + 1 + k <= 32) {
            Put((1u << k) | (k == 0 ? 0 : (folded & ((1u << k) - 1))), q + 1 + k);
        } else {
            PutUnary(q);
            Put(folded, k);
        }
    }
    // Pads to a byte edge with zero bits and moves every pending byte out.
    void AlignAndFlush() {
        const unsigned pad = (8 - (m_nBits & 7)) & 7;
        m_acc <<= pad;
        m_nBits += pad;
        while (m_nBits >= 8) {
            m_nBits -= 8;
            *m_pOut++ = static_cast<uint8_t>(m_acc >> m_nBits);
        }
    }
    // Whole bytes written (after AlignAndFlush, all of them).
    size_t Bytes() const { return static_cast<size_t>(m_pOut - m_pStart); }
    uint64_t BitCount() const { return static_cast<uint64_t>(Bytes()) * 8 + m_nBits; }

private:
    uint8_t *m_pStart = nullptr;
    uint8_t *m_pOut = nullptr;
    uint64_t m_acc = 0;
    unsigned m_nBits = 0;
};
