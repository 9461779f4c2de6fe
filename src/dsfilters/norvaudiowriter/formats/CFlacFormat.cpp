// CFlacFormat: the FLAC layout, frames as samples arrive, the refresh of
// STREAMINFO, the stop and the finish.
#include "dsfilters/norvaudiowriter/formats/CFlacFormat.h"

#include <vfwmsgs.h>

#include "NorvAudioWriter.h"
#include "common/audio/CAudioCommentSet.h"
#include "common/flac/CFlacMetadata.h"
#include "dsfilters/norvaudiowriter/formats/CBaseMilliClock.h"
#include "dsfilters/norvaudiowriter/formats/CRiffBytes.h"

#include <cstdio>
#include <cstring>
#include <new>

namespace {

// Turns PCM input into a FLAC file whose metadata has a fixed size, so it can be rewritten in
// place while frames are appended behind it. Begin lays out that metadata, Write fills the
// encoder's block, and EmitFrame stores a full block and updates the seek points and statistics.
// Rest and Finish go through Flush, which stores a short block and refreshes the seek table and
// STREAMINFO. Each rewrite of the metadata must bring the file position back to the end of the
// frames, since frames are written at the current position.
const WORD kTagPcm = 1;
const WORD kTagExtensible = 0xFFFE;
// KSDATAFORMAT_SUBTYPE_PCM as it lies in a format block.
const BYTE kSubtypePcm[16] = {0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00,
                              0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
// FLAC's own channel order for 1..8 channels, as speaker masks.
const DWORD kFlacMasks[8] = {0x4, 0x3, 0x7, 0x33, 0x37, 0x3F, 0x70F, 0x63F};
const char kVendor[] = "NorvAudioWriter FLAC 1.0";
const ULONG kBlockHeader = 4;

// The first conversion only measures. The length is passed explicitly, so no terminator is counted
// or stored. An allocation failure leaves as an exception, which BuildComments catches.
std::string Utf8(const std::wstring &text) {
    if (text.empty())
        return std::string();
    const int n = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                      nullptr, 0, nullptr, nullptr);
    std::string out(n > 0 ? n : 0, '\0');
    if (n > 0)
        WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), &out[0], n,
                            nullptr, nullptr);
    return out;
}

} // namespace

CFlacFormat::CFlacFormat(CBaseCommonAudioComments *pComments, CBaseMilliClock *pClock, int level,
                         unsigned blockSize)
    : m_pComments(pComments), m_pClock(pClock != nullptr ? pClock : &CBaseMilliClock::System()),
      m_level(level), m_blockSize(blockSize), m_carry(), m_cbCarry(0), m_offSeekTable(0),
      m_offComment(0), m_cbCommentRoom(0), m_cbFrames(0), m_minFrame(0), m_maxFrame(0),
      m_minBlockBeforeLast(0), m_lastBlock(0), m_bMd5OnDisk(false), m_nPoints(0), m_spacing(0),
      m_nextTarget(0), m_cbRefreshStep(0), m_cbAtRefresh(0), m_msAtRefresh(0), m_llFileBytes(-1) {}

