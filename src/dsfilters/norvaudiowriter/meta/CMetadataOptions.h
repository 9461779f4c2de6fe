// CMetadataOptions: which metadata the file formats write, and the language
// of the ID3v2 comment.
#pragma once

#include <windows.h>

#include "NorvAudioWriter.h"

// The filter keeps one, set through IKaAudioWriterMetadata under the filter
// lock; a format copies it when an output begins, so an output keeps the
// options it began with.
struct CMetadataOptions {
    DWORD dwFlags = 0;                          // KAWRITER_META_*
    char szLanguage[4] = {'e', 'n', 'g', '\0'}; // ISO 639-2, lower case

    bool Has(DWORD flag) const { return (dwFlags & flag) != 0; }
};
