// CRiffChunks: the chunks of a RIFF/WAVE file, read the way a strict reader
// would, for tests that judge the writer's files.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

// Walks the top-level chunks of a "RIFF....WAVE" file. Complete() answers
// whether the header's sizes describe exactly what is on disk: the RIFF size
// is the file size - 8 and the data chunk holds all the bytes it names.
class CRiffChunks {
public:
    // False (with Why() set) when the bytes are no RIFF/WAVE file.
    bool Parse(const std::vector<BYTE> &file);
    bool Load(const std::wstring &path);

    // The data chunk's bytes as far as the file holds them.
    const std::vector<BYTE> &Data() const { return m_Data; }
    // The fmt chunk's body (a WAVEFORMATEX and any extension).
    const std::vector<BYTE> &Format() const { return m_Format; }
    // The four-letter ids of the chunks, in file order.
    const std::vector<std::string> &Ids() const { return m_Ids; }
    bool Complete() const { return m_bComplete; }
    const std::string &Why() const { return m_Why; }

private:
    std::vector<BYTE> m_Data;
    std::vector<BYTE> m_Format;
    std::vector<std::string> m_Ids;
    bool m_bComplete = false;
    std::string m_Why;
};
