// CInputFormatText: format tag names and the connection's description.
#include "CInputFormatText.h"

#include <mmreg.h>

#include "CConsoleText.h"

// Turns the audio format of a pin's connection into words for display. Describe asks the pin for
// its media type, names the format tag through TagName and appends the fields the format block is
// long enough to hold. Unknown tags come out as four hex digits, so 0x55A gives "format tag
// 0x055A".
std::wstring CInputFormatText::TagName(WORD tag) {
    switch (tag) {
    case WAVE_FORMAT_PCM:
        return L"PCM";
    case WAVE_FORMAT_IEEE_FLOAT:
        return L"IEEE float";
    case WAVE_FORMAT_MPEG:
        return L"MPEG audio";
    case WAVE_FORMAT_MPEGLAYER3:
        return L"MPEG layer 3";
    case WAVE_FORMAT_EXTENSIBLE:
        return L"extensible";
    default:
        return CConsoleText::Format(L"format tag 0x%04X", tag);
    }
}

std::wstring CInputFormatText::Describe(IPin *pWriterPin) {
    AM_MEDIA_TYPE mt = {};
    if (pWriterPin == nullptr || FAILED(pWriterPin->ConnectionMediaType(&mt)))
        return L"(not connected)";
    std::wstring text = L"(no format)";
    if (mt.pbFormat != nullptr && mt.cbFormat >= sizeof(WAVEFORMAT)) {
        const WAVEFORMATEX *pwfx = reinterpret_cast<const WAVEFORMATEX *>(mt.pbFormat);
        text = TagName(pwfx->wFormatTag) +
               CConsoleText::Format(L", %lu Hz, %u channel%ls", pwfx->nSamplesPerSec,
                                    pwfx->nChannels, pwfx->nChannels == 1 ? L"" : L"s");
        // WAVEFORMAT ends before wBitsPerSample, so the longer size is required before reading it;
        // 0 bits is left out.
        if (mt.cbFormat >= sizeof(PCMWAVEFORMAT) && pwfx->wBitsPerSample != 0)
            text += CConsoleText::Format(L", %u bits", pwfx->wBitsPerSample);
        // Bytes per second become kbit/s: 16000 * 8 / 1000 prints 128.
        if (pwfx->wFormatTag != WAVE_FORMAT_PCM && pwfx->nAvgBytesPerSec != 0)
            text += CConsoleText::Format(L", %lu kbit/s", pwfx->nAvgBytesPerSec * 8 / 1000);
    }
    // The format block and pUnk belong to the caller of ConnectionMediaType, so both are released
    // here.
    if (mt.cbFormat != 0)
        CoTaskMemFree(mt.pbFormat);
    if (mt.pUnk != nullptr)
        mt.pUnk->Release();
    return text;
}
