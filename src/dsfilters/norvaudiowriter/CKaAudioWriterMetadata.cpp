// CKaAudioWriter's IKaAudioWriterMetadata (Unicode comments in the comments
// store, the metadata options and the ID3v2 comment language) and
// IKaAudioWriterReport (what an output actually carries).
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

// --- IKaAudioWriterReport -------------------------------------------------
// The format notes each part as it writes it (on the streaming thread or at
// the finish) and the notes stay until its next output begins; the filter
// lock keeps the format chosen for the report from changing meanwhile.

STDMETHODIMP CKaAudioWriter::GetWrittenParts(DWORD *pdwParts) {
    if (!pdwParts)
        return E_POINTER;
    CAutoLock lock(&m_csFilter);
    *pdwParts = m_pReportFormat != nullptr ? m_pReportFormat->WrittenParts() : 0;
    return S_OK;
}

STDMETHODIMP CKaAudioWriter::GetInfoFields(DWORD *pdwFields) {
    if (!pdwFields)
        return E_POINTER;
    CAutoLock lock(&m_csFilter);
    *pdwFields = m_pReportFormat != nullptr ? m_pReportFormat->InfoFields() : 0;
    return S_OK;
}
