// CFlacRepair: rebuilds the STREAMINFO of a FLAC file cut off by a crash
// from the frames it holds.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

// A recording cut off before its finish has frames that each carry their own
// sync code and checksums, but a STREAMINFO whose sample count and frame
// sizes lag behind them (or are 0, unknown) and an MD5 that is unset or
// describes other samples. The repair walks the frames behind the metadata:
// a frame is a header with the sync code, fields that agree with STREAMINFO
// and the running frame or sample number, and a valid CRC-8, followed by
// bytes up to the next such header (or the end of the file) whose CRC-16
// holds. It then sets the total sample count and the smallest and largest
// frame size of the whole frames, the block sizes where the stated ones do
// not cover them, and clears an MD5 that the new count makes stale. A frame
// is never changed: only STREAMINFO is written, and a partial frame at the
// end is cut off only when asked (bTruncateTorn). Positions are 64-bit.
class CFlacRepair {
public:
    enum Outcome { Repaired, AlreadyRight, Refused };

    // True when the file starts with the FLAC stream marker.
    static bool Claims(const std::wstring &path);

    // Inspects (and unless bDryRun, repairs) the file; pReport receives the
    // lines to print: what changed (or would change), or why it was refused.
    Outcome Run(const std::wstring &path, bool bDryRun, bool bTruncateTorn, std::wstring *pReport);

private:
    struct Header {
        unsigned blockSize = 0;
        ULONGLONG number = 0; // frame number, or first sample number when variable
        bool bVariable = false;
    };

    // Reads the metadata blocks; false with *pWhy set when the layout is not
    // one it understands.
    bool ReadMetadata(std::wstring *pWhy);
    // Walks the frames from m_atAudio; false only when reading fails.
    bool Walk();
    // A frame header at file offset `at` (the bytes must be in m_Buffer), or
    // false. With bAnyNumber the running number is not checked.
    bool ParseHeader(ULONGLONG at, bool bAnyNumber, Header *pHeader) const;
    // Makes m_Buffer hold the file's bytes up to `end` (or the end of the
    // file); false when reading fails.
    bool Fill(ULONGLONG end);
    BYTE At(ULONGLONG offset) const { return m_Buffer[static_cast<size_t>(offset - m_atBuffer)]; }
    // Drops the buffered bytes in front of `offset`.
    void Drop(ULONGLONG offset);

    HANDLE m_hFile = INVALID_HANDLE_VALUE;
    ULONGLONG m_cbFile = 0;
    ULONGLONG m_atAudio = 0;
    BYTE m_Info[34] = {}; // STREAMINFO's body as found
    DWORD m_Rate = 0;
    unsigned m_Channels = 0;
    unsigned m_Bits = 0;

    std::vector<BYTE> m_Buffer; // file bytes from m_atBuffer on
    ULONGLONG m_atBuffer = 0;

    // What the walk found.
    ULONGLONG m_nFrames = 0;
    ULONGLONG m_nSamples = 0;
    ULONGLONG m_atEnd = 0; // the end of the last whole frame
    bool m_bVariable = false;
    DWORD m_cbMinFrame = 0;
    DWORD m_cbMaxFrame = 0;
    unsigned m_MinBlock = 0; // of the frames before the last
    unsigned m_MaxBlock = 0;
    unsigned m_LastBlock = 0;
    bool m_bMoreFrames = false; // a valid frame header lies inside the tail
};
