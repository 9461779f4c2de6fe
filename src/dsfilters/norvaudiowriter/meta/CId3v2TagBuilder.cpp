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

// The text frames in the order they are written; COMM follows them.
const TextFrame kTextFrames[] = {
    {CAudioCommentSet::Title, "TIT2"}, {CAudioCommentSet::Artist, "TPE1"},
    {CAudioCommentSet::Album, "TALB"}, {CAudioCommentSet::Year, "TYER"},
    {CAudioCommentSet::Track, "TRCK"}, {CAudioCommentSet::Genre, "TCON"},
};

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

// The text in the encoding its characters allow, after the encoding byte.
// A UTF-16 text starts with the little-endian byte-order mark.
void AppendText(std::vector<BYTE> &out, BYTE encoding, const std::wstring &text) {
    if (encoding == kEncodingLatin1) {
        for (wchar_t c : text)
            out.push_back(static_cast<BYTE>(c));
        return;
    }
    out.push_back(0xFF);
    out.push_back(0xFE);
    for (wchar_t c : text) {
        out.push_back(static_cast<BYTE>(c));
        out.push_back(static_cast<BYTE>(static_cast<unsigned>(c) >> 8));
    }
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
        const std::wstring &text = comments.Wide(frame.field);
        const BYTE encoding = FitsLatin1(text) ? kEncodingLatin1 : kEncodingUtf16;
        const size_t at = BeginFrame(out, frame.pszId);
        out.push_back(encoding);
        AppendText(out, encoding, text);
        EndFrame(out, at);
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
        // terminator (a UTF-16 one has a byte-order mark too), then the text.
        AppendText(out, encoding, std::wstring());
        out.push_back(0);
        if (encoding == kEncodingUtf16)
            out.push_back(0);
        AppendText(out, encoding, text);
        EndFrame(out, at);
    }
    return out;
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
