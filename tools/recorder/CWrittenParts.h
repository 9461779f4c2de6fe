// CWrittenParts: what the writer reports an output carries, and where each
// comment of the command line went.
#pragma once

#include <windows.h>
#include <dshow.h>

#include <string>
#include <vector>

#include "CRecorderOptions.h"

// Read from the writer's report interface once its output is finished, so the
// summary names only the tags, frames and chunks that are in the file, never
// the options that were asked for. A writer without the interface reports
// nothing, and then the summary says nothing of metadata.
class CWrittenParts {
public:
    // Asks the writer; false (and nothing known) when it has no report.
    bool Read(IBaseFilter *pWriter);
    bool Known() const { return m_bKnown; }
    DWORD Parts() const { return m_dwParts; }

    // The summary's lines ("  metadata  ..." and "  fields    ..."), empty
    // when nothing is known or nothing was written.
    std::wstring Describe(const CRecorderOptions &options) const;
    // One warning line each for a comment that is in the file only in a form
    // that lost characters (the ANSI text of ID3v1), or nowhere at all.
    std::vector<std::wstring> Warnings(const CRecorderOptions &options) const;

private:
    struct Place {
        const wchar_t *pszName;
        bool bExact; // the text as given (Unicode), or only an ANSI form
    };
    // The parts that hold the comment 'key', in the summary's order.
    std::vector<Place> PlacesOf(const CRecorderOptions &options, const std::string &key) const;
    // The text ID3v1 holds for the comment, and whether that is the text given.
    static bool Id3v1Exact(const CRecorderOptions &options, const std::string &key,
                           const std::wstring &text, std::wstring *pHeld);

    bool m_bKnown = false;
    DWORD m_dwParts = 0;
    DWORD m_dwInfoFields = 0;
};
