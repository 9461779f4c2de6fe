// CFlacEncoder: a FLAC stream encoder of our own: interleaved integer PCM in,
// frames out, with the sample count and MD5 that STREAMINFO needs.
#pragma once

#include "common/flac/CFlacFrameEncoder.h"
#include "common/flac/CFlacMd5.h"

#include <cstddef>
#include <cstdint>
#include <vector>

// Samples are taken into one block; a full block (or, at a stop, a partial
// one) is encoded into the frame buffer, and the caller commits the frame once
// it has been stored. Until then nothing is counted, so a frame that could not
// be stored leaves the encoder as it was and the samples can be taken back
// (Rollback). All memory is taken by Open.
class CFlacEncoder {
public:
    struct Config {
        uint32_t sampleRate = 0;    // 1..655350
        unsigned channels = 0;      // 1..8
        unsigned containerBits = 0; // 8, 16, 24 or 32: bytes per sample in the input
        unsigned validBits = 0;     // 4..containerBits, the high bits of the container
        int level = 5;              // 0..8
        unsigned blockSize = 0;     // 16..65535, 0 for the level's
    };

    enum Result { Ok, Invalid, OutOfMemory };
    Result Open(const Config &config);

    unsigned BlockSize() const { return m_blockSize; }
    unsigned BitsPerSample() const { return m_config.validBits; }
    unsigned Channels() const { return m_config.channels; }
    uint32_t SampleRate() const { return m_config.sampleRate; }
    unsigned FrameBytes() const { return m_cbSampleFrame; } // one sample of every channel
    size_t MaxFrameBytes() const { return m_frame.MaxFrameBytes(); }

    // Takes whole sample frames (8-bit unsigned, others signed little-endian)
    // until the block is full; answers how many it took.
    unsigned Take(const uint8_t *pPcm, unsigned frames);
    unsigned Buffered() const { return m_buffered; }
    bool BlockFull() const { return m_buffered == m_blockSize; }
    // Forgets the samples taken after the first count ones.
    void Rollback(unsigned count) {
        if (count < m_buffered)
            m_buffered = count;
    }

    // Encodes the samples taken (at least one) into the frame buffer.
    size_t Encode(const uint8_t **ppFrame);
    // The frame from Encode is stored: its samples count and join the MD5.
    void Commit();

    uint64_t SamplesCommitted() const { return m_committed; }
    void Md5(uint8_t out[16]) const { m_md5.Digest(out); }

private:
    Config m_config;
    unsigned m_blockSize = 0;
    unsigned m_cbSampleFrame = 0;
    unsigned m_buffered = 0;
    uint64_t m_committed = 0;
    std::vector<std::vector<int32_t>> m_block;
    std::vector<const int32_t *> m_channelPtrs;
    std::vector<uint8_t> m_frameBuf;
    std::vector<uint8_t> m_md5Bytes;
    CFlacFrameEncoder m_frame;
    CFlacMd5 m_md5;
};
