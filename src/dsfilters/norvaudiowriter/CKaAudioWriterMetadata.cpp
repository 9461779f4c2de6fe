// CKaAudioWriter's IKaAudioWriterMetadata (Unicode comments in the comments
// store, the metadata options and the ID3v2 comment language) and
// IKaAudioWriterReport (what an output actually carries), IKaAudioWriterMarkers
// (markers, the bext time reference, the free-space threshold).
#include "dsfilters/norvaudiowriter/CKaAudioWriter.h"

#include <cstring>

// --- IKaAudioWriterMetadata -----------------------------------------------
// The comment methods go straight to the store, which has its own lock; the
// options belong to the output session, which copies them when an output
// begins.

STDMETHODIMP CKaAudioWriter::SetCommentW(LPCWSTR pszKey, LPCWSTR pszValue) {
    return SetWideComment(pszKey, pszValue);
}

STDMETHODIMP CKaAudioWriter::GetCommentW(LPCWSTR pszKey, LPWSTR pszValue, DWORD cchValue) {
    return GetWideComment(pszKey, pszValue, cchValue);
}

STDMETHODIMP CKaAudioWriter::SetMetadataFlags(DWORD dwFlags) {
    if (dwFlags & ~KAWRITER_META_ALL)
        return E_INVALIDARG;
    CAutoLock lock(&m_csFilter); // one change of the options at a time
    CMetadataOptions options = m_Session.MetadataOptions();
    options.dwFlags = dwFlags;
    m_Session.SetMetadataOptions(options);
    return S_OK;
}

STDMETHODIMP CKaAudioWriter::GetMetadataFlags(DWORD *pdwFlags) {
    if (!pdwFlags)
        return E_POINTER;
    *pdwFlags = m_Session.MetadataOptions().dwFlags;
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
    CAutoLock lock(&m_csFilter); // one change of the options at a time
    CMetadataOptions options = m_Session.MetadataOptions();
    std::memcpy(options.szLanguage, language, sizeof(language));
    m_Session.SetMetadataOptions(options);
    return S_OK;
}

STDMETHODIMP CKaAudioWriter::GetCommentLanguage(char *pszLanguage) {
    if (!pszLanguage)
        return E_POINTER;
    const CMetadataOptions options = m_Session.MetadataOptions();
    std::memcpy(pszLanguage, options.szLanguage, sizeof(options.szLanguage));
    return S_OK;
}

// --- IKaAudioWriterReport -------------------------------------------------

STDMETHODIMP CKaAudioWriter::GetWrittenParts(DWORD *pdwParts) {
    if (!pdwParts)
        return E_POINTER;
    *pdwParts = m_Session.WrittenParts();
    return S_OK;
}

STDMETHODIMP CKaAudioWriter::GetInfoFields(DWORD *pdwFields) {
    if (!pdwFields)
        return E_POINTER;
    *pdwFields = m_Session.InfoFields();
    return S_OK;
}

// --- IKaAudioWriterMarkers ------------------------------------------------

STDMETHODIMP CKaAudioWriter::AddMarker(LPCWSTR pszLabel, ULONGLONG *pullFrame) {
    return m_Session.AddMarker(pszLabel, pullFrame);
}

STDMETHODIMP CKaAudioWriter::AddMarkerAt(LONGLONG rtStream, LPCWSTR pszLabel) {
    return m_Session.AddMarkerAt(rtStream, pszLabel);
}

STDMETHODIMP CKaAudioWriter::SetMinFreeSpace(ULONGLONG cbMinFree) {
    m_Session.SetMinFreeSpace(cbMinFree);
    return S_OK;
}

STDMETHODIMP CKaAudioWriter::GetMinFreeSpace(ULONGLONG *pcbMinFree) {
    if (!pcbMinFree)
        return E_POINTER;
    *pcbMinFree = m_Session.MinFreeSpace();
    return S_OK;
}

STDMETHODIMP CKaAudioWriter::SetTimeReference(WORD wYear, WORD wMonth, WORD wDay,
                                              ULONGLONG ullSamplesSinceMidnight) {
    return m_Session.SetTimeReference(wYear, wMonth, wDay, ullSamplesSinceMidnight);
}
