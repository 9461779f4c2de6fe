// CFlacRepair: the metadata, the frame walk and the new STREAMINFO.
#include "CFlacRepair.h"

#include <cstring>

#include "CConsoleText.h"
#include "CErrorText.h"
#include "common/flac/CFlacCrc.h"

namespace {
// The longest frame header: sync, two field bytes, a 7-byte number, a
// 16-bit block size, a 16-bit rate and the CRC-8.
const size_t kMaxHeader = 16;
// Fill asks for this much at a time, so the byte-by-byte search in Walk costs one read per MiB
// rather than one per step.
const DWORD kReadChunk = 1 << 20;

// FLAC stores its numbers big-endian, so the fields are put together byte by byte rather than
// copied into an integer.
unsigned Get16(const BYTE *p) {
    return static_cast<unsigned>(p[0]) << 8 | p[1];
}
DWORD Get24(const BYTE *p) {
    return static_cast<DWORD>(p[0]) << 16 | static_cast<DWORD>(p[1]) << 8 | p[2];
}
void Put16(BYTE *p, unsigned v) {
    p[0] = static_cast<BYTE>(v >> 8);
    p[1] = static_cast<BYTE>(v);
}
void Put24(BYTE *p, DWORD v) {
    p[0] = static_cast<BYTE>(v >> 16);
    p[1] = static_cast<BYTE>(v >> 8);
    p[2] = static_cast<BYTE>(v);
}
// The 36-bit sample count shares its first byte with the bit depth.
ULONGLONG GetTotal(const BYTE *info) {
    // The low four bits of byte 13 are bits 32 to 35 of the count; bytes 14 to 17 follow, highest
    // first.
    ULONGLONG total = info[13] & 0x0F;
    for (int i = 14; i < 18; ++i)
        total = total << 8 | info[i];
    return total;
}
void PutTotal(BYTE *info, ULONGLONG total) {
    // The upper half of byte 13 belongs to the bit depth and has to survive the write.
    info[13] = static_cast<BYTE>((info[13] & 0xF0) | ((total >> 32) & 0x0F));
    for (int i = 0; i < 4; ++i)
        info[17 - i] = static_cast<BYTE>(total >> (8 * i));
}
// An MD5 of sixteen zero bytes is FLAC's way of saying that none was computed.
bool Md5Set(const BYTE *info) {
    for (int i = 18; i < 34; ++i)
        if (info[i] != 0)
            return true;
    return false;
}

// A read that meets the end of the file still succeeds with fewer bytes, so callers compare
// *pcbRead with what they asked for.
bool ReadAt(HANDLE h, ULONGLONG at, BYTE *p, DWORD cb, DWORD *pcbRead) {
    LARGE_INTEGER pos;
    pos.QuadPart = static_cast<LONGLONG>(at);
    return SetFilePointerEx(h, pos, nullptr, FILE_BEGIN) && ReadFile(h, p, cb, pcbRead, nullptr);
}
} // namespace

// Goes by the first four bytes, not the file's extension. A file that cannot be opened or is
// shorter than the marker is not claimed. Write sharing lets the test succeed on a file another
// program has open for writing.
bool CFlacRepair::Claims(const std::wstring &path) {
    HANDLE h = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return false;
    BYTE magic[4] = {};
    DWORD cb = 0;
    const bool bFlac = ReadFile(h, magic, sizeof(magic), &cb, nullptr) && cb == sizeof(magic) &&
                       std::memcmp(magic, "fLaC", 4) == 0;
    CloseHandle(h);
    return bFlac;
}

