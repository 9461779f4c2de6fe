// CScriptFileSink: the writer file sink of the scripted runtime.
#include "CScriptFileSink.h"

#include "CScriptBuffer.h"

// Receives a header and data units and appends their bytes to one file in the order of arrival.
// Open must succeed before OnHeader or OnDataUnit can write; both go through WriteBuffer, which
// logs the call, writes and adds to the size. OnEndWriting, Close and the destructor all end in
// CloseFile, and the handle alone tells whether the sink is open.
CScriptFileSink::CScriptFileSink() : m_hFile(INVALID_HANDLE_VALUE), m_cbFile(0) {}

CScriptFileSink::~CScriptFileSink() {
    CloseFile();
}

HRESULT CScriptFileSink::Query(REFIID riid, void **ppv) {
    if (ppv == nullptr)
        return E_POINTER;
    *ppv = nullptr;
    if (riid == IID_IUnknown || riid == IID_IWMWriterSink || riid == IID_IWMWriterFileSink)
        return Answer(static_cast<IWMWriterFileSink2 *>(this), ppv);
    if (riid == IID_IWMWriterFileSink2) {
        HRESULT hr = State().Silent("FileSink.QI.IWMWriterFileSink2");
        if (FAILED(hr))
            return hr;
        return Answer(static_cast<IWMWriterFileSink2 *>(this), ppv);
    }
    return E_NOINTERFACE;
}

// --- IWMWriterSink -------------------------------------------------------------

STDMETHODIMP CScriptFileSink::OnHeader(INSSBuffer *pHeader) {
    return WriteBuffer("FileSink.OnHeader", pHeader);
}

STDMETHODIMP CScriptFileSink::IsRealTime(WINBOOL *pf) {
    *pf = FALSE;
    return S_OK;
}

STDMETHODIMP CScriptFileSink::AllocateDataUnit(DWORD cb, INSSBuffer **pp) {
    *pp = new CScriptBuffer(cb);
    return S_OK;
}

STDMETHODIMP CScriptFileSink::OnDataUnit(INSSBuffer *pUnit) {
    return WriteBuffer("FileSink.OnDataUnit", pUnit);
}

STDMETHODIMP CScriptFileSink::OnEndWriting() {
    HRESULT hr = State().Call("FileSink.OnEndWriting");
    CloseFile();
    return hr;
}

// --- IWMWriterFileSink ---------------------------------------------------------

STDMETHODIMP CScriptFileSink::Open(const WCHAR *pszName) {
    HRESULT hr = State().Call("FileSink.Open", ScriptWide(pszName));
    if (FAILED(hr))
        return hr;
    CloseFile();
    m_hFile = CreateFileW(pszName, GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                          FILE_ATTRIBUTE_NORMAL, nullptr);
    if (m_hFile == INVALID_HANDLE_VALUE)
        return HRESULT_FROM_WIN32(GetLastError());
    m_cbFile = 0;
    return S_OK;
}

// --- IWMWriterFileSink2 --------------------------------------------------------

STDMETHODIMP CScriptFileSink::GetFileSize(QWORD *pcb) {
    HRESULT hr = State().Call("FileSink.GetFileSize");
    if (FAILED(hr))
        return hr;
    *pcb = m_cbFile;
    return S_OK;
}

STDMETHODIMP CScriptFileSink::Close() {
    CloseFile();
    return S_OK;
}

STDMETHODIMP CScriptFileSink::IsClosed(BOOL *pf) {
    *pf = m_hFile == INVALID_HANDLE_VALUE;
    return S_OK;
}

HRESULT CScriptFileSink::WriteBuffer(const char *pszName, INSSBuffer *pBuffer) {
    BYTE *pBytes = nullptr;
    DWORD cb = 0;
    if (pBuffer == nullptr || FAILED(pBuffer->GetBufferAndLength(&pBytes, &cb)))
        return E_POINTER;
    HRESULT hr =
        State().Call(pszName, ScriptFormatText("bytes=%lu", static_cast<unsigned long>(cb)));
    if (FAILED(hr))
        return hr;
    DWORD cbWritten = 0;
    if (m_hFile == INVALID_HANDLE_VALUE || !WriteFile(m_hFile, pBytes, cb, &cbWritten, nullptr))
        return E_FAIL;
    m_cbFile += cbWritten;
    return S_OK;
}

void CScriptFileSink::CloseFile() {
    if (m_hFile != INVALID_HANDLE_VALUE) {
        CloseHandle(m_hFile);
        m_hFile = INVALID_HANDLE_VALUE;
    }
}
