// Builds the ID3v2.3 tag at the front of MP3 output from the comments.
#include "dsfilters/norvaudiowriter/meta/CId3v2TagBuilder.h"

#include <cstring>
#include <new>

namespace {

const BYTE kEncodingLatin1 = 0;
const BYTE kEncodingUtf16 = 1;
const DWORD kFrameHeaderSize = 10;

struct TextFrame {
    CAudioCommentSet::Field field;
    const char *pszId;
};

// The text frames in the order they are written; the year may become TYER,
// TDAT and TIME or a TXXX frame, and COMM follows them all.
const TextFrame kTextFrames[] = {
    {CAudioCommentSet::Title, "TIT2"}, {CAudioCommentSet::Artist, "TPE1"},
    {CAudioCommentSet::Album, "TALB"}, {CAudioCommentSet::Year, "TYER"},
    {CAudioCommentSet::Track, "TRCK"}, {CAudioCommentSet::Genre, "TCON"},
};

// The frame a tag carries when no comment has text: version 2.3 wants at
// least one frame, and a tag written at the open keeps its room for the
// comments of the finish.
const char kPlaceholderId[] = "TSSE";
const wchar_t kPlaceholderText[] = L"KA Audio Writer";

bool FitsLatin1(const std::wstring &text) {
    for (wchar_t c : text) {
        if (static_cast<unsigned>(c) > 0xFF)
            return false;
    }
    return true;
}

void PutBE32(std::vector<BYTE> &out, size_t at, DWORD value) {
    out[at] = static_cast<BYTE>(value >> 24);
    out[at + 1] = static_cast<BYTE>(value >> 16);
    out[at + 2] = static_cast<BYTE>(value >> 8);
    out[at + 3] = static_cast<BYTE>(value);
}

bool IsHighSurrogate(unsigned c) {
    return c >= 0xD800 && c <= 0xDBFF;
}

bool IsLowSurrogate(unsigned c) {
    return c >= 0xDC00 && c <= 0xDFFF;
}

// The text in the encoding its characters allow, after the encoding byte.
// A UTF-16 text starts with the little-endian byte-order mark; a surrogate
// without its partner becomes U+FFFD, since readers cut or garble a tag
// at one.
void AppendText(std::vector<BYTE> &out, BYTE encoding, const std::wstring &text) {
    if (encoding == kEncodingLatin1) {
        for (wchar_t c : text)
            out.push_back(static_cast<BYTE>(c));
        return;
    }
    out.push_back(0xFF);
    out.push_back(0xFE);
    const size_t cch = text.size();
    for (size_t i = 0; i < cch; i++) {
        unsigned c = static_cast<unsigned>(text[i]) & 0xFFFF;
        if (IsHighSurrogate(c) && i + 1 < cch &&
            IsLowSurrogate(static_cast<unsigned>(text[i + 1]) & 0xFFFF)) {
            out.push_back(static_cast<BYTE>(c));
            out.push_back(static_cast<BYTE>(c >> 8));
            c = static_cast<unsigned>(text[++i]) & 0xFFFF;
        } else if (IsHighSurrogate(c) || IsLowSurrogate(c)) {
            c = 0xFFFD;
        }
        out.push_back(static_cast<BYTE>(c));
        out.push_back(static_cast<BYTE>(c >> 8));
    }
}

// The encoding byte and an empty, terminated string in that encoding (a
// UTF-16 one has a byte-order mark too).
void AppendEncodingAndTerminated(std::vector<BYTE> &out, BYTE encoding, const std::wstring &text) {
    out.push_back(encoding);
    AppendText(out, encoding, text);
    out.push_back(0);
    if (encoding == kEncodingUtf16)
        out.push_back(0);
}

// Starts a frame: its four-letter id, a size to be filled in and no flags.
size_t BeginFrame(std::vector<BYTE> &out, const char *pszId) {
    const size_t at = out.size();
    out.insert(out.end(), pszId, pszId + 4);
    out.insert(out.end(), 6, 0);
    return at;
}

// Frame sizes in version 2.3 are plain 32-bit big-endian numbers that
// exclude the frame header.
void EndFrame(std::vector<BYTE> &out, size_t at) {
    PutBE32(out, at + 4, static_cast<DWORD>(out.size() - at - kFrameHeaderSize));
}

bool IsDigits(const std::wstring &text, size_t at, size_t count) {
    if (at + count > text.size())
        return false;
    for (size_t i = at; i < at + count; i++) {
        if (text[i] < L'0' || text[i] > L'9')
            return false;
    }
    return true;
}

int Number(const std::wstring &text, size_t at, size_t count) {
    int n = 0;
    for (size_t i = at; i < at + count; i++)
        n = n * 10 + (text[i] - L'0');
    return n;
}

// A year comment in version 2.3's terms: TYER is exactly four digits, TDAT
// the day and month as DDMM, TIME the hour and minute as HHMM. The year is
// read as "YYYY", "YYYY-MM-DD", "YYYY-MM-DDTHH:MM" or "YYYY-MM-DD HH:MM";
// false for any other text, which then goes into a TXXX frame.
struct YearParts {
    std::wstring year, ddmm, hhmm;
};

bool ReadYear(const std::wstring &text, YearParts *pParts) {
    if (!IsDigits(text, 0, 4))
        return false;
    pParts->year = text.substr(0, 4);
    if (text.size() == 4)
        return true;
    if (text.size() != 10 && text.size() != 16)
        return false;
    if (text[4] != L'-' || !IsDigits(text, 5, 2) || text[7] != L'-' || !IsDigits(text, 8, 2))
        return false;
    const int month = Number(text, 5, 2), day = Number(text, 8, 2);
    if (month < 1 || month > 12 || day < 1 || day > 31)
        return false;
    pParts->ddmm = text.substr(8, 2) + text.substr(5, 2);
    if (text.size() == 10)
        return true;
    if ((text[10] != L'T' && text[10] != L' ') || !IsDigits(text, 11, 2) || text[13] != L':' ||
        !IsDigits(text, 14, 2))
        return false;
    if (Number(text, 11, 2) > 23 || Number(text, 14, 2) > 59)
        return false;
    pParts->hhmm = text.substr(11, 2) + text.substr(14, 2);
    return true;
}

void AppendTextFrame(std::vector<BYTE> &out, const char *pszId, const std::wstring &text) {
    const BYTE encoding = FitsLatin1(text) ? kEncodingLatin1 : kEncodingUtf16;
    const size_t at = BeginFrame(out, pszId);
    out.push_back(encoding);
    AppendText(out, encoding, text);
    EndFrame(out, at);
}

void AppendYear(std::vector<BYTE> &out, const std::wstring &text) {
    YearParts parts;
    if (ReadYear(text, &parts)) {
        AppendTextFrame(out, "TYER", parts.year);
        if (!parts.ddmm.empty())
            AppendTextFrame(out, "TDAT", parts.ddmm);
        if (!parts.hhmm.empty())
            AppendTextFrame(out, "TIME", parts.hhmm);
        return;
    }
    // A user-defined text frame: the description "date", terminated, then
    // the text as given.
    const BYTE encoding = FitsLatin1(text) ? kEncodingLatin1 : kEncodingUtf16;
    const size_t at = BeginFrame(out, "TXXX");
    AppendEncodingAndTerminated(out, encoding, L"date");
    AppendText(out, encoding, text);
    EndFrame(out, at);
}

bool IsLetter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

} // namespace

