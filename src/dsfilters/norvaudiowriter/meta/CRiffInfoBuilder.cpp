// Builds the LIST/INFO chunk that WAV and RF64 output carry after the data.
#include "dsfilters/norvaudiowriter/meta/CRiffInfoBuilder.h"

#include "common/audio/CAnsiText.h"

#include <new>

namespace {

struct InfoField {
    CAudioCommentSet::Field field;
    const char *pszId;
};

const InfoField kInfoFields[] = {
    {CAudioCommentSet::Title, "INAM"},   {CAudioCommentSet::Artist, "IART"},
    {CAudioCommentSet::Album, "IPRD"},   {CAudioCommentSet::Year, "ICRD"},
    {CAudioCommentSet::Comment, "ICMT"}, {CAudioCommentSet::Genre, "IGNR"},
    {CAudioCommentSet::Track, "ITRK"},
};

void AppendLE32(std::vector<BYTE> &out, DWORD value) {
    for (int shift = 0; shift < 32; shift += 8)
        out.push_back(static_cast<BYTE>(value >> shift));
}

void PutLE32(std::vector<BYTE> &out, size_t at, DWORD value) {
    for (int i = 0; i < 4; i++)
        out[at + i] = static_cast<BYTE>(value >> (8 * i));
}

bool IsAscii(const std::wstring &text) {
    for (wchar_t c : text) {
        if (c == 0 || c > 0x7F)
            return false;
    }
    return true;
}

// Beside an id3 chunk INFO is written only when every field is 7-bit ASCII:
// readers that find an INFO chunk ignore the id3 chunk altogether (ffprobe)
// or show INFO's bytes in a code page of their own (UTF-8 in ffprobe and
// libsndfile, Latin-1 in mediainfo), so any other INFO loses text somewhere.
bool AllFieldsAscii(const CAudioCommentSet &comments) {
    for (const InfoField &info : kInfoFields) {
        if (comments.Has(info.field) && !IsAscii(comments.Wide(info.field)))
            return false;
    }
    return true;
}

} // namespace

HRESULT CRiffInfoBuilder::Build(const CAudioCommentSet &comments, bool bExactOnly,
                                std::vector<BYTE> *pChunk, DWORD *pdwFields) {
    if (pdwFields != nullptr)
        *pdwFields = 0;
    if (pChunk == nullptr)
        return E_POINTER;
    DWORD dwFields = 0;
    try {
        if (bExactOnly && !AllFieldsAscii(comments)) {
            pChunk->clear();
            return S_OK;
        }
        std::vector<BYTE> chunk;
        chunk.insert(chunk.end(), {'L', 'I', 'S', 'T', 0, 0, 0, 0, 'I', 'N', 'F', 'O'});
        std::string exact;
        for (const InfoField &info : kInfoFields) {
            if (!comments.Has(info.field))
                continue;
            const std::string *pText = &comments.Ansi(info.field);
            if (bExactOnly) {
                // ASCII throughout (above): the ANSI form is the text itself.
                if (!CAnsiText::FromWideExact(comments.Wide(info.field), &exact))
                    continue;
                pText = &exact;
            }
            const std::string &text = *pText;
            if (text.empty())
                continue;
            dwFields |= 1u << info.field;
            const DWORD cbText = static_cast<DWORD>(text.size() + 1);
            chunk.insert(chunk.end(), info.pszId, info.pszId + 4);
            AppendLE32(chunk, cbText);
            chunk.insert(chunk.end(), text.begin(), text.end());
            chunk.push_back(0);
            if (cbText & 1)
                chunk.push_back(0);
        }
        if (chunk.size() == 12) {
            pChunk->clear();
            return S_OK;
        }
        PutLE32(chunk, 4, static_cast<DWORD>(chunk.size() - 8));
        pChunk->swap(chunk);
        if (pdwFields != nullptr)
            *pdwFields = dwFields;
    } catch (const std::bad_alloc &) {
        return E_OUTOFMEMORY;
    }
    return S_OK;
}
