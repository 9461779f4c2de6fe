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

HRESULT CWmaFormat::AcceptSettings(const WAVEFORMATEX &format, LONG bitRate, LONG vbrMode,
                                   DWORD /*value4*/) {
    return m_pSink->SetInputFormat(&format, bitRate, vbrMode);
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
    // The sink answers the count it took, -1 when closed, or an HRESULT.
    const LONG taken = m_pSink->Write(pData, cbData);
    if (taken == -1)
        return E_FAIL;
    if (taken < 0)
        return taken;
    if (static_cast<ULONG>(taken) != cbData)
        return HRESULT_FROM_WIN32(ERROR_WRITE_FAULT);
    m_cbData += cbData;
    return S_OK;
}

HRESULT CWmaFormat::Rest() {
    return S_OK;
}

HRESULT CWmaFormat::Finish() {
    // Ending closes the sink and finishes the runtime's file, answering the
    // runtime's failure to finish it; on a closed sink it does nothing.
    const HRESULT hr = m_pSink->End();
    m_bBegun = false;
    m_cbData = 0;
    return hr;
}

LONGLONG CWmaFormat::FileBytes() {
    const LONGLONG size = m_pSink->GetSize64();
    return size < 0 ? 0 : size;
}
