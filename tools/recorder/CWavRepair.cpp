// CWavRepair: reading the header, the new sizes, and writing them back.
#include "CWavRepair.h"

#include "CConsoleText.h"
#include "CErrorText.h"

#include <cstring>

namespace {

// A header longer than this (chunks in front of the data) is not one this
// writer leaves; reading it whole would gain nothing.
const DWORD kMaxHead = 1024 * 1024;
// Largest value a 32-bit size field holds. In RF64 it also marks a size whose real value stands in
// the ds64 chunk.
const ULONGLONG kMax32 = 0xFFFFFFFFull;

// Builds the little-endian value byte by byte, so `at` needs no alignment. There is no bounds
// check: the caller makes sure that four bytes exist from `at` on.
DWORD Get32(const std::vector<BYTE> &b, size_t at) {
    return static_cast<DWORD>(b[at]) | (static_cast<DWORD>(b[at + 1]) << 8) |
           (static_cast<DWORD>(b[at + 2]) << 16) | (static_cast<DWORD>(b[at + 3]) << 24);
}
ULONGLONG Get64(const std::vector<BYTE> &b, size_t at) {
    return Get32(b, at) | (static_cast<ULONGLONG>(Get32(b, at + 4)) << 32);
}
void Put32(std::vector<BYTE> &b, size_t at, DWORD v) {
    for (int i = 0; i < 4; ++i)
        b[at + i] = static_cast<BYTE>(v >> (8 * i));
}
void Put64(std::vector<BYTE> &b, size_t at, ULONGLONG v) {
    Put32(b, at, static_cast<DWORD>(v));
    Put32(b, at + 4, static_cast<DWORD>(v >> 32));
}
bool IsId(const std::vector<BYTE> &b, size_t at, const char *id) {
    return std::memcmp(&b[at], id, 4) == 0;
}
// Bytes outside printable ASCII become '?', so a damaged id cannot upset the message it is put
// into.
std::wstring IdText(const std::vector<BYTE> &b, size_t at) {
    std::wstring text;
    for (size_t i = at; i < at + 4; ++i)
        text += (b[i] >= 0x20 && b[i] < 0x7F) ? static_cast<wchar_t>(b[i]) : L'?';
    return text;
}

// The sizes a header states, for the report.
struct Sizes {
    bool bRf64;
    ULONGLONG riff;
    ULONGLONG data;
};

} // namespace

// Walks the chunks from offset 12 to "data" and notes the offsets that Rebuild and Run's size
// reader use later. The data chunk's own size is not checked, because that is the value a cut-off
// recording has wrong.
bool CWavRepair::Parse(std::wstring *pWhy) {
    const std::vector<BYTE> &b = m_Head;
    if (b.size() < 12) {
        *pWhy = L"it is too short for a RIFF header";
        return false;
    }
    const bool bRf64 = IsId(b, 0, "RF64");
    if (!IsId(b, 0, "RIFF") && !bRf64) {
        bool bZero = true;
        for (size_t i = 0; i < 12; ++i)
            bZero = bZero && b[i] == 0;
        *pWhy = bZero ? L"it has no RIFF header (its first bytes are zero)"
                      : L"it is not a RIFF file (it starts with '" + IdText(b, 0) + L"')";
        return false;
    }
    if (!IsId(b, 8, "WAVE")) {
        *pWhy = L"it is a RIFF file of type '" + IdText(b, 8) + L"', not WAVE";
        return false;
    }
    bool bFormat = false;
    // Positions and ends are 64-bit: a chunk size near 4 GiB must not wrap.
    const ULONGLONG cbHead = b.size();
    for (ULONGLONG at = 12;;) {
        // A chunk header is eight bytes, id and size; this check keeps the reads below inside the
        // buffer.
        if (at + 8 > cbHead) {
            *pWhy = L"it has no data chunk";
            // A head at the cap may be only part of the file, so the message claims no more than
            // was read.
            if (cbHead == kMaxHead)
                *pWhy += L" in its first MiB";
            return false;
        }
        const size_t i = static_cast<size_t>(at);
        const DWORD cb = Get32(b, i + 4);
        if (IsId(b, i, "data")) {
            // The block align from fmt is needed to cut the data to whole frames.
            if (!bFormat) {
                *pWhy = L"its data chunk comes before any fmt chunk";
                return false;
            }
            m_atDataSize = i + 4;
            break;
        }
        // With cb = 0xFFFFFFFF at offset 12 the end is 4294967315; in 32 bits it would wrap to 19
        // and pass both checks below.
        const ULONGLONG end = at + 8 + cb;
        if (end > m_cbFile) {
            *pWhy = L"its '" + IdText(b, i) + L"' chunk runs past the end of the file";
            return false;
        }
        // The chunk fits in the file but ends beyond the bytes loaded, so the header after it
        // cannot be read.
        if (end > cbHead) {
            *pWhy = L"it has no data chunk in its first MiB";
            return false;
        }
        if (IsId(b, i, "ds64")) {
            // 28 bytes hold three 64-bit sizes and the 32-bit table length. As the chunk must
            // stand at offset 12, an offset of 0 is free to mean "absent".
            if (cb < 28 || at != 12) {
                *pWhy = L"its ds64 chunk is not where RF64 puts it";
                return false;
            }
            m_atDs64 = i;
        } else if (IsId(b, i, "JUNK") && at == 12 && cb >= 28) {
            // Only a JUNK chunk at offset 12 counts, since ds64 has to stand right there once it
            // is converted.
            m_atJunk = i;
        } else if (IsId(b, i, "fmt ")) {
            // The block align is the two bytes at offset 12 of the chunk's body, so 14 bytes are
            // the least that hold it.
            if (cb < 14) {
                *pWhy = L"its fmt chunk is too short to describe the audio";
                return false;
            }
            m_nBlockAlign = static_cast<WORD>(b[i + 8 + 12] | (b[i + 8 + 13] << 8));
            bFormat = true;
        }
        // Chunks start at even offsets: a 5-byte chunk at 12 ends at 25, and the next begins at
        // 26.
        at = end + (cb & 1);
    }
    if (bRf64 && m_atDs64 == 0) {
        *pWhy = L"it is marked RF64 but has no ds64 chunk";
        return false;
    }
    return true;
}

