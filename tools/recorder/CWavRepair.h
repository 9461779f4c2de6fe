// CWavRepair: rebuilds the sizes of a WAV or RF64 file cut off by a crash.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

// A recording cut off before its finish has a real header whose sizes lag
// behind the file: its data chunk runs to the end of the file. The repair
// reads the header (RIFF or RF64, the chunks up to "data"), sets the RIFF size
// from the file's length and the data size to the whole frames up to the end
// of the file, and says what it changed. When well-formed chunks follow the
// data as its size states it (a LIST chunk written at the finish), the data
// size is right and only the RIFF size is rebuilt. Only bytes in front of the
// data are ever written; the audio is not touched. Every position is reckoned
// in 64 bits, so no chunk size can wrap the walk on a 32-bit build. A
// file that grew past 4 GiB and has room for it (a ds64 chunk, or the 28-byte
// JUNK chunk the writer reserves) becomes RF64; without that room the sizes
// are set to the largest value a WAV header holds. A file it does not
// understand is refused with a reason in words.
class CWavRepair {
public:
    enum Outcome { Repaired, AlreadyRight, Refused };

    // Inspects (and unless bDryRun, repairs) the file. pReport receives the
    // lines to print: what changed (or would change), or why it was refused.
    Outcome Run(const std::wstring &path, bool bDryRun, std::wstring *pReport);

private:
    // Reads the chunks in front of the data from m_Head; false with pWhy set
    // when the layout is not one it understands.
    bool Parse(std::wstring *pWhy);
    // True when the bytes from offset 'at' to the end of the file are
    // well-formed chunks (ids of printable characters, sizes that end inside
    // the file), read from the open file h.
    bool ChunksFollow(HANDLE h, ULONGLONG at) const;
    // Fills m_New from m_Head with the RIFF size the file's length gives and
    // the data size cbData.
    void Rebuild(ULONGLONG cbData, std::wstring *pNote);

    ULONGLONG m_cbFile = 0;
    std::vector<BYTE> m_Head; // the file's first bytes, up to the data at most
    std::vector<BYTE> m_New;  // the same bytes with the new sizes
    // Offsets into m_Head; the head is at most kMaxHead bytes, so they fit.
    size_t m_atDs64 = 0;     // offset of the ds64 chunk, or 0
    size_t m_atJunk = 0;     // offset of a JUNK chunk with room for ds64, or 0
    size_t m_atDataSize = 0; // offset of the data chunk's size field
    WORD m_nBlockAlign = 0;
};