// Fills pInput only on success, so a refused format leaves the caller's value as it was. Begin
// keeps the result; AcceptConnection parses only for the answer.
HRESULT CFlacFormat::ParseFormat(const BYTE *pFormat, ULONG cbFormat, Input *pInput) {
    if (pFormat == nullptr || cbFormat < 16)
        return VFW_E_TYPE_NOT_ACCEPTED;
    const WORD tag = CRiffBytes::Get16(pFormat);
    const WORD channels = CRiffBytes::Get16(pFormat + 2);
    const DWORD rate = CRiffBytes::Get32(pFormat + 4);
    const DWORD avg = CRiffBytes::Get32(pFormat + 8);
    const WORD align = CRiffBytes::Get16(pFormat + 12);
    const WORD bits = CRiffBytes::Get16(pFormat + 14);
    if (bits != 8 && bits != 16 && bits != 24 && bits != 32)
        return VFW_E_TYPE_NOT_ACCEPTED;
    // Eight channels is FLAC's limit, and the check also keeps the index into kFlacMasks within
    // 0..7.
    if (channels < 1 || channels > 8 || rate < 1 || rate > 655350)
        return VFW_E_TYPE_NOT_ACCEPTED;
    // The derived fields must agree with the others: 16-bit stereo at 44100 needs a block align of
    // 4 and 176400 bytes per second.
    if (align != channels * (bits / 8) || avg != rate * align)
        return VFW_E_TYPE_NOT_ACCEPTED;
    Input in;
    in.config.sampleRate = rate;
    in.config.channels = channels;
    in.config.containerBits = bits;
    in.config.validBits = bits;
    if (tag == kTagExtensible) {
        // WAVEFORMATEX (18) + valid bits, mask, subformat (22).
        if (cbFormat < 40 || CRiffBytes::Get16(pFormat + 16) < 22 ||
            std::memcmp(pFormat + 24, kSubtypePcm, 16) != 0)
            return VFW_E_TYPE_NOT_ACCEPTED;
        const WORD valid = CRiffBytes::Get16(pFormat + 18);
        // Zero valid bits keeps the container's width. With 20 valid bits in a 24-bit container,
        // containerBits stays 24 and validBits becomes 20.
        if (valid != 0) {
            if (valid < 4 || valid > bits)
                return VFW_E_TYPE_NOT_ACCEPTED;
            in.config.validBits = valid;
        }
        in.channelMask = CRiffBytes::Get32(pFormat + 20);
        // The mask is noted only when it differs from FLAC's own order: stereo with 0x3 needs no
        // tag, while six channels with 0x60F get one, because 0x3F is the default there.
        in.bMask = in.channelMask != kFlacMasks[channels - 1];
    } else if (tag != kTagPcm) {
        return VFW_E_TYPE_NOT_ACCEPTED;
    }
    *pInput = in;
    return S_OK;
}

// Values outside the base and its eight successors, 0 included, give level 5.
int CFlacFormat::LevelFromSetting(DWORD value4) {
    if (value4 >= KAWRITER_FLAC_LEVEL_BASE && value4 <= KAWRITER_FLAC_LEVEL_BASE + 8)
        return static_cast<int>(value4 - KAWRITER_FLAC_LEVEL_BASE);
    return 5;
}

HRESULT CFlacFormat::AcceptSettings(const WAVEFORMATEX & /*format*/, LONG /*bitRate*/,
                                    LONG /*vbrMode*/, DWORD value4) {
    // The PCM format of the settings is not the encoder's: it codes the
    // connection's format. Only the level is taken.
    if (value4 != 0 && (value4 < KAWRITER_FLAC_LEVEL_BASE || value4 > KAWRITER_FLAC_LEVEL_BASE + 8))
        return E_INVALIDARG;
    // The encoder reads the level when Begin opens it, so an output already begun keeps its old
    // level.
    m_level = LevelFromSetting(value4);
    return S_OK;
}

HRESULT CFlacFormat::AcceptConnection(const BYTE *pFormat, ULONG cbFormat) {
    Input in;
    return ParseFormat(pFormat, cbFormat, &in);
}

HRESULT CFlacFormat::CheckReconnection(const BYTE *pFormat, ULONG cbFormat) const {
    if (!Begun())
        return S_OK;
    // The comparison is byte for byte over the whole block, extension included: STREAMINFO
    // describes one format for the entire file, and the encoder was opened for it.
    if (pFormat != nullptr && cbFormat == m_format.size() &&
        std::memcmp(pFormat, m_format.data(), cbFormat) == 0)
        return S_OK;
    return E_INVALIDARG;
}

// Runs at Begin and again at Finish, so comments changed during the recording can still reach the
// file.
HRESULT CFlacFormat::BuildComments(std::vector<BYTE> *pBody) const {
    try {
        std::vector<std::string> entries;
        if (m_pComments != nullptr) {
            // Indexed by the field number, so the order here must follow CAudioCommentSet::Field.
            static const char *const kNames[CAudioCommentSet::FieldCount] = {
                "TITLE", "ARTIST", "ALBUM", "DATE", "COMMENT", "TRACKNUMBER", "GENRE"};
            CAudioCommentSet set;
            const HRESULT hr = set.Read(m_pComments);
            if (FAILED(hr))
                return hr;
            for (int f = 0; f < CAudioCommentSet::FieldCount; f++) {
                const CAudioCommentSet::Field field = static_cast<CAudioCommentSet::Field>(f);
                if (set.HasText(field))
                    entries.push_back(std::string(kNames[f]) + "=" + Utf8(set.Wide(field)));
            }
        }
        if (m_input.bMask) {
            char text[64];
            std::snprintf(text, sizeof text, "WAVEFORMATEXTENSIBLE_CHANNEL_MASK=0x%04lX",
                          static_cast<unsigned long>(m_input.channelMask));
            entries.push_back(text);
        }
        CFlacMetadata::BuildVorbisComment(kVendor, entries, pBody);
    } catch (const std::bad_alloc &) {
        return E_OUTOFMEMORY;
    }
    // The block length field has 24 bits, and the padding must fit beside it.
    if (pBody->size() > 0xFFFFFF - kPadding)
        return HRESULT_FROM_WIN32(ERROR_BUFFER_OVERFLOW);
    return S_OK;
}

