// CReaderGraph: records one source file through the writer in a real graph.
#pragma once

#include <windows.h>

#include <string>
#include <utility>
#include <vector>

// File source -> the runtime's parser (MPEG-1 splitter for .mp3, WAVE parser
// for .wav) -> the writer, run until the stream ends, stopped and finished.
// Each recording builds its own graph and writer, so one output never sees
// the options or comments of another.
class CReaderGraph {
public:
    struct Recording {
        GUID format;                                                 // WRITERFORMAT_*
        DWORD dwMetadataFlags;                                       // KAWRITER_META_*
        std::vector<std::pair<std::wstring, std::wstring>> comments; // key, UTF-16 value
    };
    struct Result {
        bool bRan = false; // the graph was built, ran and stopped
        HRESULT hrFinalize = E_FAIL;
        LONGLONG llDataBytes = -1; // GetBytesWritten before Finalize
        std::string why;           // what went wrong, when bRan is false
    };

    static Result Record(const std::wstring &source, const std::wstring &output,
                         const Recording &recording);
};
