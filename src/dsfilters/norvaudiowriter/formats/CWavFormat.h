// CWavFormat: RIFF/WAVE output whose header is real from the first byte on
// and kept current while samples flow, so a crash costs at most a second.
#pragma once

#include "dsfilters/norvaudiowriter/formats/CBaseFileFormat.h"
#include "dsfilters/norvaudiowriter/formats/CRiffChunkWriter.h"

#include <memory>
#include <vector>

class CBaseMilliClock;

// WRITERFORMAT_WAV. The file is
//   "RIFF" size "WAVE" [room] [header chunks] "fmt " F <format block> [pad]
//   "data" D <samples> [pad] [chunks after the data]
// with F the length of the connection's format block and D the sample bytes;
// with no room, no header chunks and an even F the data starts at 28 + F.
// The header chunks and the chunks after the data come from the chunk
// writers the layout carries (none by default), so WAV and RF64 write the
// same chunks the same way. An odd F gets the RIFF
// pad byte after the block (the chunk's size stays F). Size fields hold at
// most 0xFFFFFFFF.
//
// The header written at Begin already carries the sizes (of nothing yet).
// While samples arrive, the sizes are written again once at least one second
// of audio (by the format's byte rate; 1 MiB when it declares none) has come
// in since the last time and at least 100 ms of wall-clock time have passed:
// both are checked on the write itself, so no thread or timer is involved.
// A reader of a file cut off by a crash therefore sees all but the last
// second or so. Rest and Finish write the exact sizes; at the finish PCM data
// ends on a whole frame (a partial frame cannot be played and would make the
// data size disagree with the format) and the file ends after the data and
// whatever the chunk writers put behind it. Those chunks are written at the
// finish only: Rest and the refresh describe the data alone, so a Stop
// followed by another run never leaves them inside the audio.
class CWavFormat : public CBaseFileFormat {
public:
    // The clock paces the refreshes (not owned); NULL means the system's.
    explicit CWavFormat(CBaseMilliClock *pClock = nullptr);

    // Carries a chunk writer from now on (its outputs begun after this call).
    void AddChunkWriter(std::unique_ptr<CRiffChunkWriter> pWriter);

    HRESULT Begin(const BYTE *pFormat, ULONG cbFormat, CBaseByteSink *pSink,
                  const WCHAR *pszFileName) override;
    HRESULT Rest() override;
    HRESULT Finish() override;
    // Only the format block the output was begun with, byte for byte.
    HRESULT CheckReconnection(const BYTE *pFormat, ULONG cbFormat) const override;

    // Bytes in front of the first sample byte, fixed at Begin.
    ULONG HeaderBytes() const { return static_cast<ULONG>(m_Header.size()); }

    static const ULONG kRefreshMinMs = 100;
    static const ULONG kRefreshBytesWithoutRate = 1024 * 1024;

protected:
    // Bytes reserved between "WAVE" and "fmt " (none in a plain WAV file).
    virtual ULONG RoomAfterWave() const { return 0; }
    // Fills the header (HeaderBytes long) for cbData sample bytes followed by
    // cbAfter bytes of further chunks.
    virtual void FillHeader(BYTE *pHeader, ULONGLONG cbData, ULONGLONG cbAfter);
    // The most bytes that may follow the data (pad byte included) at the
    // finish: a plain RIFF size holds 32 bits, so chunks that would carry the
    // file past them are left out rather than make the sizes wrong for every
    // reader. A writer's chunks go in whole or not at all.
    virtual ULONGLONG RoomAfterData() const;

    HRESULT AfterWrite() override;

    // The offset of the data chunk's size field, and the format's block size.
    ULONG DataSizeOffset() const { return HeaderBytes() - 4; }
    WORD BlockAlign() const { return m_nBlockAlign; }

private:
    // Writes the header stating cbData sample bytes; bReturn puts the position
    // back at the end of the data afterwards.
    HRESULT WriteSizes(ULONGLONG cbData, ULONGLONG cbAfter, bool bReturn);
    void DropPartialFrame();
    // The chunk writers' chunks behind the data, at the current position;
    // *pcbAppended: the bytes written, which the RIFF size then counts.
    HRESULT AppendChunks(ULONGLONG *pcbAppended);

    std::vector<std::unique_ptr<CRiffChunkWriter>> m_Writers;
    std::vector<BYTE> m_HeaderChunks; // the writers' header chunks, as begun
    CBaseMilliClock *m_pClock;
    std::vector<BYTE> m_Format; // the connection's block, as begun
    std::vector<BYTE> m_Header;
    WORD m_nBlockAlign;
    ULONGLONG m_cbRefreshStep; // sample bytes between refreshes
    ULONGLONG m_cbAtRefresh;   // m_cbData when the sizes were last written
    ULONGLONG m_msAtRefresh;   // and the clock then
};
