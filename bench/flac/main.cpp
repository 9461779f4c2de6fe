// norvflacbench: the benchmark's side of the FLAC encoder of our own.
//   norvflacbench encode IN.raw RATE CHANNELS BITS LEVEL OUT.flac
//     encodes raw PCM (STREAMINFO and frames only) and prints the CPU seconds
//     of the encoding alone;
//   norvflacbench path SECONDS OUT.flac
//     drives CFlacFormat (level 5) through the Win32 file sink with 8 channels
//     of 192 kHz 24-bit audio in 10 ms samples, as a live recording delivers
//     them, and prints the CPU seconds and the real-time factor.
#include <windows.h>

#include "common/fileio/CDPFileIO32.h"
#include "common/flac/CFlacEncoder.h"
#include "common/flac/CFlacMetadata.h"
#include "dsfilters/norvaudiowriter/formats/CFlacFormat.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

double CpuSeconds() {
    FILETIME create, exit, kernel, user;
    GetProcessTimes(GetCurrentProcess(), &create, &exit, &kernel, &user);
    const ULONGLONG k =
        (static_cast<ULONGLONG>(kernel.dwHighDateTime) << 32) | kernel.dwLowDateTime;
    const ULONGLONG u = (static_cast<ULONGLONG>(user.dwHighDateTime) << 32) | user.dwLowDateTime;
    return static_cast<double>(k + u) / 1e7;
}

// Returns 0 on success, 1 after a failure it has reported itself, and 2 for missing arguments, on
// which main prints the usage.
int Encode(int argc, char **argv) {
    if (argc < 8)
        return 2;
    CFlacEncoder::Config config;
    config.sampleRate = static_cast<uint32_t>(std::atoi(argv[3]));
    config.channels = static_cast<unsigned>(std::atoi(argv[4]));
    config.containerBits = static_cast<unsigned>(std::atoi(argv[5]));
    // All container bits count as significant; the same number later goes into STREAMINFO as the
    // sample depth.
    config.validBits = config.containerBits;
    config.level = std::atoi(argv[6]);
    FILE *in = std::fopen(argv[2], "rb");
    if (in == nullptr) {
        std::perror(argv[2]);
        return 1;
    }
    // The whole input is held in memory so that reading the file stays out of the timed part.
    std::vector<uint8_t> pcm;
    static uint8_t buf[1 << 16];
    size_t got;
    while ((got = std::fread(buf, 1, sizeof buf, in)) > 0)
        pcm.insert(pcm.end(), buf, buf + got);
    std::fclose(in);

    CFlacEncoder enc;
    if (enc.Open(config) != CFlacEncoder::Ok) {
        std::fprintf(stderr, "norvflacbench: the encoder refused the format\n");
        return 1;
    }
    // Room for the 4-byte marker, the 4-byte block header and the STREAMINFO body. The body stays
    // zero until the totals are known after the loop; the frames are appended behind it.
    std::vector<uint8_t> out(8 + CFlacMetadata::kStreamInfoBytes, 0);
    out[0] = 'f';
    out[1] = 'L';
    out[2] = 'a';
    out[3] = 'C';
    CFlacMetadata::PutHeader(&out[4], true, CFlacMetadata::StreamInfoType,
                             CFlacMetadata::kStreamInfoBytes);
    // Reserved before the clock starts, so appending frames causes no reallocation while the
    // output is no larger than the PCM plus this header.
    out.reserve(pcm.size() + out.size());
    const unsigned frameBytes = enc.FrameBytes();
    // The division drops an incomplete frame at the end: with 4-byte frames, 1003 bytes give 250
    // frames and 3 bytes are left out.
    const unsigned frames = static_cast<unsigned>(pcm.size() / frameBytes);
    // The minimum starts at the largest value a 24-bit STREAMINFO field holds, so the first
    // encoded frame replaces it.
    uint32_t minFrame = 0xFFFFFF, maxFrame = 0;
    const double t0 = CpuSeconds();
    unsigned at = 0;
    while (at < frames) {
        // Take may accept less than it is offered, so the position advances by what it returns.
        at += enc.Take(&pcm[static_cast<size_t>(at) * frameBytes], frames - at);
        // A full block is encoded at once; the end of the input also flushes the last, possibly
        // shorter, block.
        if (enc.BlockFull() || at == frames) {
            const uint8_t *pFrame;
            const size_t cb = enc.Encode(&pFrame);
            out.insert(out.end(), pFrame, pFrame + cb);
            enc.Commit();
            minFrame = cb < minFrame ? static_cast<uint32_t>(cb) : minFrame;
            maxFrame = cb > maxFrame ? static_cast<uint32_t>(cb) : maxFrame;
        }
    }
    const double cpu = CpuSeconds() - t0;
    CFlacMetadata::StreamInfo info;
    info.minBlock = info.maxBlock = enc.BlockSize();
    // With no input no frame was encoded and minFrame still holds its start value; 0 is how
    // STREAMINFO says that the size is unknown.
    info.minFrame = maxFrame ? minFrame : 0;
    info.maxFrame = maxFrame;
    info.sampleRate = config.sampleRate;
    info.channels = config.channels;
    info.bps = config.validBits;
    info.totalSamples = enc.SamplesCommitted();
    enc.Md5(info.md5);
    CFlacMetadata::PutStreamInfo(&out[8], info);
    FILE *f = std::fopen(argv[7], "wb");
    if (f == nullptr || std::fwrite(out.data(), 1, out.size(), f) != out.size()) {
        std::perror(argv[7]);
        return 1;
    }
    std::fclose(f);
    std::printf("cpu %.6f bytes %zu samples %u\n", cpu, out.size(), frames);
    return 0;
}

