// CWavFixture: tone generation and WAV file writing.
#include "CWavFixture.h"

#include "CTempFile.h"

#include <cmath>
#include <cstring>

// Builds PCM test audio in memory and stores it as a WAV file. Format derives the block size and
// byte rate that Tone and Write rely on: 44100 Hz, 2 channels and 16 bits give 4 bytes per frame
// and 176400 bytes per second. Tone sizes its buffer from that block size, and Write puts a header
// made from the same format before the samples.
WAVEFORMATEX CWavFixture::Format(DWORD rate, WORD channels, WORD bits) {
    WAVEFORMATEX wfx = {};
    wfx.wFormatTag = WAVE_FORMAT_PCM;
    wfx.nChannels = channels;
    wfx.nSamplesPerSec = rate;
    wfx.wBitsPerSample = bits;
    wfx.nBlockAlign = static_cast<WORD>(channels * bits / 8);
    wfx.nAvgBytesPerSec = rate * wfx.nBlockAlign;
    wfx.cbSize = 0;
    return wfx;
}

std::vector<BYTE> CWavFixture::Tone(const WAVEFORMATEX &wfx, DWORD frames) {
    std::vector<BYTE> pcm(static_cast<size_t>(frames) * wfx.nBlockAlign);
    const double kTwoPi = 6.283185307179586;
    BYTE *p = pcm.data();
    for (DWORD i = 0; i < frames; ++i) {
        for (WORD c = 0; c < wfx.nChannels; ++c) {
            // Channel c sounds at 441 * (c + 1) Hz, the first at half amplitude and later ones at
            // a quarter. At 44100 Hz the first channel repeats every 100 frames and the second
            // every 50.
            double v =
                std::sin(kTwoPi * 441.0 * (c + 1) * i / wfx.nSamplesPerSec) * (c == 0 ? 0.5 : 0.25);
            if (wfx.wBitsPerSample == 8) {
                *p++ = static_cast<BYTE>(128 + static_cast<int>(v * 127));
            } else {
                short s = static_cast<short>(v * 32767);
                std::memcpy(p, &s, 2);
                p += 2;
            }
        }
    }
    return pcm;
}

bool CWavFixture::Write(const std::wstring &path, const WAVEFORMATEX &wfx,
                        const std::vector<BYTE> &pcm) {
    // The 44 bytes are 12 of RIFF header, 24 of format chunk and 8 of data chunk header.
    std::vector<BYTE> file(44 + pcm.size());
    BYTE *p = file.data();
    auto put32 = [&p](DWORD v) {
        std::memcpy(p, &v, 4);
        p += 4;
    };
    auto tag = [&p](const char *t) {
        std::memcpy(p, t, 4);
        p += 4;
    };
    tag("RIFF");
    // The RIFF size leaves out its own first 8 bytes, so 176400 bytes of samples give 176436.
    put32(static_cast<DWORD>(36 + pcm.size()));
    tag("WAVE");
    tag("fmt ");
    put32(16);
    std::memcpy(p, &wfx, 16); // PCMWAVEFORMAT: the fields before cbSize
    p += 16;
    tag("data");
    put32(static_cast<DWORD>(pcm.size()));
    if (!pcm.empty())
        std::memcpy(p, pcm.data(), pcm.size());
    return CTempFile::Write(path, file);
}
