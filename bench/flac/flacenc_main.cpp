// norvflacenc: encodes a raw PCM file with the FLAC encoder of our own and
// says how long it took in CPU seconds (the benchmark's encoder side).
//   norvflacenc IN.raw RATE CHANNELS BITS LEVEL OUT.flac [VALIDBITS]
#include "common/flac/CFlacEncoder.h"
#include "common/flac/CFlacMetadata.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <vector>

int main(int argc, char **argv) {
    if (argc < 7) {
        std::fprintf(stderr,
                     "usage: norvflacenc IN.raw RATE CHANNELS BITS LEVEL OUT.flac [VALID]\n");
        return 2;
    }
    CFlacEncoder::Config config;
    config.sampleRate = static_cast<uint32_t>(std::atoi(argv[2]));
    config.channels = static_cast<unsigned>(std::atoi(argv[3]));
    config.containerBits = static_cast<unsigned>(std::atoi(argv[4]));
    config.validBits = argc > 7 ? static_cast<unsigned>(std::atoi(argv[7])) : config.containerBits;
    config.level = std::atoi(argv[5]);
    FILE *in = std::fopen(argv[1], "rb");
    if (in == nullptr) {
        std::perror(argv[1]);
        return 1;
    }
    std::vector<uint8_t> pcm;
    uint8_t buf[65536];
    size_t got;
    while ((got = std::fread(buf, 1, sizeof buf, in)) > 0)
        pcm.insert(pcm.end(), buf, buf + got);
    std::fclose(in);

    CFlacEncoder enc;
    if (enc.Open(config) != CFlacEncoder::Ok) {
        std::fprintf(stderr, "encoder refused the format\n");
        return 1;
    }
    std::vector<uint8_t> out(4 + 4 + CFlacMetadata::kStreamInfoBytes, 0);
    out[0] = 'f';
    out[1] = 'L';
    out[2] = 'a';
    out[3] = 'C';
    CFlacMetadata::PutHeader(&out[4], true, CFlacMetadata::StreamInfoType,
                             CFlacMetadata::kStreamInfoBytes);
    const unsigned frameBytes = enc.FrameBytes();
    const unsigned frames = static_cast<unsigned>(pcm.size() / frameBytes);
    uint32_t minFrame = 0xFFFFFF, maxFrame = 0;
    const std::clock_t t0 = std::clock();
    unsigned at = 0;
    while (at < frames) {
        at += enc.Take(&pcm[static_cast<size_t>(at) * frameBytes], frames - at);
        if (enc.BlockFull() || at == frames) {
            const uint8_t *pFrame;
            const size_t cb = enc.Encode(&pFrame);
            out.insert(out.end(), pFrame, pFrame + cb);
            enc.Commit();
            minFrame = cb < minFrame ? static_cast<uint32_t>(cb) : minFrame;
            maxFrame = cb > maxFrame ? static_cast<uint32_t>(cb) : maxFrame;
        }
    }
    const double cpu = static_cast<double>(std::clock() - t0) / CLOCKS_PER_SEC;
    CFlacMetadata::StreamInfo info;
    info.minBlock = info.maxBlock = enc.BlockSize();
    info.minFrame = maxFrame ? minFrame : 0;
    info.maxFrame = maxFrame;
    info.sampleRate = config.sampleRate;
    info.channels = config.channels;
    info.bps = config.validBits;
    info.totalSamples = enc.SamplesCommitted();
    enc.Md5(info.md5);
    CFlacMetadata::PutStreamInfo(&out[8], info);
    FILE *f = std::fopen(argv[6], "wb");
    if (f == nullptr || std::fwrite(out.data(), 1, out.size(), f) != out.size()) {
        std::perror(argv[6]);
        return 1;
    }
    std::fclose(f);
    std::printf("cpu %.6f bytes %zu samples %u\n", cpu, out.size(), frames);
    return 0;
}
