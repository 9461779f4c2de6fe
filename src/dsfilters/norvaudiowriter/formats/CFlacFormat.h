// CFlacFormat: FLAC output through the encoder of our own, readable at every
// moment: every frame carries its own sync code and CRCs, and STREAMINFO is
// kept current on the WAV schedule.
#pragma once

#include "dsfilters/norvaudiowriter/formats/CBaseFileFormat.h"

#include "common/flac/CFlacEncoder.h"

#include <atomic>
#include <string>
#include <vector>

class CBaseCommonAudioComments;
class CBaseMilliClock;

// WRITERFORMAT_FLAC. The file is
//   "fLaC" STREAMINFO SEEKTABLE VORBIS_COMMENT PADDING(last) frames...
// Begin writes every block: STREAMINFO with the counts of nothing yet (frame
// sizes 0 = unknown), kSeekPoints placeholder seek points, the comments and
// kPadding bytes of padding. While samples flow, each full block becomes a
// frame at once, and STREAMINFO's sample count and frame sizes are written
// again once at least a second of audio has come in since the last time and
// 100 ms of wall clock have passed (as CWavFormat does); its MD5 then stays
// zero, which readers take as "not computed". A file cut off anywhere thus
// decodes up to its last whole frame, and its STREAMINFO never claims more
// than the file holds.
//
// Rest encodes the samples of the partial block as a short frame and writes
// STREAMINFO exact (with the MD5 of everything so far) and the seek points;
// the first frame after it zeroes the MD5 again. Frames are numbered by their
// first sample (the variable-blocksize header), so the short frames of a
// stop and a new run stay one valid stream. STREAMINFO's minimum block size
// counts such short frames (never below 16, the least the field allows).
//
// Finish does what Rest does, then rewrites the comments in place in the
// room of VORBIS_COMMENT and PADDING, fills the seek points and ends the file
// after the last frame. When the comments no longer fit that room, the ones
// written at Begin stay and a clean finish answers KAWRITER_S_COMMENTS_KEPT.
//
// Seek points: one per 10 s of audio; when all kSeekPoints are used (3 hours
// at 10 s) every second point is dropped and the spacing doubles, so any
// length is covered with the same room. Unused points stay placeholders.
//
// Input: integer PCM of 8, 16, 24 or 32 bits, 1 to 8 channels, 1 to
// 655350 Hz, as WAVE_FORMAT_PCM or WAVE_FORMAT_EXTENSIBLE with the PCM
// subformat; an extensible format's valid bits are coded (4 at least), and a
// channel mask other than FLAC's own order for that channel count goes into
// a WAVEFORMATEXTENSIBLE_CHANNEL_MASK comment. Anything else answers
// VFW_E_TYPE_NOT_ACCEPTED.
//
// A frame the sink refuses is not counted: the samples of the failed Write
// that were not yet in a stored frame are handed back (DataBytes counts only
// the bytes before them), the samples of earlier writes stay in the block,
// and the next call writes the frame again at the end of the last frame.
class CFlacFormat : public CBaseFileFormat {
public:
    static const unsigned kSeekPoints = 1080;
    static const unsigned kSeekSpacingSeconds = 10;
    static const unsigned kPadding = 8192;

    // pComments: the comments store (not owned; NULL: no comments). pClock
    // paces the refreshes (not owned; NULL: the system's). level 0..8,
    // blockSize 0 for the level's.
    explicit CFlacFormat(CBaseCommonAudioComments *pComments, CBaseMilliClock *pClock = nullptr,
                         int level = 5, unsigned blockSize = 0);

    // The level a settings value 4 asks for: KAWRITER_FLAC_LEVEL_BASE + 0..8
    // that level, any other value the default 5.
    static int LevelFromSetting(DWORD value4);

    // The settings' level (see LevelFromSetting): E_INVALIDARG for a value
    // that is neither 0 nor a level; takes effect at the next Begin.
    HRESULT AcceptSettings(const WAVEFORMATEX &format, LONG bitRate, LONG vbrMode,
                           DWORD value4) override;

    // Takes effect at the next Begin.
    void SetLevel(int level, unsigned blockSize = 0) {
        m_level = level;
        m_blockSize = blockSize;
    }

    HRESULT AcceptConnection(const BYTE *pFormat, ULONG cbFormat) override;
    HRESULT CheckReconnection(const BYTE *pFormat, ULONG cbFormat) const override;
    HRESULT Begin(const BYTE *pFormat, ULONG cbFormat, CBaseByteSink *pSink,
                  const WCHAR *pszFileName) override;
    HRESULT Write(const BYTE *pData, ULONG cbData) override;
    HRESULT Rest() override;
    HRESULT Finish() override;
    LONGLONG FileBytes() override { return m_llFileBytes.load(); }
    // Frames, not the sample bytes, go to the file.
    bool NextSampleOffset(ULONGLONG * /*pOffset*/) const override { return false; }

private:
    struct SeekPoint {
        uint64_t sample;
        uint64_t offset;
        unsigned samples;
    };
    struct Input {
        CFlacEncoder::Config config;
        DWORD channelMask = 0;
        bool bMask = false; // a mask that needs the comment
    };

    static HRESULT ParseFormat(const BYTE *pFormat, ULONG cbFormat, Input *pInput);
    HRESULT BuildComments(std::vector<BYTE> *pBody) const;
    HRESULT EmitFrame();
    HRESULT Flush();
    HRESULT WriteAt(ULONGLONG offset, const void *pData, ULONG cb);
    HRESULT WriteStreamInfo(bool bWithMd5);
    HRESULT WriteSeekTable();
    HRESULT RewriteComments();
    HRESULT ReturnToFrameEnd();

    CBaseCommonAudioComments *const m_pComments;
    CBaseMilliClock *const m_pClock;
    int m_level;
    unsigned m_blockSize;

    Input m_input;
    std::vector<BYTE> m_format; // the connection's block, as begun
    CFlacEncoder m_encoder;
    BYTE m_carry[32]; // a sample frame split between two writes
    unsigned m_cbCarry;

    ULONGLONG m_offSeekTable; // offset of the seek table's body
    ULONGLONG m_offComment;   // offset of VORBIS_COMMENT's block header
    ULONG m_cbCommentRoom;    // VORBIS_COMMENT and PADDING, headers included
    ULONGLONG m_cbFrames;     // frame bytes stored
    uint32_t m_minFrame, m_maxFrame;
    unsigned m_minBlockBeforeLast, m_lastBlock;
    bool m_bMd5OnDisk; // STREAMINFO carries a digest that the next frame outdates

    std::vector<SeekPoint> m_points; // kSeekPoints, sized at construction
    unsigned m_nPoints;
    uint64_t m_spacing;
    uint64_t m_nextTarget;

    ULONGLONG m_cbRefreshStep, m_cbAtRefresh, m_msAtRefresh;
    std::atomic<LONGLONG> m_llFileBytes;
};
