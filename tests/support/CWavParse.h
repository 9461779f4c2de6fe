// CWavParse: reads a RIFF/WAVE file's header the way a strict reader does.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

// Walks the chunks from the start of the file: "RIFF" size "WAVE", then
// chunk after chunk (each padded to an even length) up to "data". A header
// whose chunks do not lead to a "data" chunk fails, as it would in a reader.
class CWavParse {
public:
    explicit CWavParse(const std::vector<BYTE> &file);

    bool Ok() const { return m_Error.empty(); }
    // Why the header was refused; empty when Ok.
    const std::string &Error() const { return m_Error; }

    DWORD RiffSize() const { return m_RiffSize; }
    // The "fmt " chunk's own size field and its bytes.
    DWORD FormatSize() const { return m_FormatSize; }
    const std::vector<BYTE> &Format() const { return m_Format; }
    // Where the sample data starts, and the "data" chunk's size field.
    size_t DataOffset() const { return m_DataOffset; }
    DWORD DataSize() const { return m_DataSize; }

    // A little-endian 32-bit field at byte offset at.
    static DWORD Le32(const std::vector<BYTE> &bytes, size_t at);

private:
    std::string m_Error;
    DWORD m_RiffSize = 0;
    DWORD m_FormatSize = 0;
    std::vector<BYTE> m_Format;
    size_t m_DataOffset = 0;
    DWORD m_DataSize = 0;
};
