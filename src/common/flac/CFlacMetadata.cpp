// CFlacMetadata: metadata block layouts.
#include "common/flac/CFlacMetadata.h"

namespace {
// Lays out metadata as bytes. Headers, stream info and seek points go big-endian into fixed-size
// buffers that the caller provides, while the comment body is appended to a vector with
// little-endian lengths. PutBe and PutLe32 do the byte ordering for the other routines.
void PutLe32(std::vector<uint8_t> *p, uint32_t v) {
    for (int i = 0; i < 4; i++)
        p->push_back(static_cast<uint8_t>(v >> (8 * i)));
}
void PutBe(uint8_t *p, uint64_t v, unsigned bytes) {
    // The highest of the requested bytes goes first, and bits above them are dropped: 0x1234 in 3
    // bytes becomes 00 12 34.
    for (unsigned i = 0; i < bytes; i++)
        p[i] = static_cast<uint8_t>(v >> (8 * (bytes - 1 - i)));
}
} // namespace

void CFlacMetadata::PutHeader(uint8_t *p, bool bLast, Type type, uint32_t length) {
    // The top bit marks the last metadata block, and the type shares the byte with it.
    p[0] = static_cast<uint8_t>((bLast ? 0x80 : 0) | type);
    PutBe(p + 1, length, 3);
}

void CFlacMetadata::PutStreamInfo(uint8_t *p, const StreamInfo &info) {
    PutBe(p, info.minBlock, 2);
    PutBe(p + 2, info.maxBlock, 2);
    PutBe(p + 4, info.minFrame, 3);
    PutBe(p + 7, info.maxFrame, 3);
    // 20 bits rate, 3 bits channels - 1, 5 bits bps - 1, 36 bits total samples.
    const uint64_t packed = (static_cast<uint64_t>(info.sampleRate) << 44) |
                            (static_cast<uint64_t>(info.channels - 1) << 41) |
                            (static_cast<uint64_t>(info.bps - 1) << 36) |
                            (info.totalSamples & 0xFFFFFFFFFull);
    // The four fields fill exactly 64 bits: 44100 Hz, stereo, 16 bits puts 44100 at bit 44, 1 at
    // bit 41 and 15 at bit 36. Channels and bps must be at least 1, or the subtraction wraps into
    // the neighbouring fields.
    PutBe(p + 10, packed, 8);
    for (int i = 0; i < 16; i++)
        p[18 + i] = info.md5[i];
}

void CFlacMetadata::PutSeekPoint(uint8_t *p, uint64_t sample, uint64_t offset, unsigned samples) {
    PutBe(p, sample, 8);
    PutBe(p + 8, offset, 8);
    PutBe(p + 16, samples, 2);
}

void CFlacMetadata::PutPlaceholder(uint8_t *p) {
    PutBe(p, ~0ull, 8);
    PutBe(p + 8, 0, 8);
    PutBe(p + 16, 0, 2);
}

void CFlacMetadata::BuildVorbisComment(const std::string &vendor,
                                       const std::vector<std::string> &entries,
                                       std::vector<uint8_t> *pOut) {
    pOut->clear();
    PutLe32(pOut, static_cast<uint32_t>(vendor.size()));
    pOut->insert(pOut->end(), vendor.begin(), vendor.end());
    PutLe32(pOut, static_cast<uint32_t>(entries.size()));
    for (const std::string &e : entries) {
        // Strings carry no terminator, so this length is what separates them: "A=b" becomes 03 00
        // 00 00 and three bytes.
        PutLe32(pOut, static_cast<uint32_t>(e.size()));
        pOut->insert(pOut->end(), e.begin(), e.end());
    }
}