bool CFlacRepair::ReadMetadata(std::wstring *pWhy) {
    // The stream marker (4 bytes), the block header (4) and the STREAMINFO body (34).
    BYTE head[8 + 34];
    DWORD cb = 0;
    if (!ReadAt(m_hFile, 0, head, sizeof(head), &cb) || cb != sizeof(head)) {
        *pWhy = L"it is too short for a FLAC stream marker and its STREAMINFO";
        return false;
    }
    if (std::memcmp(head, "fLaC", 4) != 0) {
        *pWhy = L"it does not start with the FLAC stream marker";
        return false;
    }
    // The top bit of the block's first byte only marks the last block, so it is masked off before
    // the type is compared; type 0 is STREAMINFO.
    if ((head[4] & 0x7F) != 0 || Get24(head + 5) != 34) {
        *pWhy = L"its first metadata block is not a STREAMINFO of 34 bytes";
        return false;
    }
    std::memcpy(m_Info, head + 8, sizeof(m_Info));
    // The rate is 20 bits across three bytes. For 0A C4 4x: 0xA000 | 0xC40 | 4 = 0xAC44, that is
    // 44100 Hz.
    m_Rate = static_cast<DWORD>(m_Info[10]) << 12 | static_cast<DWORD>(m_Info[11]) << 4 |
             m_Info[12] >> 4;
    m_Channels = ((m_Info[12] >> 1) & 7) + 1;
    // The depth is stored minus one in five bits split over two bytes: 16 bits is 01111, a 0 at
    // the bottom of byte 12 and F at the top of byte 13.
    m_Bits = ((m_Info[12] & 1) << 4 | m_Info[13] >> 4) + 1;
    if (m_Rate == 0 || m_Bits < 4) {
        *pWhy = L"its STREAMINFO states a sample rate of 0 or fewer than 4 bits";
        return false;
    }
    // The blocks behind STREAMINFO, up to the one marked last.
    bool bLast = (head[4] & 0x80) != 0;
    ULONGLONG at = sizeof(head);
    while (!bLast) {
        BYTE block[4];
        if (!ReadAt(m_hFile, at, block, sizeof(block), &cb) || cb != sizeof(block)) {
            *pWhy = L"its metadata blocks run past the end of the file";
            return false;
        }
        // Type 127 is forbidden by the format, and a second STREAMINFO (type 0) cannot follow the
        // first. Either means the chain of blocks has led to something that is not metadata.
        if ((block[0] & 0x7F) == 127 || (block[0] & 0x7F) == 0) {
            *pWhy = CConsoleText::Format(L"its metadata block at byte %llu has the invalid type %u",
                                         at, block[0] & 0x7F);
            return false;
        }
        bLast = (block[0] & 0x80) != 0;
        // Each pass moves on by at least the 4-byte block header, so the loop ends even if no
        // block is marked last.
        at += 4 + Get24(block + 1);
        // Ending exactly at the end of the file is accepted: that is a stream with metadata and no
        // frames yet.
        if (at > m_cbFile) {
            *pWhy = L"its metadata blocks run past the end of the file";
            return false;
        }
    }
    m_atAudio = at;
    return true;
}

// Makes the buffer reach up to end, or to the end of the file if that comes first; false means a
// read failed, not that the file ran out. The buffer may move when it grows, so positions are kept
// as file offsets and not as pointers.
bool CFlacRepair::Fill(ULONGLONG end) {
    if (end > m_cbFile)
        end = m_cbFile;
    while (m_atBuffer + m_Buffer.size() < end) {
        const ULONGLONG from = m_atBuffer + m_Buffer.size();
        const ULONGLONG left = m_cbFile - from;
        const DWORD want = left < kReadChunk ? static_cast<DWORD>(left) : kReadChunk;
        const size_t old = m_Buffer.size();
        m_Buffer.resize(old + want);
        DWORD cb = 0;
        if (!ReadAt(m_hFile, from, m_Buffer.data() + old, want, &cb) || cb != want)
            return false;
    }
    return true;
}

// Forgets the bytes before offset, which must lie within the buffered range; those behind it move
// to the front.
void CFlacRepair::Drop(ULONGLONG offset) {
    const size_t cb = static_cast<size_t>(offset - m_atBuffer);
    m_Buffer.erase(m_Buffer.begin(), m_Buffer.begin() + cb);
    m_atBuffer = offset;
}

