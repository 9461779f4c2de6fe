// The comments store: ordered key/value text pairs behind
// IDSFCommonAudioComments.
#include "common/audio/CBaseCommonAudioComments.h"

#include "common/audio/CAnsiText.h"

#include <cstring>
#include <new>
#include <utility>

namespace {

// Copies text out into a caller's buffer. A capacity of 0 or one above
// 0x7FFFFFFF leaves the buffer untouched; otherwise at most capacity - 1
// bytes and a zero are written. Cut texts are not reported: callers that need
// whole texts pass a larger buffer.
void CopyTextOut(const std::string &text, char *pszOut, DWORD cbOut) {
    if (cbOut == 0 || cbOut > 0x7FFFFFFFu) {
        return;
    }
    size_t cb = text.size();
    // The test for 0 above keeps cbOut - 1 from wrapping. With a capacity of 4, "title" is cut to
    // "tit" and the zero.
    if (cb > cbOut - 1) {
        cb = cbOut - 1;
    }
    memcpy(pszOut, text.data(), cb);
    pszOut[cb] = '\0';
}

// The same rule for wide text, counted in characters.
void CopyTextOut(const std::wstring &text, wchar_t *pszOut, DWORD cchOut) {
    if (cchOut == 0 || cchOut > 0x7FFFFFFFu) {
        return;
    }
    size_t cch = text.size();
    if (cch > cchOut - 1) {
        cch = cchOut - 1;
    }
    // The capacity counts characters but memcpy takes bytes: a capacity of 4 lets through 3
    // characters, which is 3 * sizeof(wchar_t) bytes, and the zero goes to index 3.
    memcpy(pszOut, text.data(), cch * sizeof(wchar_t));
    pszOut[cch] = L'\0';
}

} // namespace

CBaseCommonAudioComments::CBaseCommonAudioComments() {}

CBaseCommonAudioComments::~CBaseCommonAudioComments() {}

LONG CBaseCommonAudioComments::FindEntry(const char *pszKey) const {
    const size_t cbKey = strlen(pszKey);
    for (size_t i = 0; i < m_Entries.size(); i++) {
        const std::string &key = m_Entries[i].key;
        // Sizes are compared first, so a key never matches its own prefix ("art" does not find
        // "artist") and memcmp stays inside both strings.
        if (key.size() == cbKey && memcmp(key.data(), pszKey, cbKey) == 0) {
            return static_cast<LONG>(i);
        }
    }
    return -1;
}

// The converted text is not kept in the entry, because it depends on the code page of the thread
// that asks.
std::string CBaseCommonAudioComments::AnsiOf(const CommentEntry &entry) {
    return entry.bWide ? CAnsiText::FromWide(entry.wideValue) : entry.value;
}

// Counts the one form the entry holds: key "title" with the wide value "Song" is 5 + 4 = 9 units,
// whatever length its ANSI form would have.
size_t CBaseCommonAudioComments::UnitsOf(const CommentEntry &entry) {
    return entry.key.size() + (entry.bWide ? entry.wideValue.size() : entry.value.size());
}

std::wstring CBaseCommonAudioComments::WideOf(const CommentEntry &entry) {
    return entry.bWide ? entry.wideValue : CAnsiText::ToWide(entry.value);
}

