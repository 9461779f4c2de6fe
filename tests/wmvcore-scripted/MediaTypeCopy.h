// MediaTypeCopy: a media type that owns its format block, and the log text
// of a media type.
#pragma once

#include "wmsdk/NorvWmsdk.h"

#include <string>
#include <vector>

// The log text of a media type: its fields and, when it has one, the
// WAVEFORMATEX of its format block.
std::string MediaTypeText(const WM_MEDIA_TYPE *pmt);

// A media type with its own copy of the format block.
struct MediaTypeCopy {
    WM_MEDIA_TYPE mt;
    std::vector<BYTE> format;
    bool bSet;

    MediaTypeCopy() : mt(), bSet(false) {}
    void Assign(const WM_MEDIA_TYPE *pmt);
    // Copies the type and its format block into one caller buffer, or answers
    // the size needed when pType is null.
    HRESULT CopyOut(WM_MEDIA_TYPE *pType, DWORD *pcbType) const;
    std::string Text() const;
};
