// CAudioCommentSet: the seven comments that the file formats' tags carry,
// taken from the comments store in both text forms.
#pragma once

#include <windows.h>

#include <string>

class CBaseCommonAudioComments;

// A snapshot of "title", "artist", "album", "year", "comment", "track" and
// "genre": each field absent, or present with its wide form (for tags that
// hold Unicode) and its narrow form in the thread's ANSI code page (for those
// that hold ANSI text). The tag builders take a set rather than the store, so
// each builds from one consistent view and can be tested without one.
class CAudioCommentSet {
public:
    enum Field { Title, Artist, Album, Year, Comment, Track, Genre, FieldCount };

    // The store's key of a field ("title", ...).
    static const char *Key(Field field);

    // Reads every field from the store (a key the store lacks stays absent).
    // S_OK, or E_OUTOFMEMORY with the set left empty.
    HRESULT Read(CBaseCommonAudioComments *pStore);

    // Sets a field from one form; the other is derived in the ANSI code page.
    // May throw std::bad_alloc.
    void SetWide(Field field, const std::wstring &text);
    void SetAnsi(Field field, const std::string &text);
    void Clear();

    bool Has(Field field) const { return m_Fields[field].bPresent; }
    // Present and not empty.
    bool HasText(Field field) const { return Has(field) && !m_Fields[field].wide.empty(); }
    const std::wstring &Wide(Field field) const { return m_Fields[field].wide; }
    const std::string &Ansi(Field field) const { return m_Fields[field].ansi; }

private:
    struct Text {
        bool bPresent = false;
        std::wstring wide;
        std::string ansi;
    };
    Text m_Fields[FieldCount];
};
