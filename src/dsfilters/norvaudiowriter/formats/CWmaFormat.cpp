// CWmaFormat: the WMA sink driven through the format contract.
#include "dsfilters/norvaudiowriter/formats/CWmaFormat.h"

#include "dsfilters/norvaudiowriter/wma/CWmaFileWriter.h"

CWmaFormat::CWmaFormat(CWmaFileWriter *pSink) : m_pSink(pSink), m_bBegun(false), m_cbData(0) {}

HRESULT CWmaFormat::AcceptConnection(const BYTE *pFormat, ULONG cbFormat) {
    if (pFormat == nullptr)
        return E_FAIL;
    // -1: keep the bit rate and VBR mode the settings gave the sink.
    return m_pSink->SetInputFormat(reinterpret_cast<const WAVEFORMATEX *>(pFormat), cbFormat, -1,
                                   0);
}

HRESULT CWmaFormat::Begin(const BYTE * /*pFormat*/, ULONG /*cbFormat*/, CBaseByteSink * /*pSink*/,
                          const WCHAR *pszFileName) {
    HRESULT hr = m_pSink->Open(pszFileName, GENERIC_WRITE);
    if (FAILED(hr))
        return hr;
    hr = m_pSink->StartWriting();
    if (FAILED(hr)) {
        m_pSink->Close();
        return hr;
    }
    m_bBegun = true;
    m_cbData = 0;
    return S_OK;
}

HRESULT CWmaFormat::Write(const BYTE *pData, ULONG cbData) {
    if (!m_bBegun)
        return E_UNEXPECTED;
    const LONG taken = m_pSink->Write(pData, cbData);
    if (taken < 0)
        return taken;
    m_cbData += cbData;
    return S_OK;
}

HRESULT CWmaFormat::Rest() {
    return S_OK;
}

HRESULT CWmaFormat::Finish() {
    // Closing also ends the runtime's file; on a closed sink it does nothing.
    m_pSink->Close();
    m_bBegun = false;
    return S_OK;
}

LONGLONG CWmaFormat::FileBytes() {
    const LONGLONG size = m_pSink->GetSize64();
    return size < 0 ? 0 : size;
}
