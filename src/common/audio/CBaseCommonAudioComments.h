// The comments store: ordered key/value text pairs behind
// IDSFCommonAudioComments.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "NorvAudioWriter.h"
#include "dsbase/CCritSec.h"

// Keeps the descriptive texts of a recording (title, artist, ...) as an
// ordered list of narrow key/value pairs. The store interprets nothing: any
// key is accepted, keys compare byte for byte (case-sensitive), and an entry
// keeps the position at which its key was first stored. The tag builder reads
// entries by key, the Windows Media sink walks them by index.
//
// The class implements every method of the interface except the three
// IUnknown ones: the object that derives from it answers those for the whole
// object, so the store shares the owner's reference count and identity.
//
// A value may also be given and read as UTF-16 (SetWideComment and
// GetWideComment, which the filter's metadata interface answers with). Each
// entry keeps the form it was given in: a narrow value stays its exact bytes,
// a wide value stays its exact characters. The other form is made when it is
// read, in the calling thread's ANSI code page, so the narrow getters answer
// as they always did and a wide value reaches them in its best ANSI form
// (characters the code page lacks become their closest letter or '?').
class CBaseCommonAudioComments : public IDSFCommonAudioComments {
public:
    // IDSFCommonAudioComments
    HRESULT STDMETHODCALLTYPE SetComment(const char *pszKey, const char *pszValue) override;
    HRESULT STDMETHODCALLTYPE GetComment(const char *pszKey, char *pszValue,
                                         DWORD cbValue) override;
    HRESULT STDMETHODCALLTYPE Reserved1(DWORD dw1, DWORD dw2) override;
    HRESULT STDMETHODCALLTYPE Reserved2(DWORD dw1, DWORD dw2, DWORD dw3) override;
    HRESULT STDMETHODCALLTYPE ClearComments() override;
    HRESULT STDMETHODCALLTYPE GetCommentCount(DWORD *pCount) override;
    HRESULT STDMETHODCALLTYPE GetCommentAt(DWORD index, char *pszKey, DWORD cbKey, char *pszValue,
                                           DWORD cbValue) override;

    // Wide forms of SetComment and GetComment, with the same results; the
    // key is compared in its narrow form. GetWideComment cuts to cchValue - 1
    // characters plus a zero, and leaves the buffer alone for a capacity of 0
    // or one above 0x7FFFFFFF.
    HRESULT SetWideComment(LPCWSTR pszKey, LPCWSTR pszValue);
    HRESULT GetWideComment(LPCWSTR pszKey, LPWSTR pszValue, DWORD cchValue);
    // Both forms of one value, whole: S_OK, E_INVALIDARG when no entry has the
    // key (E_FAIL when the store is empty), E_OUTOFMEMORY. Either pointer may
    // be NULL.
    HRESULT ReadComment(const char *pszKey, std::string *pAnsi, std::wstring *pWide);

    // The store's bounds: a change that would pass either is refused with
    // KAWRITER_E_COMMENTS_FULL and leaves the store as it was. Text counts
    // keys in bytes and values in the units they were given in (bytes, or
    // UTF-16 units). Within them the writer's saved state (IPersistStream,
    // IPersistPropertyBag) holds every comment.
    static const size_t kMaxEntries = 4096;
    static const size_t kMaxTextUnits = 2u << 20;

    virtual ~CBaseCommonAudioComments();

protected:
    CBaseCommonAudioComments();

private:
    CBaseCommonAudioComments(const CBaseCommonAudioComments &) = delete;
    CBaseCommonAudioComments &operator=(const CBaseCommonAudioComments &) = delete;

    // A value given as UTF-16 is kept in wideValue (bWide set) and value is
    // empty; a narrow one is kept in value.
    struct CommentEntry {
        std::string key;
        std::string value;
        std::wstring wideValue;
        bool bWide;
    };

    // The entry's value in each form; may throw std::bad_alloc.
    static std::string AnsiOf(const CommentEntry &entry);
    static std::wstring WideOf(const CommentEntry &entry);
    // What the entry counts against kMaxTextUnits.
    static size_t UnitsOf(const CommentEntry &entry);
    // Stores a value under a key in whichever form it came; caller holds the
    // lock. E_OUTOFMEMORY leaves the store as it was.
    HRESULT Store(const char *pszKey, const std::string *pAnsi, const std::wstring *pWide);

    // Index of the first entry whose key equals pszKey, or -1. Caller holds
    // m_csComments.
    LONG FindEntry(const char *pszKey) const;

    // Guards m_Entries. Every method holds it for its whole run. It is the
    // innermost lock of the system: callers may hold the filter lock or a
    // sink lock when they call in, and nothing outside the store is called
    // while it is held.
    CCritSec m_csComments;
    std::vector<CommentEntry> m_Entries;
};