int Path(int argc, char **argv) {
    if (argc < 4)
        return 2;
    const unsigned seconds = static_cast<unsigned>(std::atoi(argv[2]));
    const unsigned rate = 192000, channels = 8, bytes = 3;
    WAVEFORMATEX wfx = {};
    wfx.wFormatTag = WAVE_FORMAT_PCM;
    wfx.nChannels = channels;
    wfx.nSamplesPerSec = rate;
    wfx.wBitsPerSample = bytes * 8;
    wfx.nBlockAlign = channels * bytes;
    // 8 channels of 3 bytes make a 24-byte frame, and 192000 of them 4,608,000 bytes per second.
    wfx.nAvgBytesPerSec = rate * wfx.nBlockAlign;
    // One second of a chord with a little noise, made before the clock runs
    // and delivered again in 10 ms samples.
    std::vector<BYTE> second(static_cast<size_t>(rate) * wfx.nBlockAlign);
    unsigned seed = 1;
    for (unsigned i = 0; i < rate; i++)
        for (unsigned c = 0; c < channels; c++) {
            // The fixed seed and the wrapping unsigned arithmetic give the same noise on every
            // run, so results can be compared.
            seed = seed * 1103515245 + 12345;
            // Channel c carries a tone of 220 + 110 * c Hz. The peak of 3e6 plus noise from -128
            // to 127 stays inside the signed 24-bit range of about 8.39 million.
            const double v = std::sin(2 * 3.14159265 * (220.0 + 110 * c) * i / rate) * 3e6 +
                             static_cast<int>((seed >> 16) & 255) - 128;
            const int s = static_cast<int>(v);
            BYTE *p = &second[(static_cast<size_t>(i) * channels + c) * bytes];
            // Little-endian 24-bit: the low three bytes of the int, so -2 becomes FE FF FF.
            p[0] = static_cast<BYTE>(s);
            p[1] = static_cast<BYTE>(s >> 8);
            p[2] = static_cast<BYTE>(s >> 16);
        }
    const std::wstring name(argv[3], argv[3] + std::strlen(argv[3]));
    CDPFileIO32 file;
    if (FAILED(file.Open(name.c_str(), GENERIC_WRITE))) {
        std::fprintf(stderr, "norvflacbench: cannot create %s\n", argv[3]);
        return 1;
    }
    CFlacFormat flac(nullptr);
    HRESULT hr = flac.Begin(reinterpret_cast<const BYTE *>(&wfx), sizeof wfx, &file, name.c_str());
    // 10 ms are 46,080 bytes, or 1920 whole frames. Exactly 100 steps fill the buffer, so the last
    // Write ends at its end.
    const ULONG step = wfx.nAvgBytesPerSec / 100;
    const double t0 = CpuSeconds();
    // A failed Begin skips both loops and Finish; a failed Write ends both loops. The first error
    // is thus the one reported below.
    for (unsigned s = 0; s < seconds && SUCCEEDED(hr); s++)
        for (ULONG at = 0; at < second.size() && SUCCEEDED(hr); at += step)
            hr = flac.Write(second.data() + at, step);
    // Finish is inside the timed span, unlike Begin and the making of the samples.
    if (SUCCEEDED(hr))
        hr = flac.Finish();
    const double cpu = CpuSeconds() - t0;
    if (FAILED(hr)) {
        std::fprintf(stderr, "norvflacbench: the output failed with 0x%08lX\n", hr);
        return 1;
    }
    // The real-time factor is audio seconds per CPU second: 60 s of audio for 1.5 s of CPU prints
    // 40.0.
    std::printf("cpu %.6f audio %u realtime %.1f\n", cpu, seconds, seconds / cpu);
    return 0;
}

} // namespace

int main(int argc, char **argv) {
    // Status 2 stands for wrong usage, whether the mode is unknown or a mode found too few
    // arguments.
    int status = 2;
    if (argc >= 2 && std::strcmp(argv[1], "encode") == 0)
        status = Encode(argc, argv);
    else if (argc >= 2 && std::strcmp(argv[1], "path") == 0)
        status = Path(argc, argv);
    if (status == 2)
        std::fprintf(stderr,
                     "usage: norvflacbench encode IN.raw RATE CHANNELS BITS LEVEL OUT.flac\n"
                     "       norvflacbench path SECONDS OUT.flac\n");
    return status;
}
