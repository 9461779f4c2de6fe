// CWavFixture: PCM tone data and the RIFF/WAVE files made from it.
#pragma once

#include <windows.h>

#include <mmreg.h>

#include <string>
#include <vector>

// Deterministic test audio: a tone whose channels differ, so a swapped,
// shifted or zeroed stretch of data shows in a byte comparison.
class CWavFixture {
public:
    static WAVEFORMATEX Format(DWORD rate, WORD channels, WORD bits);
    // frames frames of 16-bit (or 8-bit) PCM.
    static std::vector<BYTE> Tone(const WAVEFORMATEX &wfx, DWORD frames);
    // A canonical 44-byte-header WAV file holding pcm.
    static bool Write(const std::wstring &path, const WAVEFORMATEX &wfx,
                      const std::vector<BYTE> &pcm);
};
