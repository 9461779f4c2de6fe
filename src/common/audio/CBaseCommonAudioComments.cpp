// The comments store: ordered key/value text pairs behind
// IDSFCommonAudioComments.
#include "common/audio/CBaseCommonAudioComments.h"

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
    if (cb > cbOut - 1) {
        cb = cbOut - 1;
    }
    memcpy(pszOut, text.data(), cb);
    pszOut[cb] = '\0';
}

} // namespace

CBaseCommonAudioComments::CBaseCommonAudioComments() {}

CBaseCommonAudioComments::~CBaseCommonAudioComments() {}

LONG CBaseCommonAudioComments::FindEntry(const char *pszKey) const {
    const size_t cbKey = strlen(pszKey);
    for (size_t i = 0; i < m_Entries.size(); i++) {
        const std::string &key = m_Entries[i].key;
        if (key.size() == cbKey && memcmp(key.data(), pszKey, cbKey) == 0) {
            return static_cast<LONG>(i);
        }
    }
    return -1;
}

// --- IDSFCommonAudioComments ---

HRESULT STDMETHODCALLTYPE CBaseCommonAudioComments::SetComment(const char *pszKey,
                                                               const char *pszValue) {
    CAutoLock lock(&m_csComments);
    if (pszKey == NULL || pszValue == NULL) {
        return E_POINTER;
    }
    // Every copy is made before the store is touched, and the changes that
    // follow cannot throw (a swap, or a push_back whose failure leaves the
    // vector as it was), so a failed allocation leaves the store unchanged.
    try {
        const LONG index = FindEntry(pszKey);
        if (index >= 0) {
            std::string value(pszValue);
            m_Entries[index].value.swap(value);
        } else {
            CommentEntry entry{std::string(pszKey), std::string(pszValue)};
            m_Entries.push_back(std::move(entry));
        }
    } catch (const std::bad_alloc &) {
        return E_OUTOFMEMORY;
    }
    return S_OK;
}

HRESULT STDMETHODCALLTYPE CBaseCommonAudioComments::GetComment(const char *pszKey, char *pszValue,
                                                               DWORD cbValue) {
    CAutoLock lock(&m_csComments);
    if (pszKey == NULL || pszValue == NULL) {
        return E_POINTER;
    }
    if (m_Entries.empty()) {
        return E_FAIL;
    }
    const LONG index = FindEntry(pszKey);
    if (index < 0) {
        return E_INVALIDARG;
    }
    CopyTextOut(m_Entries[index].value, pszValue, cbValue);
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
    m_Entries.clear();
    return S_OK;
}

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
    CopyTextOut(m_Entries[index].key, pszKey, cbKey);
    CopyTextOut(m_Entries[index].value, pszValue, cbValue);
    return S_OK;
}
