// CKaAudioWriter's IKaAudioWriterMetadata: Unicode comments in the comments
// store, the metadata options and the ID3v2 comment language.
#include "dsfilters/norvaudiowriter/CKaAudioWriter.h"

#include <cstring>

// --- IKaAudioWriterMetadata -----------------------------------------------
// The comment methods go straight to the store, which has its own lock; the
// options belong to the filter lock, which the output framing holds when it
// reads them at the open and the finish.

STDMETHODIMP CKaAudioWriter::SetCommentW(LPCWSTR pszKey, LPCWSTR pszValue) {
    return SetWideComment(pszKey, pszValue);
}

STDMETHODIMP CKaAudioWriter::GetCommentW(LPCWSTR pszKey, LPWSTR pszValue, DWORD cchValue) {
    return GetWideComment(pszKey, pszValue, cchValue);
}

STDMETHODIMP CKaAudioWriter::SetMetadataFlags(DWORD dwFlags) {
    if (dwFlags & ~KAWRITER_META_ALL)
        return E_INVALIDARG;
    CAutoLock lock(&m_csFilter);
    m_MetadataOptions.dwFlags = dwFlags;
    return S_OK;
}

STDMETHODIMP CKaAudioWriter::GetMetadataFlags(DWORD *pdwFlags) {
    if (!pdwFlags)
        return E_POINTER;
    CAutoLock lock(&m_csFilter);
    *pdwFlags = m_MetadataOptions.dwFlags;
    return S_OK;
}

STDMETHODIMP CKaAudioWriter::SetCommentLanguage(const char *pszLanguage) {
    if (!pszLanguage)
        return E_POINTER;
    // ISO 639-2 codes are three lower-case letters; capitals are taken and
    // stored in lower case, anything else is refused.
    char language[4] = {};
    for (int i = 0; i < 3; i++) {
        char c = pszLanguage[i];
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
        if (c < 'a' || c > 'z')
            return E_INVALIDARG;
        language[i] = c;
    }
    if (pszLanguage[3] != '\0')
        return E_INVALIDARG;
    CAutoLock lock(&m_csFilter);
    std::memcpy(m_MetadataOptions.szLanguage, language, sizeof(language));
    return S_OK;
}

STDMETHODIMP CKaAudioWriter::GetCommentLanguage(char *pszLanguage) {
    if (!pszLanguage)
        return E_POINTER;
    CAutoLock lock(&m_csFilter);
    std::memcpy(pszLanguage, m_MetadataOptions.szLanguage, sizeof(m_MetadataOptions.szLanguage));
    return S_OK;
}