// Reads a frame header at a file offset that Fill has already buffered. Its channels, depth and
// rate must agree with STREAMINFO, which weeds out chance sync patterns in the audio data. With
// bAnyNumber the frame's place in the numbering is not checked. *pHeader is written only on
// success.
bool CFlacRepair::ParseHeader(ULONGLONG at, bool bAnyNumber, Header *pHeader) const {
    const ULONGLONG have = m_atBuffer + m_Buffer.size() - at;
    if (have < 6)
        return false;
    BYTE h[kMaxHeader];
    const size_t cbHave = have < kMaxHeader ? static_cast<size_t>(have) : kMaxHeader;
    for (size_t i = 0; i < cbHave; ++i)
        h[i] = At(at + i);
    // The lowest bit of the second byte is left out of the sync test because it selects the
    // numbering: F8 for fixed block sizes, F9 for variable ones.
    if (h[0] != 0xFF || (h[1] & 0xFE) != 0xF8)
        return false;
    Header header;
    header.bVariable = (h[1] & 1) != 0;
    const unsigned blockCode = h[2] >> 4;
    const unsigned rateCode = h[2] & 0x0F;
    const unsigned channelCode = h[3] >> 4;
    const unsigned bitsCode = (h[3] >> 1) & 7;
    // These are the codes the format reserves or forbids, and a low bit that must be 0.
    if (blockCode == 0 || rateCode == 15 || channelCode > 10 || bitsCode == 3 || (h[3] & 1))
        return false;
    // Codes 8 to 10 are the stereo modes that store a difference channel; they still carry two
    // channels.
    const unsigned channels = channelCode < 8 ? channelCode + 1 : 2;
    static const unsigned kBits[8] = {0, 8, 12, 0, 16, 20, 24, 32};
    if (channels != m_Channels || (bitsCode != 0 && kBits[bitsCode] != m_Bits))
        return false;

    // The frame or sample number, coded like UTF-8 in up to 7 bytes.
    size_t i = 4;
    // Example: C4 80 has one 1 after the top bit, so extra is 1; the lead byte gives 4 and the
    // next adds six bits: 4 << 6 | 0 = 256.
    unsigned extra = 0;
    ULONGLONG number = 0;
    if (h[i] < 0x80) {
        number = h[i];
    } else if (h[i] >= 0xC0 && h[i] < 0xFF) {
        // Each 1 after the lead byte's top bit is one continuation byte.
        while (h[i] & (0x40 >> extra))
            ++extra;
        number = h[i] & (0x3F >> extra);
        // Frame numbers have at most 31 bits (six bytes); sample numbers have 36 and may take the
        // seventh.
        if (extra > 6 || (!header.bVariable && extra > 5))
            return false;
    } else {
        return false;
    }
    // Reserves the longest remainder: two bytes of block size, two of rate and the CRC-8. The
    // reads below therefore need no checks of their own, and the longest number gives 4 + 1 + 6 +
    // 5 = 16, just kMaxHeader.
    if (i + 1 + extra + 5 > cbHave)
        return false;
    for (unsigned k = 0; k < extra; ++k) {
        const BYTE b = h[++i];
        if ((b & 0xC0) != 0x80)
            return false;
        number = number << 6 | (b & 0x3F);
    }
    ++i;
    header.number = number;

    // Codes 2 to 5 give 576 to 4608 and 8 to 15 give 256 to 32768. Codes 6 and 7 put the size
    // minus one behind the number; it must be consumed before the rate, which follows it.
    if (blockCode == 1)
        header.blockSize = 192;
    else if (blockCode <= 5)
        header.blockSize = 576u << (blockCode - 2);
    else if (blockCode == 6)
        header.blockSize = h[i++] + 1u;
    else if (blockCode == 7) {
        header.blockSize = Get16(h + i) + 1u;
        i += 2;
    } else
        header.blockSize = 256u << (blockCode - 8);

    static const DWORD kRates[12] = {0,     88200, 176400, 192000, 8000,  16000,
                                     22050, 24000, 32000,  44100,  48000, 96000};
    // Rate code 0 refers to STREAMINFO, so 0 here means there is nothing to compare. Codes 12, 13
    // and 14 carry kHz, Hz and tens of Hz: 4410 under code 14 is 44100.
    DWORD rate = rateCode < 12 ? kRates[rateCode] : 0;
    if (rateCode == 12)
        rate = h[i++] * 1000u;
    else if (rateCode == 13) {
        rate = Get16(h + i);
        i += 2;
    } else if (rateCode == 14) {
        rate = Get16(h + i) * 10u;
        i += 2;
    }
    if (rate != 0 && rate != m_Rate)
        return false;
    if (i + 1 > cbHave || CFlacCrc::Crc8(h, i) != h[i])
        return false;
    // Fixed-size streams number their frames, variable ones give the first sample's number, so the
    // expected value comes from the matching counter. A stream cannot change between the two after
    // its first frame.
    if (!bAnyNumber) {
        if (m_nFrames != 0 && header.bVariable != m_bVariable)
            return false;
        if (header.number != (header.bVariable ? m_nSamples : m_nFrames))
            return false;
    }
    *pHeader = header;
    return true;
}

