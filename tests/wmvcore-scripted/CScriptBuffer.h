// CScriptBuffer: the INSSBuffer of the scripted runtime (samples, data units
// and the header block).
#pragma once

#include "CScriptObject.h"

#include <vector>

// A fixed-capacity byte buffer. Its accessors can be scripted to fail, so a
// test can reach the error paths of code that fills or reads a buffer.
class CScriptBuffer : public CScriptObject, public INSSBuffer {
public:
    explicit CScriptBuffer(DWORD cbMax);
    SCRIPT_IUNKNOWN
    HRESULT Query(REFIID riid, void **ppv);

    // INSSBuffer
    STDMETHODIMP GetLength(DWORD *pdwLength) override;
    STDMETHODIMP SetLength(DWORD dwLength) override;
    STDMETHODIMP GetMaxLength(DWORD *pdwLength) override;
    STDMETHODIMP GetBuffer(BYTE **ppBuffer) override;
    STDMETHODIMP GetBufferAndLength(BYTE **ppBuffer, DWORD *pdwLength) override;

    const BYTE *Bytes() const { return m_Data.data(); }
    DWORD Length() const { return m_cbLength; }

private:
    std::vector<BYTE> m_Data;
    DWORD m_cbLength;
};
