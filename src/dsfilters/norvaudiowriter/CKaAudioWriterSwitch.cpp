// CKaAudioWriter file switch: IKaAudioWriterFileSwitch, and the switch
// itself, taken on the streaming thread between two samples.
#include "dsfilters/norvaudiowriter/CKaAudioWriter.h"

#include <new>

// --- IKaAudioWriterFileSwitch -------------------------------------------

STDMETHODIMP CKaAudioWriter::SwitchToFile(LPCOLESTR pszFileName, DWORD *pdwCookie) {
    if (!pszFileName || !pdwCookie)
        return E_POINTER;
    if (*pszFileName == L'\0')
        return E_INVALIDARG;
    std::wstring name, path;
    try {
        name = pszFileName;
    } catch (const std::bad_alloc &) {
        return E_OUTOFMEMORY;
    }
    // Absolute now, as SetFileName makes its names: the streaming thread
    // opens it later, whatever the working folder is by then.
    HRESULT hr = FullPath(pszFileName, &path);
    if (FAILED(hr))
        return hr;

    CAutoLock lock(&m_csFilter);
    // The file the switch finishes is opened again by nobody: a switch to
    // it would truncate the one file a switch promises to keep. That is the
    // open output, or the named one the next sample opens (and finishes at
    // once). While samples are dropped after a failed switch nothing is
    // current, so the same name may be tried again.
    const std::wstring &current = m_bOpenPending ? m_FilePath : m_OpenPath;
    if (!m_bSwitchOpenFailed && !current.empty() && lstrcmpiW(path.c_str(), current.c_str()) == 0)
        return E_INVALIDARG;

    // A later request before any sample replaces the earlier one, whose
    // cookie then never shows in an event.
    if (++m_dwLastCookie == 0)
        ++m_dwLastCookie;
    m_SwitchName.swap(name);
    m_SwitchPath.swap(path);
    m_dwSwitchCookie = m_dwLastCookie;
    *pdwCookie = m_dwSwitchCookie;
    return S_OK;
}

// --- The switch on the streaming thread -----------------------------------

void CKaAudioWriter::TakeSwitch(SwitchEvents *pEvents, bool *pbDrop) {
    pEvents->count = 0;
    pEvents->dwCookie = 0;
    // The receive lock is held (the pin's Receive); the filter lock guards
    // the request against SwitchToFile and SetFileName on other threads.
    CAutoLock lock(&m_csFilter);
    if (m_dwSwitchCookie != 0) {
        pEvents->dwCookie = m_dwSwitchCookie;
        m_dwSwitchCookie = 0;
        auto add = [pEvents](long code, HRESULT hr) {
            pEvents->codes[pEvents->count] = code;
            pEvents->results[pEvents->count] = hr;
            ++pEvents->count;
        };

        // A named file that no sample reached yet is opened here, so it is
        // finished as a valid empty file rather than left as the zero bytes
        // of SetFileName's trial; but not the file a Finalize of this run
        // finished, which opening would shorten to nothing.
        HRESULT hrFinish = S_OK;
        bool bFinished = false;
        if (m_bOpenPending && !m_bSwitchOpenFailed && !m_bFinishedInRun && !m_FilePath.empty()) {
            bool bWriteFailed = false;
            hrFinish = OpenOutput(&bWriteFailed);
            bFinished = FAILED(hrFinish);
        }
        if (!m_bOpenPending) {
            hrFinish = FinishOutput();
            bFinished = true;
        }
        if (bFinished)
            add(EC_KAWRITER_FILE_FINISHED, hrFinish);

        // The next file has the same format and comments: nothing but the
        // name changed. The pin's first-sample alignment is spent and stays
        // so; the stream goes on where it was.
        m_FileName.swap(m_SwitchName);
        m_FilePath.swap(m_SwitchPath);
        m_SwitchName.clear();
        m_SwitchPath.clear();
        m_bSwitchOpenFailed = false;
        m_bFinishedInRun = false;
        bool bWriteFailed = false;
        const HRESULT hrOpen = OpenOutput(&bWriteFailed);
        if (FAILED(hrOpen)) {
            // The graph keeps running: the samples go nowhere until the
            // application names another file, and the event says why.
            m_bSwitchOpenFailed = true;
            add(EC_KAWRITER_FILE_OPEN_FAILED, hrOpen);
        }
    }
    *pbDrop = m_bSwitchOpenFailed;
}

void CKaAudioWriter::TakeSwitchIfPending(bool *pbDrop) {
    SwitchEvents events;
    TakeSwitch(&events, pbDrop);
    // Sent with the receive lock held only, as the write failures are.
    for (int i = 0; i < events.count; ++i)
        NotifyEvent(events.codes[i], events.results[i], static_cast<LONG_PTR>(events.dwCookie));
}

void CKaAudioWriter::CancelSwitch() {
    m_dwSwitchCookie = 0;
    m_SwitchName.clear();
    m_SwitchPath.clear();
    m_bSwitchOpenFailed = false;
}