std::vector<BYTE> CId3v2TagBuilder::Frames(const CAudioCommentSet &comments,
                                           const char *pszLanguage) {
    std::vector<BYTE> out;
    for (const TextFrame &frame : kTextFrames) {
        if (!comments.HasText(frame.field))
            continue;
        if (frame.field == CAudioCommentSet::Year)
            AppendYear(out, comments.Wide(frame.field));
        else
            AppendTextFrame(out, frame.pszId, comments.Wide(frame.field));
    }
    if (comments.HasText(CAudioCommentSet::Comment)) {
        const std::wstring &text = comments.Wide(CAudioCommentSet::Comment);
        const BYTE encoding = FitsLatin1(text) ? kEncodingLatin1 : kEncodingUtf16;
        const size_t at = BeginFrame(out, "COMM");
        out.push_back(encoding);
        const char *pszLang = "eng";
        if (pszLanguage != nullptr && IsLetter(pszLanguage[0]) && IsLetter(pszLanguage[1]) &&
            IsLetter(pszLanguage[2]))
            pszLang = pszLanguage;
        out.insert(out.end(), pszLang, pszLang + 3);
        // The empty description, in the frame's encoding and with its own
        // terminator, then the text.
        AppendText(out, encoding, std::wstring());
        out.push_back(0);
        if (encoding == kEncodingUtf16)
            out.push_back(0);
        AppendText(out, encoding, text);
        EndFrame(out, at);
    }
    if (out.empty())
        AppendTextFrame(out, kPlaceholderId, kPlaceholderText);
    return out;
}

