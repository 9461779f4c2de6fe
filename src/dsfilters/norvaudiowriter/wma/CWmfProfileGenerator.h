// CWmfProfileGenerator: builds the Windows Media profile of the audio stream
// from an input format, a requested bit rate and a VBR mode.
#pragma once

// windows.h first: mmreg.h relies on its types.
#include <windows.h>
#include <mmreg.h>

struct IWMProfile;
struct IWMStreamConfig;

// Stateless: every call makes and releases its own runtime objects, so the
// sink's single instance serves any number of calls under the sink's lock.
// SetStreamLanguage creates an MLang object: the calling thread needs COM.
class CWmfProfileGenerator {
public:
    CWmfProfileGenerator() = default;
    virtual ~CWmfProfileGenerator() = default;

    // A new profile with one audio stream: the G.726 profile for tag 0x45,
    // else the first installed codec format that fits the input and the rate.
    HRESULT CreateProfile(const WAVEFORMATEX *pFormat, IWMProfile **ppProfile, LONG *pBitRate,
                          LONG vbrMode);
    HRESULT CreateG726Profile(const WAVEFORMATEX *pFormat, IWMProfile **ppProfile);
    HRESULT AddAudioStream(IWMProfile *pProfile, const WAVEFORMATEX *pFormat, LONG *pBitRate,
                           LONG vbrMode);
    HRESULT SetStreamLanguage(IWMStreamConfig *pStream);
};
