// CScriptBuffer: the INSSBuffer of the scripted runtime.
#include "CScriptBuffer.h"

// Keeps a block of bytes sized once at construction and, apart from it, the count of bytes in use,
// which starts at 0. Since the vector is never resized, pointers handed out stay valid as long as
// the object lives. GetLength, SetLength and GetBuffer first ask the script for a failure;
// GetMaxLength and GetBufferAndLength do not.
CScriptBuffer::CScriptBuffer(DWORD cbMax) : m_Data(cbMax), m_cbLength(0) {}

HRESULT CScriptBuffer::Query(REFIID riid, void **ppv) {
    if (ppv == nullptr)
        return E_POINTER;
    *ppv = nullptr;
    if (riid == IID_IUnknown || riid == IID_INSSBuffer)
        return Answer(static_cast<INSSBuffer *>(this), ppv);
    return E_NOINTERFACE;
}

// --- INSSBuffer ----------------------------------------------------------------

STDMETHODIMP CScriptBuffer::GetLength(DWORD *pdwLength) {
    HRESULT hr = State().Silent("Buffer.GetLength");
    if (FAILED(hr))
        return hr;
    *pdwLength = m_cbLength;
    return S_OK;
}

STDMETHODIMP CScriptBuffer::SetLength(DWORD dwLength) {
    HRESULT hr = State().Silent("Buffer.SetLength");
    if (FAILED(hr))
        return hr;
    if (dwLength > m_Data.size())
        return E_INVALIDARG;
    m_cbLength = dwLength;
    return S_OK;
}

STDMETHODIMP CScriptBuffer::GetMaxLength(DWORD *pdwLength) {
    *pdwLength = static_cast<DWORD>(m_Data.size());
    return S_OK;
}

STDMETHODIMP CScriptBuffer::GetBuffer(BYTE **ppBuffer) {
    HRESULT hr = State().Silent("Buffer.GetBuffer");
    if (FAILED(hr))
        return hr;
    *ppBuffer = m_Data.data();
    return S_OK;
}

STDMETHODIMP CScriptBuffer::GetBufferAndLength(BYTE **ppBuffer, DWORD *pdwLength) {
    *ppBuffer = m_Data.data();
    *pdwLength = m_cbLength;
    return S_OK;
}
