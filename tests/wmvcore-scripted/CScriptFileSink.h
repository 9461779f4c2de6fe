// CScriptFileSink: the writer file sink of the scripted runtime, which writes
// what it is given to a file unencoded.
#pragma once

#include "CScriptObject.h"

// Writes the header block and every data unit to the named file, unencoded,
// so a test can check file sizes and contents against what it delivered.
class CScriptFileSink : public CScriptObject, public IWMWriterFileSink2 {
public:
    CScriptFileSink();
    ~CScriptFileSink() override;
    SCRIPT_IUNKNOWN
    HRESULT Query(REFIID riid, void **ppv);

    // IWMWriterSink
    STDMETHODIMP OnHeader(INSSBuffer *pHeader) override;
    STDMETHODIMP IsRealTime(WINBOOL *pf) override;
    STDMETHODIMP AllocateDataUnit(DWORD cb, INSSBuffer **pp) override;
    STDMETHODIMP OnDataUnit(INSSBuffer *pUnit) override;
    STDMETHODIMP OnEndWriting() override;
    // IWMWriterFileSink
    STDMETHODIMP Open(const WCHAR *pszName) override;
    // IWMWriterFileSink2
    STDMETHODIMP Start(QWORD) override { return E_NOTIMPL; }
    STDMETHODIMP Stop(QWORD) override { return E_NOTIMPL; }
    STDMETHODIMP IsStopped(BOOL *) override { return E_NOTIMPL; }
    STDMETHODIMP GetFileDuration(QWORD *) override { return E_NOTIMPL; }
    STDMETHODIMP GetFileSize(QWORD *pcb) override;
    STDMETHODIMP Close() override;
    STDMETHODIMP IsClosed(BOOL *pf) override;

private:
    HRESULT WriteBuffer(const char *pszName, INSSBuffer *pBuffer);
    void CloseFile();

    HANDLE m_hFile;
    QWORD m_cbFile;
};
