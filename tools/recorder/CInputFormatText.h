// CInputFormatText: the words for the audio format that reaches the writer.
#pragma once

#include <windows.h>
#include <dshow.h>

#include <string>

class CInputFormatText {
public:
    // "PCM", "MPEG layer 3", ... or the tag in hex.
    static std::wstring TagName(WORD tag);
    // The connection of the writer's pin: "PCM, 44100 Hz, 2 channels, 16 bits",
    // with the bit rate of a compressed stream; "(not connected)" without one.
    static std::wstring Describe(IPin *pWriterPin);
};
