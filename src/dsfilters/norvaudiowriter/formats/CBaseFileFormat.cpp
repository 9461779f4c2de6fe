// CBaseFileFormat: sample writes that keep the file and the count in step.
#include "dsfilters/norvaudiowriter/formats/CBaseFileFormat.h"

CBaseFileFormat::CBaseFileFormat()
    : m_pSink(nullptr), m_cbLead(0), m_cbData(0), m_bPositionLost(false), m_dwWrittenParts(0),
      m_dwInfoFields(0) {}

// Starts a file at the sink's current position and cuts off whatever follows. If that fails the
// sink is dropped, so NextSampleOffset answers false.
HRESULT CBaseFileFormat::BeginFile(CBaseByteSink *pSink) {
    if (pSink == nullptr)
        return E_POINTER;
    m_pSink = pSink;
    m_cbLead = 0;
    m_cbData = 0;
    m_bPositionLost = false;
    m_dwWrittenParts = 0;
    m_dwInfoFields = 0;
    HRESULT hr = m_pSink->TruncateHere();
    if (FAILED(hr))
        m_pSink = nullptr;
    return hr;
}

HRESULT CBaseFileFormat::PutLeading(const void *pData, ULONG cb) {
    HRESULT hr = m_pSink->PutBytes(pData, cb);
    if (FAILED(hr))
        return hr;
    m_cbLead += cb;
    return S_OK;
}

HRESULT CBaseFileFormat::ReturnToDataEnd() {
    if (!m_bPositionLost)
        return S_OK;
    // The data end follows from the counts alone: 44 leading bytes and 1000 data bytes give offset
    // 1044.
    HRESULT hr = m_pSink->SeekTo(m_cbLead + m_cbData);
    if (SUCCEEDED(hr))
        m_bPositionLost = false;
    return hr;
}

HRESULT CBaseFileFormat::Write(const BYTE *pData, ULONG cbData) {
    if (!Begun())
        return E_UNEXPECTED;
    if (cbData == 0)
        return S_OK;
    HRESULT hr = ReturnToDataEnd();
    if (FAILED(hr))
        return hr;
    hr = m_pSink->PutBytes(pData, cbData);
    if (FAILED(hr)) {
        // Part of the block may have reached the file. The count is not raised, so the next Write
        // seeks back and overwrites those bytes.
        m_bPositionLost = true;
        return hr;
    }
    m_cbData += cbData;
    return AfterWrite();
}

HRESULT CBaseFileFormat::CutHere() {
    // With the position lost, truncating would cut at an unknown place, so the file is left as it
    // is.
    return m_bPositionLost ? S_OK : m_pSink->TruncateHere();
}

void CBaseFileFormat::CloseFile() {
    m_pSink->CloseOutput();
    m_pSink = nullptr;
}

// The sink is closed even after a failure, and an earlier failure in hrSoFar outranks one from the
// cut.
HRESULT CBaseFileFormat::EndFile(HRESULT hrSoFar) {
    HRESULT hr = CutHere();
    CloseFile();
    return FAILED(hrSoFar) ? hrSoFar : hr;
}

bool CBaseFileFormat::NextSampleOffset(ULONGLONG *pOffset) const {
    if (m_pSink == nullptr)
        return false;
    *pOffset = m_cbLead + m_cbData;
    return true;
}