bool CId3v2TagBuilder::HasText(const CAudioCommentSet &comments) {
    for (int i = 0; i < CAudioCommentSet::FieldCount; i++) {
        if (comments.HasText(static_cast<CAudioCommentSet::Field>(i)))
            return true;
    }
    return false;
}

HRESULT CId3v2TagBuilder::Build(const CAudioCommentSet &comments, const char *pszLanguage,
                                DWORD cbPadding, std::vector<BYTE> *pTag) {
    if (pTag == nullptr)
        return E_POINTER;
    try {
        const std::vector<BYTE> frames = Frames(comments, pszLanguage);
        const ULONGLONG cbTag = static_cast<ULONGLONG>(kHeaderSize) + frames.size() + cbPadding;
        if (cbTag > kMaxTagSize)
            return E_INVALIDARG;
        return BuildInto(comments, pszLanguage, static_cast<DWORD>(cbTag), pTag);
    } catch (const std::bad_alloc &) {
        return E_OUTOFMEMORY;
    }
}

HRESULT CId3v2TagBuilder::BuildInto(const CAudioCommentSet &comments, const char *pszLanguage,
                                    DWORD cbRoom, std::vector<BYTE> *pTag) {
    if (pTag == nullptr)
        return E_POINTER;
    try {
        const std::vector<BYTE> frames = Frames(comments, pszLanguage);
        if (cbRoom > kMaxTagSize || cbRoom < kHeaderSize || frames.size() > cbRoom - kHeaderSize)
            return HRESULT_FROM_WIN32(ERROR_INSUFFICIENT_BUFFER);
        std::vector<BYTE> tag(cbRoom, 0);
        std::memcpy(&tag[0], "ID3", 3);
        tag[3] = 3; // version 2.3.0
        tag[4] = 0;
        tag[5] = 0; // no unsynchronisation, extended header or experimental flag
        const DWORD cbBody = cbRoom - kHeaderSize;
        // Syncsafe: seven bits per byte, the top bit always clear.
        tag[6] = static_cast<BYTE>((cbBody >> 21) & 0x7F);
        tag[7] = static_cast<BYTE>((cbBody >> 14) & 0x7F);
        tag[8] = static_cast<BYTE>((cbBody >> 7) & 0x7F);
        tag[9] = static_cast<BYTE>(cbBody & 0x7F);
        if (!frames.empty())
            std::memcpy(&tag[kHeaderSize], frames.data(), frames.size());
        pTag->swap(tag);
    } catch (const std::bad_alloc &) {
        return E_OUTOFMEMORY;
    }
    return S_OK;
}