// Everything that can be refused or run out of memory in preparing the header comes before
// BeginFile, so such a failure leaves the file untouched.
HRESULT CFlacFormat::Begin(const BYTE *pFormat, ULONG cbFormat, CBaseByteSink *pSink,
                           const WCHAR * /*pszFileName*/) {
    if (pSink == nullptr)
        return E_POINTER;
    HRESULT hr = ParseFormat(pFormat, cbFormat, &m_input);
    if (FAILED(hr))
        return hr;
    m_input.config.level = m_level;
    m_input.config.blockSize = m_blockSize;
    switch (m_encoder.Open(m_input.config)) {
    case CFlacEncoder::Ok:
        break;
    case CFlacEncoder::Invalid:
        return E_INVALIDARG;
    default:
        return E_OUTOFMEMORY;
    }
    std::vector<BYTE> comment, header;
    hr = BuildComments(&comment);
    if (FAILED(hr))
        return hr;
    try {
        m_format.assign(pFormat, pFormat + cbFormat);
        m_points.assign(kSeekPoints, SeekPoint());
        const ULONG cbSeek = kSeekPoints * CFlacMetadata::kSeekPointBytes;
        // The full size is allocated at once, so p stays valid while the blocks are filled in, and
        // the zeros already form the padding's body.
        header.assign(4 + kBlockHeader + CFlacMetadata::kStreamInfoBytes + kBlockHeader + cbSeek +
                          kBlockHeader + comment.size() + kBlockHeader + kPadding,
                      0);
        BYTE *p = header.data();
        std::memcpy(p, "fLaC", 4);
        p += 4;
        CFlacMetadata::PutHeader(p, false, CFlacMetadata::StreamInfoType,
                                 CFlacMetadata::kStreamInfoBytes);
        p += kBlockHeader + CFlacMetadata::kStreamInfoBytes; // filled below
        CFlacMetadata::PutHeader(p, false, CFlacMetadata::SeekTableType, cbSeek);
        p += kBlockHeader;
        m_offSeekTable = static_cast<ULONGLONG>(p - header.data());
        for (unsigned i = 0; i < kSeekPoints; i++, p += CFlacMetadata::kSeekPointBytes)
            CFlacMetadata::PutPlaceholder(p);
        m_offComment = static_cast<ULONGLONG>(p - header.data());
        CFlacMetadata::PutHeader(p, false, CFlacMetadata::VorbisCommentType,
                                 static_cast<uint32_t>(comment.size()));
        p += kBlockHeader;
        std::memcpy(p, comment.data(), comment.size());
        p += comment.size();
        // Padding is the final metadata block, so it alone carries the last-block flag; a decoder
        // expects frames right after it.
        CFlacMetadata::PutHeader(p, true, CFlacMetadata::PaddingType, kPadding);
        // The room spans both block headers, the comments and the padding. RewriteComments may
        // divide it anew but must fill exactly this many bytes, or the frames behind would no
        // longer follow the metadata.
        m_cbCommentRoom = static_cast<ULONG>(kBlockHeader * 2 + comment.size() + kPadding);
    } catch (const std::bad_alloc &) {
        return E_OUTOFMEMORY;
    }
    m_cbCarry = 0;
    m_cbFrames = 0;
    m_minFrame = m_maxFrame = 0;
    m_minBlockBeforeLast = m_lastBlock = 0;
    m_bMd5OnDisk = false;
    m_nPoints = 0;
    m_spacing = static_cast<uint64_t>(kSeekSpacingSeconds) * m_input.config.sampleRate;
    m_nextTarget = 0;
    CFlacMetadata::StreamInfo info;
    info.minBlock = info.maxBlock = m_encoder.BlockSize();
    info.sampleRate = m_input.config.sampleRate;
    info.channels = m_input.config.channels;
    info.bps = m_input.config.validBits;
    // STREAMINFO's body starts at 8, after the four-byte marker and its four-byte block header.
    // WriteStreamInfo uses the same offset.
    CFlacMetadata::PutStreamInfo(header.data() + 8, info);

    hr = BeginFile(pSink);
    if (FAILED(hr))
        return hr;
    hr = PutLeading(header.data(), static_cast<ULONG>(header.size()));
    if (FAILED(hr)) {
        // Forgetting the sink makes Begun false again; closing it is left to the caller.
        m_pSink = nullptr;
        return hr;
    }
    // One second of input: 44100 samples of 4 bytes give 176400.
    m_cbRefreshStep = m_input.config.sampleRate * m_encoder.FrameBytes();
    m_cbAtRefresh = 0;
    m_msAtRefresh = m_pClock->NowMs();
    m_llFileBytes.store(static_cast<LONGLONG>(m_cbLead));
    return S_OK;
}