// Follows the frames from m_atAudio and gathers the figures Run writes. Damage merely ends the
// walk, with m_atEnd behind the last whole frame; false is kept for read errors. The counters are
// added to and not reset, so they must be zero on entry.
bool CFlacRepair::Walk() {
    ULONGLONG pos = m_atAudio;
    m_atBuffer = pos;
    m_Buffer.clear();
    m_atEnd = pos;
    for (;;) {
        if (!Fill(pos + kMaxHeader))
            return false;
        Header header;
        if (pos >= m_cbFile || !ParseHeader(pos, false, &header))
            break;
        // The frame ends at the next header that continues the numbering
        // and makes this frame's CRC-16 hold, or at the end of the file.
        m_bVariable = header.bVariable;
        const ULONGLONG next = header.bVariable ? m_nSamples + header.blockSize : m_nFrames + 1;
        ULONGLONG end = 0;
        // FLAC frames do not state their length, so each later offset is tried as the end. The end
        // of the file itself is a candidate too, for the last frame.
        for (ULONGLONG c = pos + 6; c <= m_cbFile && end == 0; ++c) {
            if (!Fill(c + kMaxHeader))
                return false;
            const bool bEof = c == m_cbFile;
            // A cheap look at the two sync bytes spares most offsets the full header parse.
            if (!bEof && (At(c) != 0xFF || c + 1 >= m_cbFile || (At(c + 1) & 0xFE) != 0xF8))
                continue;
            Header following;
            if (!bEof) {
                // The candidate is judged as the frame after this one.
                const ULONGLONG frames = m_nFrames, samples = m_nSamples;
                // ParseHeader checks numbers against the members, so they are moved on by one
                // frame for the call and put back whatever it answers.
                m_nFrames = frames + 1;
                m_nSamples = samples + header.blockSize;
                const bool bHeader = ParseHeader(c, false, &following);
                m_nFrames = frames;
                m_nSamples = samples;
                if (!bHeader || following.number != next)
                    continue;
            }
            const size_t from = static_cast<size_t>(pos - m_atBuffer);
            // A CRC-16 run over a frame including its own stored CRC comes out as 0. A sync
            // pattern inside the audio data that passed the header test fails here, and the search
            // goes on.
            if (CFlacCrc::Crc16(m_Buffer.data() + from, static_cast<size_t>(c - pos)) == 0)
                end = c;
        }
        // No end fits: the frame at pos is torn or damaged and is not counted.
        if (end == 0)
            break;
        const DWORD cbFrame = static_cast<DWORD>(end - pos);
        if (m_nFrames == 0 || cbFrame < m_cbMinFrame)
            m_cbMinFrame = cbFrame;
        if (cbFrame > m_cbMaxFrame)
            m_cbMaxFrame = cbFrame;
        // The last block may be shorter and does not count towards the minimum, so a size is
        // entered only once another frame follows it. Blocks of 4096, 4096 and 1000 give a minimum
        // of 4096.
        if (m_nFrames != 0 && (m_MinBlock == 0 || m_LastBlock < m_MinBlock))
            m_MinBlock = m_LastBlock;
        if (header.blockSize > m_MaxBlock)
            m_MaxBlock = header.blockSize;
        m_LastBlock = header.blockSize;
        ++m_nFrames;
        m_nSamples += header.blockSize;
        pos = end;
        m_atEnd = end;
        Drop(pos);
    }
    // A lone frame has no successor to enter its size, so it serves as its own minimum.
    if (m_nFrames == 1)
        m_MinBlock = m_LastBlock;
    // A tail that holds another frame header is damage inside the stream,
    // not a frame the crash left partial.
    if (!Fill(m_cbFile))
        return false;
    Header any;
    // Starts one byte on, since a header at m_atEnd would be that of the broken frame itself.
    // Numbers are ignored because frames behind a gap need not continue the count.
    for (ULONGLONG c = m_atEnd + 1; c + 1 < m_cbFile && !m_bMoreFrames; ++c)
        m_bMoreFrames = At(c) == 0xFF && ParseHeader(c, true, &any);
    return true;
}

