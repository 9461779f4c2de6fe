// CFlacMetadata: the bytes of the metadata blocks in front of the frames:
// block headers, STREAMINFO, seek points and VORBIS_COMMENT.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class CFlacMetadata {
public:
    enum Type { StreamInfoType = 0, PaddingType = 1, SeekTableType = 3, VorbisCommentType = 4 };
    static const unsigned kStreamInfoBytes = 34;
    static const unsigned kSeekPointBytes = 18;

    struct StreamInfo {
        unsigned minBlock = 0, maxBlock = 0;
        uint32_t minFrame = 0, maxFrame = 0; // 0: unknown
        uint32_t sampleRate = 0;
        unsigned channels = 0, bps = 0;
        uint64_t totalSamples = 0; // 0: unknown
        uint8_t md5[16] = {0};     // all zero: not computed
    };

    static void PutHeader(uint8_t *p, bool bLast, Type type, uint32_t length);
    static void PutStreamInfo(uint8_t *p, const StreamInfo &info);
    // A point of the seek table; a placeholder has sample number all ones.
    static void PutSeekPoint(uint8_t *p, uint64_t sample, uint64_t offset, unsigned samples);
    static void PutPlaceholder(uint8_t *p);
    // The body of a VORBIS_COMMENT block: vendor, then "KEY=value" entries.
    static void BuildVorbisComment(const std::string &vendor,
                                   const std::vector<std::string> &entries,
                                   std::vector<uint8_t> *pOut);
};