// The end of the frames is counted in encoded bytes. m_cbData counts the PCM input, so it cannot
// give this position. The flag is cleared only by a seek that worked, so a failed one is tried
// again at the next need.
HRESULT CFlacFormat::ReturnToFrameEnd() {
    if (!m_bPositionLost)
        return S_OK;
    const HRESULT hr = m_pSink->SeekTo(m_cbLead + m_cbFrames);
    if (SUCCEEDED(hr))
        m_bPositionLost = false;
    return hr;
}

// Overwrites bytes of the metadata; the range must lie inside the leading bytes. Setting the flag
// first is also what makes ReturnToFrameEnd really seek after a successful write.
HRESULT CFlacFormat::WriteAt(ULONGLONG offset, const void *pData, ULONG cb) {
    // Until the position is back at the end of the frames, a failure here
    // leaves it unknown.
    m_bPositionLost = true;
    HRESULT hr = m_pSink->SeekTo(offset);
    if (SUCCEEDED(hr))
        hr = m_pSink->PutBytes(pData, cb);
    if (SUCCEEDED(hr))
        hr = ReturnToFrameEnd();
    return hr;
}

HRESULT CFlacFormat::WriteStreamInfo(bool bWithMd5) {
    CFlacMetadata::StreamInfo info;
    const unsigned block = m_encoder.BlockSize();
    unsigned minBlock = block;
    // FLAC's minimum block size leaves out the last block, so a short final frame does not lower
    // it. A short frame from a stop does once another follows. The format allows no value below
    // 16, so a block of 5 samples is given as 16.
    if (m_minBlockBeforeLast != 0 && m_minBlockBeforeLast < minBlock)
        minBlock = m_minBlockBeforeLast < 16 ? 16 : m_minBlockBeforeLast;
    info.minBlock = minBlock;
    info.maxBlock = block;
    info.minFrame = m_minFrame;
    info.maxFrame = m_maxFrame;
    info.sampleRate = m_input.config.sampleRate;
    info.channels = m_input.config.channels;
    info.bps = m_input.config.validBits;
    info.totalSamples = m_encoder.SamplesCommitted();
    if (bWithMd5)
        m_encoder.Md5(info.md5);
    BYTE bytes[CFlacMetadata::kStreamInfoBytes];
    CFlacMetadata::PutStreamInfo(bytes, info);
    const HRESULT hr = WriteAt(8, bytes, sizeof bytes);
    m_bMd5OnDisk = bWithMd5 && SUCCEEDED(hr);
    return hr;
}

// The table is written whole each time, with placeholders behind the points in use, so its size
// never changes and the real points stay in front.
HRESULT CFlacFormat::WriteSeekTable() {
    BYTE bytes[kSeekPoints * CFlacMetadata::kSeekPointBytes];
    BYTE *p = bytes;
    for (unsigned i = 0; i < kSeekPoints; i++, p += CFlacMetadata::kSeekPointBytes) {
        if (i < m_nPoints)
            CFlacMetadata::PutSeekPoint(p, m_points[i].sample, m_points[i].offset,
                                        m_points[i].samples);
        else
            CFlacMetadata::PutPlaceholder(p);
    }
    return WriteAt(m_offSeekTable, bytes, sizeof bytes);
}