// Landing on the end of the file is success, so no chunks at all also counts as well-formed. A
// failed read or a torn header answers false, which makes Run take the data to the end of the
// file.
bool CWavRepair::ChunksFollow(HANDLE h, ULONGLONG at) const {
    // A finish writes a few chunks at most; a long run of "chunks" is audio
    // that happens to look like them.
    const int kMaxChunks = 1024;
    for (int n = 0; n < kMaxChunks; ++n) {
        if (at >= m_cbFile)
            return true;
        if (m_cbFile - at < 8)
            return false;
        LARGE_INTEGER pos;
        pos.QuadPart = static_cast<LONGLONG>(at);
        std::vector<BYTE> head(8);
        DWORD cbRead = 0;
        if (!SetFilePointerEx(h, pos, nullptr, FILE_BEGIN) ||
            !ReadFile(h, head.data(), 8, &cbRead, nullptr) || cbRead != 8)
            return false;
        for (size_t i = 0; i < 4; ++i) {
            if (head[i] < 0x20 || head[i] >= 0x7F)
                return false;
        }
        const DWORD cb = Get32(head, 4);
        const ULONGLONG end = at + 8 + cb;
        if (end > m_cbFile)
            return false;
        // The pad byte of an odd last chunk may be missing.
        at = end == m_cbFile ? end : end + (cb & 1);
    }
    return false;
}

// Picks one of three layouts: plain 32-bit sizes, both sizes at their maximum when there is no
// room for ds64, or RF64. m_New keeps the length of m_Head in each, so it can be written back in
// place.
void CWavRepair::Rebuild(ULONGLONG cbData, std::wstring *pNote) {
    m_New = m_Head;
    // The RIFF size leaves out its own id and size field: a 1000-byte file states 992.
    const ULONGLONG cbRiff = m_cbFile - 8;
    // A file that already has a ds64 chunk stays RF64 even when its sizes would fit 32 bits.
    if (cbRiff <= kMax32 && m_atDs64 == 0) {
        Put32(m_New, 4, static_cast<DWORD>(cbRiff));
        // The data lies inside the RIFF body, so its size fits whenever cbRiff does.
        Put32(m_New, m_atDataSize, static_cast<DWORD>(cbData));
        return;
    }
    size_t atDs64 = m_atDs64 != 0 ? m_atDs64 : m_atJunk;
    if (atDs64 == 0) {
        Put32(m_New, 4, static_cast<DWORD>(kMax32));
        Put32(m_New, m_atDataSize, static_cast<DWORD>(kMax32));
        *pNote = L"the file is larger than a WAV header can describe and has no room for "
                 L"RF64 sizes: both sizes are set to their largest value";
        return;
    }
    // The JUNK room becomes ds64 of the same length (its table stays empty).
    std::memcpy(&m_New[0], "RF64", 4);
    Put32(m_New, 4, static_cast<DWORD>(kMax32));
    if (m_atDs64 == 0) {
        std::memcpy(&m_New[atDs64], "ds64", 4);
        // The table length follows the three 64-bit sizes. It is zeroed only for converted JUNK;
        // an existing ds64 keeps its table.
        Put32(m_New, atDs64 + 4 + 4 + 24, 0);
    }
    Put64(m_New, atDs64 + 8, cbRiff);
    Put64(m_New, atDs64 + 16, cbData);
    // ds64's third size is the count of frames; 0 when the block align is unknown.
    Put64(m_New, atDs64 + 24, m_nBlockAlign != 0 ? cbData / m_nBlockAlign : 0);
    Put32(m_New, m_atDataSize, static_cast<DWORD>(kMax32));
}