// Callers pass exactly one of pAnsi and pWide, and a non-null pWide is what marks the entry as
// wide. A known key is replaced in place, keeping its index; a new one goes to the end. That also
// keeps keys unique, so the first match of FindEntry is the only one.
HRESULT CBaseCommonAudioComments::Store(const char *pszKey, const std::string *pAnsi,
                                        const std::wstring *pWide) {
    // Every copy is made before the store is touched, and the changes that
    // follow cannot throw (swaps, or a push_back whose failure leaves the
    // vector as it was), so a failed allocation leaves the store unchanged.
    try {
        const LONG index = FindEntry(pszKey);
        // The bounds first, counted without copying anything.
        if (index < 0 && m_Entries.size() >= kMaxEntries)
            return KAWRITER_E_COMMENTS_FULL;
        size_t cUnits = 0;
        // The entry about to be replaced is left out of the sum, since its old text goes away. A
        // store filled to the limit can therefore still swap a value for one of the same length or
        // shorter.
        for (size_t i = 0; i < m_Entries.size(); i++) {
            if (static_cast<LONG>(i) != index)
                cUnits += UnitsOf(m_Entries[i]);
        }
        const size_t cNew =
            strlen(pszKey) + (pWide ? pWide->size() : 0) + (pAnsi ? pAnsi->size() : 0);
        // The first test protects the second: with cNew above kMaxTextUnits the unsigned
        // subtraction would wrap to a huge number and let the text in. A total of exactly
        // kMaxTextUnits (2,097,152) is accepted.
        if (cNew > kMaxTextUnits || cUnits > kMaxTextUnits - cNew)
            return KAWRITER_E_COMMENTS_FULL;

        CommentEntry entry{std::string(), pAnsi ? *pAnsi : std::string(),
                           pWide ? *pWide : std::wstring(), pWide != nullptr};
        if (index >= 0) {
            CommentEntry &existing = m_Entries[index];
            // Both forms are swapped, not just the new one, so a narrow value set over a wide one
            // leaves wideValue empty. The old strings are freed with the local entry.
            existing.value.swap(entry.value);
            existing.wideValue.swap(entry.wideValue);
            existing.bWide = entry.bWide;
        } else {
            // The key is copied into the local entry before push_back, so a failure here has not
            // yet touched m_Entries.
            entry.key = pszKey;
            m_Entries.push_back(std::move(entry));
        }
    } catch (const std::bad_alloc &) {
        return E_OUTOFMEMORY;
    }
    return S_OK;
}

// --- IDSFCommonAudioComments ---

HRESULT STDMETHODCALLTYPE CBaseCommonAudioComments::SetComment(const char *pszKey,
                                                               const char *pszValue) {
    CAutoLock lock(&m_csComments);
    if (pszKey == NULL || pszValue == NULL) {
        return E_POINTER;
    }
    // Store catches its own failed allocations; this try is for the copy of the value made before
    // it. No exception may leave an interface method.
    try {
        const std::string value(pszValue);
        return Store(pszKey, &value, nullptr);
    } catch (const std::bad_alloc &) {
        return E_OUTOFMEMORY;
    }
}

HRESULT STDMETHODCALLTYPE CBaseCommonAudioComments::GetComment(const char *pszKey, char *pszValue,
                                                               DWORD cbValue) {
    CAutoLock lock(&m_csComments);
    if (pszKey == NULL || pszValue == NULL) {
        return E_POINTER;
    }
    // An empty store answers E_FAIL and a missing key E_INVALIDARG, so callers can tell the two
    // apart.
    if (m_Entries.empty()) {
        return E_FAIL;
    }
    const LONG index = FindEntry(pszKey);
    if (index < 0) {
        return E_INVALIDARG;
    }
    // A narrow value is copied straight from the entry without allocating, so this path cannot run
    // out of memory.
    if (!m_Entries[index].bWide) {
        CopyTextOut(m_Entries[index].value, pszValue, cbValue);
        return S_OK;
    }
    try {
        // The capacity applies to the converted text, whose byte count may differ from the number
        // of wide characters stored.
        CopyTextOut(AnsiOf(m_Entries[index]), pszValue, cbValue);
    } catch (const std::bad_alloc &) {
        return E_OUTOFMEMORY;
    }
    return S_OK;
}

HRESULT STDMETHODCALLTYPE CBaseCommonAudioComments::Reserved1(DWORD, DWORD) {
    CAutoLock lock(&m_csComments);
    return E_NOTIMPL;
}

HRESULT STDMETHODCALLTYPE CBaseCommonAudioComments::Reserved2(DWORD, DWORD, DWORD) {
    CAutoLock lock(&m_csComments);
    return E_NOTIMPL;
}

HRESULT STDMETHODCALLTYPE CBaseCommonAudioComments::ClearComments() {
    CAutoLock lock(&m_csComments);
    // Until something is stored again, lookups by key answer E_FAIL rather than E_INVALIDARG.
    m_Entries.clear();
    return S_OK;
}