// The block stays in the encoder until Commit, which comes after the bytes are stored; a failed
// write therefore loses no samples.
HRESULT CFlacFormat::EmitFrame() {
    const uint8_t *pFrame;
    const size_t cb = m_encoder.Encode(&pFrame);
    if (cb == 0)
        return S_OK;
    HRESULT hr = ReturnToFrameEnd();
    if (SUCCEEDED(hr))
        hr = m_pSink->PutBytes(pFrame, static_cast<ULONG>(cb));
    if (FAILED(hr)) {
        // Part of the frame may be in the file. The next frame first seeks back and overwrites it.
        m_bPositionLost = true;
        return hr;
    }
    const uint64_t first = m_encoder.SamplesCommitted();
    const unsigned n = m_encoder.Buffered();
    // A frame gets a point when it holds the target sample. With a spacing of 441000 and blocks of
    // 4096, the frame covering 438272 to 442367 does, and the next target is rounded up to 882000.
    // The very first frame always gets one, as the target starts at 0.
    if (first + n > m_nextTarget) {
        // A full table keeps its even-numbered points, sample 0 among them, and doubles the
        // spacing, so a recording of any length fits. Copying in place works because each read
        // index is at or beyond the write index.
        if (m_nPoints == kSeekPoints) {
            for (unsigned i = 0; i < kSeekPoints / 2; i++)
                m_points[i] = m_points[2 * i];
            m_nPoints = kSeekPoints / 2;
            m_spacing *= 2;
        }
        // Offsets count from the first frame, as the seek table requires, so the point is taken
        // before m_cbFrames grows.
        m_points[m_nPoints++] = {first, m_cbFrames, n};
        m_nextTarget = (first + n + m_spacing - 1) / m_spacing * m_spacing;
    }
    // The previous block enters the minimum only now that it is no longer the last. Blocks of 4096
    // and 1000 leave the minimum at 4096; another frame after them makes it 1000.
    if (m_lastBlock != 0 && (m_minBlockBeforeLast == 0 || m_lastBlock < m_minBlockBeforeLast))
        m_minBlockBeforeLast = m_lastBlock;
    m_lastBlock = n;
    const uint32_t cb32 = static_cast<uint32_t>(cb);
    m_minFrame = (m_minFrame == 0 || cb32 < m_minFrame) ? cb32 : m_minFrame;
    m_maxFrame = cb32 > m_maxFrame ? cb32 : m_maxFrame;
    m_cbFrames += cb;
    // Commit comes after the first sample number and the block length were read, since it changes
    // both.
    m_encoder.Commit();
    m_llFileBytes.store(static_cast<LONGLONG>(m_cbLead + m_cbFrames));
    // A digest written at a stop no longer covers the stream.
    if (m_bMd5OnDisk)
        return WriteStreamInfo(false);
    return S_OK;
}

// Takes bytes in pieces of any size. After a failure the encoder and the carry go back to the last
// mark, and m_cbData grows only by the bytes up to that mark.
HRESULT CFlacFormat::Write(const BYTE *pData, ULONG cbData) {
    if (!Begun())
        return E_UNEXPECTED;
    if (cbData == 0)
        return S_OK;
    if (pData == nullptr)
        return E_POINTER;
    const unsigned cbFrame = m_encoder.FrameBytes();
    // What a failure hands back to: the state after the last frame stored.
    unsigned markBuffered = m_encoder.Buffered();
    ULONG markUsed = 0;
    BYTE markCarry[sizeof m_carry];
    std::memcpy(markCarry, m_carry, m_cbCarry);
    unsigned markCbCarry = m_cbCarry;

    ULONG used = 0;
    HRESULT hr = S_OK;
    // The second condition stores a block that the last input bytes filled, so a successful call
    // never returns with a full block.
    while (used < cbData || m_encoder.BlockFull()) {
        if (m_encoder.BlockFull()) {
            hr = EmitFrame();
            if (FAILED(hr))
                break;
            markBuffered = 0;
            markUsed = used;
            markCbCarry = m_cbCarry;
            std::memcpy(markCarry, m_carry, m_cbCarry);
            continue;
        }
        // Bytes of a split sample frame wait in the carry and must be completed before direct
        // input resumes, or the order would break. With 4-byte frames, a 10-byte write passes 8
        // bytes on and carries 2; the next write first supplies the missing 2.
        if (m_cbCarry > 0 || cbData - used < cbFrame) {
            ULONG take = cbFrame - m_cbCarry;
            if (take > cbData - used)
                take = cbData - used;
            std::memcpy(m_carry + m_cbCarry, pData + used, take);
            m_cbCarry += take;
            used += take;
            if (m_cbCarry == cbFrame) {
                m_encoder.Take(m_carry, 1);
                m_cbCarry = 0;
            }
        } else {
            // Take may accept fewer frames than offered when the block fills up; the loop then
            // stores the block and offers the rest.
            const unsigned got = m_encoder.Take(pData + used, (cbData - used) / cbFrame);
            used += got * cbFrame;
        }
    }
    if (FAILED(hr)) {
        m_encoder.Rollback(markBuffered);
        m_cbCarry = markCbCarry;
        std::memcpy(m_carry, markCarry, markCbCarry);
        m_cbData += markUsed;
        return hr;
    }
    m_cbData += cbData;

    // The refresh of STREAMINFO, on the WAV schedule.
    if (m_cbData - m_cbAtRefresh < m_cbRefreshStep)
        return S_OK;
    const ULONGLONG now = m_pClock->NowMs();
    if (now - m_msAtRefresh < 100)
        return S_OK;
    // Both marks move before the refresh, so a failed one is not repeated at the very next call.
    // Its failure is this call's answer, though the bytes already count.
    m_cbAtRefresh = m_cbData;
    m_msAtRefresh = now;
    return WriteStreamInfo(false);
}

