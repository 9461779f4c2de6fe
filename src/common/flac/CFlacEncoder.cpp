// CFlacEncoder: sample intake, frames and the running MD5.
#include "common/flac/CFlacEncoder.h"

#include <new>

// Gathers interleaved PCM into one block per channel, has the frame encoder turn the block into a
// frame, and hashes the samples once that frame is committed. The order is Open, then Take until
// the block is full, then Encode and Commit. Encode changes neither m_buffered nor m_committed, so
// it can be repeated or followed by a rollback. m_channelPtrs points into m_block, whose vectors
// must keep their size after Open.
CFlacEncoder::Result CFlacEncoder::Open(const Config &config) {
    const unsigned cb = config.containerBits;
    if (config.sampleRate < 1 || config.sampleRate > 655350 || config.channels < 1 ||
        config.channels > 8 || (cb != 8 && cb != 16 && cb != 24 && cb != 32) ||
        config.validBits < 4 || config.validBits > cb ||
        (config.blockSize != 0 && (config.blockSize < 16 || config.blockSize > 65535)))
        return Invalid;
    m_config = config;
    const CFlacLevel &level = CFlacLevel::Get(config.level);
    m_blockSize = config.blockSize != 0 ? config.blockSize : level.blockSize;
    m_cbSampleFrame = config.channels * (cb / 8);
    m_buffered = 0;
    m_committed = 0;
    m_md5.Reset();
    try {
        m_block.assign(config.channels, std::vector<int32_t>(m_blockSize, 0));
        m_channelPtrs.resize(config.channels);
        for (unsigned c = 0; c < config.channels; c++)
            m_channelPtrs[c] = m_block[c].data();
        // Four bytes a sample is the most Commit writes, reached with more than 24 valid bits.
        m_md5Bytes.assign(static_cast<size_t>(m_blockSize) * config.channels * 4, 0);
        if (!m_frame.Open(config.channels, config.validBits, config.sampleRate, level, m_blockSize))
            return OutOfMemory;
        m_frameBuf.assign(m_frame.MaxFrameBytes(), 0);
    } catch (const std::bad_alloc &) {
        return OutOfMemory;
    }
    return Ok;
}

unsigned CFlacEncoder::Take(const uint8_t *pPcm, unsigned frames) {
    const unsigned room = m_blockSize - m_buffered;
    if (frames > room)
        frames = room;
    const unsigned channels = m_config.channels;
    // The valid bits sit at the top of the container: 20 bits in a 24-bit container move down by
    // 4.
    const unsigned shift = m_config.containerBits - m_config.validBits;
    const uint8_t *p = pPcm;
    for (unsigned i = 0; i < frames; i++) {
        const unsigned at = m_buffered + i;
        for (unsigned c = 0; c < channels; c++) {
            int32_t v;
            switch (m_config.containerBits) {
            case 8:
                // Unsigned 8-bit input has its midpoint at 128, so 0 becomes -128 and 255 becomes
                // 127.
                v = static_cast<int32_t>(p[0]) - 128;
                p += 1;
                break;
            case 16:
                v = static_cast<int16_t>(p[0] | (p[1] << 8));
                p += 2;
                break;
            case 24:
                // Moving the three bytes to the top of the word lets the arithmetic shift back
                // extend the sign: FF FF FF becomes 0xFFFFFF00, then -1.
                v = static_cast<int32_t>(static_cast<uint32_t>(p[0] | (p[1] << 8) | (p[2] << 16))
                                         << 8) >>
                    8;
                p += 3;
                break;
            default:
                v = static_cast<int32_t>(p[0] | (p[1] << 8) | (p[2] << 16) |
                                         (static_cast<uint32_t>(p[3]) << 24));
                p += 4;
                break;
            }
            m_block[c][at] = v >> shift;
        }
    }
    m_buffered += frames;
    return frames;
}

size_t CFlacEncoder::Encode(const uint8_t **ppFrame) {
    *ppFrame = m_frameBuf.data();
    if (m_buffered == 0)
        return 0;
    return m_frame.Encode(m_channelPtrs.data(), m_buffered, m_committed, m_frameBuf.data());
}

void CFlacEncoder::Commit() {
    // The MD5 covers the samples as signed little-endian integers of
    // ceil(bits / 8) bytes, interleaved.
    const unsigned bytes = (m_config.validBits + 7) / 8;
    const unsigned channels = m_config.channels;
    uint8_t *p = m_md5Bytes.data();
    for (unsigned i = 0; i < m_buffered; i++)
        for (unsigned c = 0; c < channels; c++) {
            // As unsigned, a negative value keeps its two's complement bytes: -2 in 12 bits is
            // hashed as FE FF.
            const uint32_t v = static_cast<uint32_t>(m_block[c][i]);
            for (unsigned b = 0; b < bytes; b++)
                *p++ = static_cast<uint8_t>(v >> (8 * b));
        }
    m_md5.Update(m_md5Bytes.data(), static_cast<size_t>(p - m_md5Bytes.data()));
    // This total is the next frame's first sample number, so it grows before m_buffered is
    // cleared.
    m_committed += m_buffered;
    m_buffered = 0;
}