// The lock is released on return, so the count may be out of date by the time a caller walks the
// entries; GetCommentAt answers E_FAIL for an index past the end.
HRESULT STDMETHODCALLTYPE CBaseCommonAudioComments::GetCommentCount(DWORD *pCount) {
    CAutoLock lock(&m_csComments);
    if (pCount == NULL) {
        return E_POINTER;
    }
    *pCount = static_cast<DWORD>(m_Entries.size());
    return S_OK;
}

HRESULT STDMETHODCALLTYPE CBaseCommonAudioComments::GetCommentAt(DWORD index, char *pszKey,
                                                                 DWORD cbKey, char *pszValue,
                                                                 DWORD cbValue) {
    CAutoLock lock(&m_csComments);
    if (pszKey == NULL || pszValue == NULL) {
        return E_POINTER;
    }
    if (index >= m_Entries.size()) {
        return E_FAIL;
    }
    // A wide value is converted before either buffer is written, so a failed
    // conversion writes neither.
    const CommentEntry &entry = m_Entries[index];
    std::string wideAsAnsi;
    try {
        if (entry.bWide)
            wideAsAnsi = AnsiOf(entry);
    } catch (const std::bad_alloc &) {
        return E_OUTOFMEMORY;
    }
    CopyTextOut(entry.key, pszKey, cbKey);
    // Both choices are existing strings, so the expression binds to one by reference and copies
    // nothing. That is why it can stand outside the try.
    CopyTextOut(entry.bWide ? wideAsAnsi : entry.value, pszValue, cbValue);
    return S_OK;
}

// --- Wide text ---

HRESULT CBaseCommonAudioComments::SetWideComment(LPCWSTR pszKey, LPCWSTR pszValue) {
    CAutoLock lock(&m_csComments);
    if (pszKey == NULL || pszValue == NULL) {
        return E_POINTER;
    }
    try {
        // The key is narrowed so that narrow and wide callers reach the same entry. Wide keys with
        // the same ANSI form in the calling thread's code page therefore share one entry.
        const std::string key = CAnsiText::FromWide(pszKey, wcslen(pszKey));
        const std::wstring value(pszValue);
        return Store(key.c_str(), nullptr, &value);
    } catch (const std::bad_alloc &) {
        return E_OUTOFMEMORY;
    }
}

HRESULT CBaseCommonAudioComments::GetWideComment(LPCWSTR pszKey, LPWSTR pszValue, DWORD cchValue) {
    CAutoLock lock(&m_csComments);
    if (pszKey == NULL || pszValue == NULL) {
        return E_POINTER;
    }
    if (m_Entries.empty()) {
        return E_FAIL;
    }
    try {
        // The lookup sits inside the try because narrowing the key allocates. The temporary string
        // lives until the end of the statement, so its c_str() stays valid throughout FindEntry.
        const LONG index = FindEntry(CAnsiText::FromWide(pszKey, wcslen(pszKey)).c_str());
        if (index < 0) {
            return E_INVALIDARG;
        }
        CopyTextOut(WideOf(m_Entries[index]), pszValue, cchValue);
    } catch (const std::bad_alloc &) {
        return E_OUTOFMEMORY;
    }
    return S_OK;
}

HRESULT CBaseCommonAudioComments::ReadComment(const char *pszKey, std::string *pAnsi,
                                              std::wstring *pWide) {
    CAutoLock lock(&m_csComments);
    if (pszKey == NULL) {
        return E_POINTER;
    }
    if (m_Entries.empty()) {
        return E_FAIL;
    }
    const LONG index = FindEntry(pszKey);
    if (index < 0) {
        return E_INVALIDARG;
    }
    // Both forms are made under one hold of the lock, so they come from the same value. The second
    // conversion can fail after *pAnsi is already set, so on E_OUTOFMEMORY a caller must discard
    // both, as CAudioCommentSet::Read does. The earlier returns leave both strings untouched.
    try {
        if (pAnsi)
            *pAnsi = AnsiOf(m_Entries[index]);
        if (pWide)
            *pWide = WideOf(m_Entries[index]);
    } catch (const std::bad_alloc &) {
        return E_OUTOFMEMORY;
    }
    return S_OK;
}