// Nothing is written until the whole file has been walked and the report composed. Refused covers
// each failure, including one while writing; a dry run that finds work answers Repaired as well.
CFlacRepair::Outcome CFlacRepair::Run(const std::wstring &path, bool bDryRun, bool bTruncateTorn,
                                      std::wstring *pReport) {
    // A dry run asks for no write access, so it also works on a read-only file. Without write
    // sharing, the open fails while another program is still writing the file.
    const DWORD access = bDryRun ? GENERIC_READ : GENERIC_READ | GENERIC_WRITE;
    m_hFile = CreateFileW(path.c_str(), access, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                          FILE_ATTRIBUTE_NORMAL, nullptr);
    if (m_hFile == INVALID_HANDLE_VALUE) {
        *pReport = L"cannot open '" + path + L"': " +
                   CErrorText::Describe(HRESULT_FROM_WIN32(GetLastError())) + L"\n";
        return Refused;
    }
    // Closes the file on each return below and resets the member through the reference.
    struct Closer {
        HANDLE &h;
        ~Closer() {
            CloseHandle(h);
            h = INVALID_HANDLE_VALUE;
        }
    } closer{m_hFile};
    LARGE_INTEGER size = {};
    if (!GetFileSizeEx(m_hFile, &size)) {
        *pReport = L"cannot read '" + path + L"': " +
                   CErrorText::Describe(HRESULT_FROM_WIN32(GetLastError())) + L"\n";
        return Refused;
    }
    m_cbFile = static_cast<ULONGLONG>(size.QuadPart);
    std::wstring why;
    if (!ReadMetadata(&why)) {
        *pReport = L"cannot repair '" + path + L"': " + why + L"\n";
        return Refused;
    }
    if (!Walk()) {
        *pReport = L"cannot read '" + path + L"': " +
                   CErrorText::Describe(HRESULT_FROM_WIN32(GetLastError())) + L"\n";
        return Refused;
    }

    // The new STREAMINFO body.
    BYTE info[34];
    std::memcpy(info, m_Info, sizeof(info));
    const unsigned statedMin = Get16(m_Info);
    const unsigned statedMax = Get16(m_Info + 2);
    // Stated block sizes are kept unless they are invalid or the frames contradict them. A header
    // left at 0..0 over frames of 4096 becomes 4096..4096.
    if (m_nFrames != 0 && (statedMin < 16 || statedMin > statedMax || statedMax < m_MaxBlock ||
                           (m_nFrames > 1 && statedMin > m_MinBlock))) {
        // STREAMINFO allows no minimum below 16, so a smaller one is raised when the maximum
        // permits it.
        Put16(info, m_MinBlock < 16 && m_MaxBlock >= 16 ? 16 : m_MinBlock);
        Put16(info + 2, m_MaxBlock);
    }
    Put24(info + 4, m_cbMinFrame);
    Put24(info + 7, m_cbMaxFrame);
    PutTotal(info, m_nSamples);
    const ULONGLONG statedTotal = GetTotal(m_Info);
    const ULONGLONG cbTail = m_cbFile - m_atEnd;
    // With frames behind the damage, cutting at m_atEnd would throw away audio, so the tail then
    // stays even if truncation was asked for.
    const bool bTruncate = bTruncateTorn && cbTail != 0 && !m_bMoreFrames;
    // The MD5 is of the samples the count states: another count (or fewer
    // frames) makes it describe samples the file does not hold.
    const bool bClearMd5 = Md5Set(m_Info) && (statedTotal != m_nSamples || bTruncate);
    if (bClearMd5)
        std::memset(info + 18, 0, 16);

    const std::wstring verb = bDryRun ? L"would " : L"";
    std::wstring report = L"'" + path + L"': ";
    // Comparing the whole body makes a second run over a repaired file find nothing to change.
    const bool bChange = std::memcmp(info, m_Info, sizeof(info)) != 0;
    const std::wstring frames =
        CConsoleText::Format(L"%llu whole frame%ls", m_nFrames, m_nFrames == 1 ? L"" : L"s");
    if (bChange) {
        report += verb + L"set" +
                  CConsoleText::Format(L" total samples %llu -> %llu", statedTotal, m_nSamples);
        report +=
            CConsoleText::Format(L", frame sizes %lu..%lu -> %lu..%lu bytes", Get24(m_Info + 4),
                                 Get24(m_Info + 7), m_cbMinFrame, m_cbMaxFrame);
        if (Get16(info) != statedMin || Get16(info + 2) != statedMax)
            report += CConsoleText::Format(L", block sizes %u..%u -> %u..%u", statedMin, statedMax,
                                           Get16(info), Get16(info + 2));
        if (bClearMd5)
            report += L", MD5 unset (it described other samples)";
        report += L" from its " + frames + L" (the frames are not touched)\n";
    } else {
        report += L"STREAMINFO already matches its " + frames;
        report += cbTail == 0 ? L"; nothing changed\n" : L"\n";
    }
    if (cbTail != 0) {
        const std::wstring tail = CConsoleText::Format(
            L"  the last %llu bytes (from byte %llu) are not a whole frame", cbTail, m_atEnd);
        if (m_bMoreFrames)
            report += tail + L": a damaged frame with more frames behind it; left as they are\n";
        else if (bTruncate)
            report += tail + L": a frame the crash left partial; " + verb + L"cut off\n";
        else
            report += tail + L": a frame the crash left partial; left as they are "
                             L"(--truncate-torn cuts them off)\n";
    }
    // A tail that is only reported, not cut, still counts as AlreadyRight.
    if (!bChange && !bTruncate) {
        *pReport = report;
        return AlreadyRight;
    }
    if (bDryRun) {
        *pReport = report + L"  nothing written (--dry-run)\n";
        return Repaired;
    }
    LARGE_INTEGER at;
    // Behind the marker and the block header, both of which stay. The body keeps its 34 bytes, so
    // nothing after it moves.
    at.QuadPart = 8;
    DWORD cbWritten = 0;
    bool ok = !bChange || (SetFilePointerEx(m_hFile, at, nullptr, FILE_BEGIN) &&
                           WriteFile(m_hFile, info, sizeof(info), &cbWritten, nullptr) &&
                           cbWritten == sizeof(info));
    // The tail is cut only after the header was written in full; a failed write leaves the file's
    // length alone.
    if (ok && bTruncate) {
        at.QuadPart = static_cast<LONGLONG>(m_atEnd);
        ok = SetFilePointerEx(m_hFile, at, nullptr, FILE_BEGIN) && SetEndOfFile(m_hFile);
    }
    // Flushing before the answer lets a late disk error turn into Refused instead of a reported
    // success.
    ok = ok && FlushFileBuffers(m_hFile);
    if (!ok) {
        *pReport = L"cannot write '" + path + L"': " +
                   CErrorText::Describe(HRESULT_FROM_WIN32(GetLastError())) + L"\n";
        return Refused;
    }
    *pReport = report;
    return Repaired;
}
