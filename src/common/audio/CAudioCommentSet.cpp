// CAudioCommentSet: the seven tag comments taken from the store.
#include "common/audio/CAudioCommentSet.h"

#include "common/audio/CAnsiText.h"
#include "common/audio/CBaseCommonAudioComments.h"

#include <new>

namespace {
// Indexed by Field, so the order must follow the enum: Track is 5 and kKeys[5] is "track". A field
// added to the enum without a key here would pass a null key to the store and stay absent.
const char *const kKeys[CAudioCommentSet::FieldCount] = {
    "title", "artist", "album", "year", "comment", "track", "genre",
};
} // namespace

const char *CAudioCommentSet::Key(Field field) {
    return kKeys[field];
}

HRESULT CAudioCommentSet::Read(CBaseCommonAudioComments *pStore) {
    Clear();
    if (pStore == nullptr)
        return E_POINTER;
    for (int i = 0; i < FieldCount; i++) {
        Text &text = m_Fields[i];
        const HRESULT hr = pStore->ReadComment(kKeys[i], &text.ansi, &text.wide);
        // Only a failed allocation stops the loop, and it drops the fields already read. A missing
        // key (E_INVALIDARG) or an empty store (E_FAIL) just leaves the field absent.
        if (hr == E_OUTOFMEMORY) {
            Clear();
            return hr;
        }
        text.bPresent = hr == S_OK;
    }
    return S_OK;
}

void CAudioCommentSet::SetWide(Field field, const std::wstring &text) {
    Text value;
    value.bPresent = true;
    value.wide = text;
    value.ansi = CAnsiText::FromWide(text);
    // Both forms are complete before the swap, so a std::bad_alloc from the copy or the conversion
    // leaves the old field intact.
    std::swap(m_Fields[field], value);
}

void CAudioCommentSet::SetAnsi(Field field, const std::string &text) {
    Text value;
    value.bPresent = true;
    value.ansi = text;
    value.wide = CAnsiText::ToWide(text);
    std::swap(m_Fields[field], value);
}

void CAudioCommentSet::Clear() {
    for (Text &text : m_Fields)
        text = Text();
}
