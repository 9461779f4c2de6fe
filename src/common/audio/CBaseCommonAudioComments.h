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

    virtual ~CBaseCommonAudioComments();

protected:
    CBaseCommonAudioComments();

private:
    CBaseCommonAudioComments(const CBaseCommonAudioComments &) = delete;
    CBaseCommonAudioComments &operator=(const CBaseCommonAudioComments &) = delete;

    struct CommentEntry {
        std::string key;
        std::string value;
    };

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
