// MediaTypeCopy: copying media types in and out, and their log text.
#include "MediaTypeCopy.h"

#include "CScriptState.h"

#include <cstring>

// Turns a media type into one line of text and keeps a copy that outlives the caller's format
// block. Assign stores the fields and the block's bytes apart, and CopyOut and Text join them
// again by pointing pbFormat at live bytes. The text shows wave fields only if the block can hold
// a WAVEFORMATEX; a shorter one adds nothing.
std::string MediaTypeText(const WM_MEDIA_TYPE *pmt) {
    std::string text = ScriptFormatText(
        "major=%s sub=%08lX fixed=%d temporal=%d sample=%lu ftype=%s unk=%d cbFormat=%lu",
        IsEqualGUID(pmt->majortype, WMMEDIATYPE_Audio) ? "audio" : "other",
        static_cast<unsigned long>(pmt->subtype.Data1), pmt->bFixedSizeSamples ? 1 : 0,
        pmt->bTemporalCompression ? 1 : 0, static_cast<unsigned long>(pmt->lSampleSize),
        IsEqualGUID(pmt->formattype, WMFORMAT_WaveFormatEx) ? "wfx" : "other",
        pmt->pUnk != nullptr ? 1 : 0, static_cast<unsigned long>(pmt->cbFormat));
    if (pmt->pbFormat != nullptr && pmt->cbFormat >= sizeof(WAVEFORMATEX)) {
        const WAVEFORMATEX *pwfx = reinterpret_cast<const WAVEFORMATEX *>(pmt->pbFormat);
        text += ScriptFormatText(" tag=%u ch=%u rate=%lu avg=%lu align=%u bits=%u cbSize=%u",
                                 pwfx->wFormatTag, pwfx->nChannels,
                                 static_cast<unsigned long>(pwfx->nSamplesPerSec),
                                 static_cast<unsigned long>(pwfx->nAvgBytesPerSec),
                                 pwfx->nBlockAlign, pwfx->wBitsPerSample, pwfx->cbSize);
    } else if (pmt->pbFormat == nullptr) {
        text += " format=none";
    }
    return text;
}

void MediaTypeCopy::Assign(const WM_MEDIA_TYPE *pmt) {
    // The copied pbFormat still holds the caller's address, which may go stale. CopyOut and Text
    // only test it for null and take the bytes from format.
    mt = *pmt;
    // The struct copy took no reference on pUnk, so the pointer is dropped rather than kept
    // uncounted.
    mt.pUnk = nullptr;
    format.assign(pmt->pbFormat,
                  pmt->pbFormat == nullptr ? pmt->pbFormat : pmt->pbFormat + pmt->cbFormat);
    bSet = true;
}

HRESULT MediaTypeCopy::CopyOut(WM_MEDIA_TYPE *pType, DWORD *pcbType) const {
    if (pcbType == nullptr)
        return E_POINTER;
    // In a 32-bit build the struct takes 72 bytes, so an 18-byte format block makes this 90.
    const DWORD cbNeeded = sizeof(WM_MEDIA_TYPE) + static_cast<DWORD>(format.size());
    if (pType == nullptr) {
        *pcbType = cbNeeded;
        return S_OK;
    }
    if (*pcbType < cbNeeded)
        return E_INVALIDARG;
    *pType = mt;
    if (mt.pbFormat != nullptr) {
        // The block sits directly behind the struct in the same buffer, so the caller has one
        // allocation to free.
        pType->pbFormat = reinterpret_cast<BYTE *>(pType + 1);
        std::memcpy(pType->pbFormat, format.data(), format.size());
    }
    *pcbType = cbNeeded;
    return S_OK;
}

std::string MediaTypeCopy::Text() const {
    if (!bSet)
        return "none";
    WM_MEDIA_TYPE copy = mt;
    copy.pbFormat = mt.pbFormat != nullptr ? const_cast<BYTE *>(format.data()) : nullptr;
    return MediaTypeText(&copy);
}
