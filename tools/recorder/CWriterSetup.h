// CWriterSetup: what the recorder tells a writer filter before a recording,
// the same for a file conversion and a live recording.
#pragma once

#include <windows.h>
#include <dshow.h>

#include <string>

#include "CRecorderOptions.h"

// The comments of the command line and the metadata options that go with
// the output format. Each call answers false with *pWhy set when the writer
// refused something the recording needs.
class CWriterSetup {
public:
    // Through the metadata interface as UTF-16; a writer without it gets the
    // comments in the ANSI code page, where other scripts are lost.
    static bool StoreComments(IBaseFilter *pWriter, const CRecorderOptions &options,
                              std::wstring *pWhy);
    // MP3 gets the ID3v2 tag and the Info/Xing frame that today's players
    // read (unless --id3v1-only); WAV and RF64 get the INFO list and the id3
    // chunk when there are comments (INFO alone from a writer without the
    // chunk). *pFlags: the KAWRITER_META_* options the writer took (0
    // for a writer without metadata options, which is noted on stderr).
    static bool ChooseMetadata(IBaseFilter *pWriter, const CRecorderOptions &options, DWORD *pFlags,
                               std::wstring *pWhy);

    // --flac-level, when given: the level goes to the writer in value 4 of
    // its encoder settings (KAWRITER_FLAC_LEVEL_BASE + the level); the
    // other settings are kept, or set to a valid PCM description if they
    // never were (the FLAC output codes the connection's format).
    static bool ChooseLevel(IBaseFilter *pWriter, const CRecorderOptions &options,
                            std::wstring *pWhy);

    // 8-bit text in the ANSI code page, as the writer reads its narrow comments.
    static std::string Narrow(const std::wstring &text);
};