// Reads the head, parses it, settles the data size, rebuilds the header and writes it only if it
// differs. A dry run follows the same path up to the write and also answers Repaired.
CWavRepair::Outcome CWavRepair::Run(const std::wstring &path, bool bDryRun, std::wstring *pReport) {
    const DWORD access = bDryRun ? GENERIC_READ : GENERIC_READ | GENERIC_WRITE;
    // Sharing only reads makes the open fail while another program has the file open for writing.
    HANDLE h = CreateFileW(path.c_str(), access, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        *pReport = L"cannot open '" + path + L"': " +
                   CErrorText::Describe(HRESULT_FROM_WIN32(GetLastError())) + L"\n";
        return Refused;
    }
    LARGE_INTEGER size = {};
    DWORD cbRead = 0;
    bool ok = GetFileSizeEx(h, &size) != 0;
    if (ok) {
        m_cbFile = static_cast<ULONGLONG>(size.QuadPart);
        m_Head.resize(static_cast<size_t>(m_cbFile < kMaxHead ? m_cbFile : kMaxHead));
        // An empty file skips the read and is refused by Parse as too short.
        ok = m_Head.empty() ||
             (ReadFile(h, m_Head.data(), static_cast<DWORD>(m_Head.size()), &cbRead, nullptr) &&
              cbRead == m_Head.size());
    }
    if (!ok) {
        *pReport = L"cannot read '" + path + L"': " +
                   CErrorText::Describe(HRESULT_FROM_WIN32(GetLastError())) + L"\n";
        CloseHandle(h);
        return Refused;
    }
    std::wstring why;
    if (!Parse(&why)) {
        CloseHandle(h);
        *pReport = L"cannot repair '" + path + L"': " + why + L"\n";
        return Refused;
    }
    // Cut right behind the data size field: this is all that is compared and written back, so the
    // write ends where the audio begins.
    m_Head.resize(m_atDataSize + 4);

    // Serves the old and the new header alike: the RF64 mark in `b` decides where the sizes are
    // read, and converted JUNK lies at the offset ds64 then has.
    auto stated = [this](const std::vector<BYTE> &b) {
        Sizes s;
        s.bRf64 = IsId(b, 0, "RF64");
        const size_t at = m_atDs64 != 0 ? m_atDs64 : m_atJunk;
        s.riff = s.bRf64 ? Get64(b, at + 8) : Get32(b, 4);
        s.data = s.bRf64 ? Get64(b, at + 16) : Get32(b, m_atDataSize);
        return s;
    };
    const Sizes before = stated(m_Head);
    // The data keeps its stated size when what follows it is a finish's
    // chunks (or nothing); otherwise it runs to the end of the file, in
    // whole frames.
    const ULONGLONG atData = m_atDataSize + 4;
    const ULONGLONG cbAvailable = m_cbFile - atData;
    const ULONGLONG cbFrame = m_nBlockAlign != 0 ? m_nBlockAlign : 1;
    // With 1003 bytes available and 4-byte frames, 1003 - 3 = 1000 bytes are kept.
    ULONGLONG cbData = cbAvailable - cbAvailable % cbFrame;
    // The pad byte of an odd data size is skipped before looking for chunks. A stated size beyond
    // the file's end fails the first test.
    if (before.data <= cbAvailable && ChunksFollow(h, atData + before.data + (before.data & 1)))
        cbData = before.data;
    std::wstring note;
    Rebuild(cbData, &note);
    if (m_New == m_Head) {
        CloseHandle(h);
        *pReport = L"'" + path + L"': " +
                   (note.empty() ? L"the sizes already match the file" : note) +
                   L"; nothing changed\n";
        return AlreadyRight;
    }
    const Sizes after = stated(m_New);
    std::wstring report = L"'" + path + L"': " + (bDryRun ? L"would set " : L"set ");
    if (after.bRf64 && !before.bRf64)
        report += L"the RF64 layout, ";
    report += CConsoleText::Format(L"RIFF size %llu -> %llu, data size %llu -> %llu", before.riff,
                                   after.riff, before.data, after.data);
    report += L" (from the file's length, " + CConsoleText::Format(L"%llu", m_cbFile) +
              L" bytes; the audio bytes are not touched)\n";
    if (!note.empty())
        report += L"  note: " + note + L"\n";
    if (bDryRun) {
        CloseHandle(h);
        *pReport = report + L"  nothing written (--dry-run)\n";
        return Repaired;
    }
    LARGE_INTEGER zero = {};
    DWORD cbWritten = 0;
    ok = SetFilePointerEx(h, zero, nullptr, FILE_BEGIN) &&
         WriteFile(h, m_New.data(), static_cast<DWORD>(m_New.size()), &cbWritten, nullptr) &&
         cbWritten == m_New.size() && FlushFileBuffers(h);
    // Saved before CloseHandle, which may change the last error.
    const DWORD error = GetLastError();
    CloseHandle(h);
    if (!ok) {
        *pReport = L"cannot write the header of '" + path + L"': " +
                   CErrorText::Describe(HRESULT_FROM_WIN32(error)) + L"\n";
        return Refused;
    }
    *pReport = report;
    return Repaired;
}