// The frame goes first because it adds to the seek points, the totals and the digest. Later steps
// run even after a failure, and the first failure is the answer.
HRESULT CFlacFormat::Flush() {
    HRESULT hr = S_OK;
    if (m_encoder.Buffered() > 0)
        hr = EmitFrame();
    HRESULT hrStep = WriteSeekTable();
    if (SUCCEEDED(hr))
        hr = hrStep;
    // The digest is written only when no samples are left in the encoder; after a failed frame it
    // would cover samples the file lacks.
    hrStep = WriteStreamInfo(m_encoder.Buffered() == 0);
    if (SUCCEEDED(hr))
        hr = hrStep;
    m_cbAtRefresh = m_cbData;
    m_msAtRefresh = m_pClock->NowMs();
    return hr;
}

HRESULT CFlacFormat::Rest() {
    if (!Begun())
        return S_OK;
    // An incomplete sample frame stays in the carry, so the next Write can complete it.
    return Flush();
}

HRESULT CFlacFormat::RewriteComments() {
    std::vector<BYTE> body, block;
    HRESULT hr = BuildComments(&body);
    if (FAILED(hr))
        return hr;
    const ULONG need = static_cast<ULONG>(kBlockHeader + body.size());
    // The room holds the comments alone, or the comments and a padding block.
    if (need != m_cbCommentRoom && need + kBlockHeader > m_cbCommentRoom)
        return S_FALSE;
    try {
        block.assign(m_cbCommentRoom, 0);
    } catch (const std::bad_alloc &) {
        return E_OUTOFMEMORY;
    }
    // Whichever block ends the room must carry the last-block flag, so without padding it moves to
    // the comments.
    const bool bAlone = need == m_cbCommentRoom;
    CFlacMetadata::PutHeader(block.data(), bAlone, CFlacMetadata::VorbisCommentType,
                             static_cast<uint32_t>(body.size()));
    std::memcpy(block.data() + kBlockHeader, body.data(), body.size());
    if (!bAlone)
        CFlacMetadata::PutHeader(block.data() + need, true, CFlacMetadata::PaddingType,
                                 m_cbCommentRoom - need - kBlockHeader);
    return WriteAt(m_offComment, block.data(), m_cbCommentRoom);
}

HRESULT CFlacFormat::Finish() {
    if (!Begun())
        return S_OK;
    // A partial sample frame is no sample.
    m_cbCarry = 0;
    HRESULT hr = Flush();
    HRESULT hrStep = RewriteComments();
    // S_FALSE: the comments outgrew their room and the first ones stay.
    const bool bKept = hrStep == S_FALSE;
    if (SUCCEEDED(hr) && FAILED(hrStep))
        hr = hrStep;
    // Tries the seek once more if an earlier step lost the position: EndFile cuts the file at the
    // current position, which must be the end of the frames.
    hrStep = ReturnToFrameEnd();
    if (SUCCEEDED(hr))
        hr = hrStep;
    hr = EndFile(hr);
    // The kept comments are reported only when everything else, the closing cut included,
    // succeeded; a failure takes precedence.
    return SUCCEEDED(hr) && bKept ? KAWRITER_S_COMMENTS_KEPT : hr;
}
