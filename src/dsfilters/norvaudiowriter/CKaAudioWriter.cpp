// CKaAudioWriter: construction and destruction, the interface map, Stop, and
// the IFileSinkFilter2, IAMFilterMiscFlags and multi-start interfaces.
#include "dsfilters/norvaudiowriter/CKaAudioWriter.h"

#include "dsfilters/norvaudiowriter/CKaAudioWriterInputPin.h"

#include <control.h>
#include <cstring>
#include <new>

CKaAudioWriter::CKaAudioWriter(IUnknown *pUnk)
    : CBaseFilter(nullptr, pUnk, &m_csFilter, CLSID_KaAudioWriter), CBaseCommonAudioSettings(),
      CBaseCommonAudioComments(), m_csFilter(), m_csReceive(), m_pPin(), m_pPosition(),
      m_FileName(), m_FilePath(), m_OpenPath(), m_dwFileMode(0), m_FormatId(WRITERFORMAT_WAV),
      m_FileSink(), m_WmaSink(static_cast<IDSFCommonAudioComments *>(this)), m_Trailer(),
      m_MetadataOptions(), m_WavFormat(this, &m_MetadataOptions),
      m_Rf64Format(this, &m_MetadataOptions), m_Mp3Format(&m_Trailer, this, &m_MetadataOptions),
      m_RawFormat(), m_WmaFormat(&m_WmaSink), m_pFormat(&m_WavFormat), m_ConnectionFormat(),
      m_llDataBytes(0), m_bOpenPending(true), m_bWriteFailureReported(false), m_SwitchName(),
      m_SwitchPath(), m_dwSwitchCookie(0), m_dwLastCookie(0), m_bSwitchOpenFailed(false),
      m_bFinishedInRun(false), m_bNotWritingReported(false) {
    // Both parts are held by members from the moment they exist, so a
    // std::bad_alloc from the second one frees the first on its way out.
    m_pPin.reset(new CKaAudioWriterInputPin(this, &m_csFilter, &m_csReceive));
    HRESULT hr = S_OK; // the pass-through reports only a NULL pin here
    m_pPosition.reset(new CRendererPosPassThru(nullptr, GetOwner(), &hr, m_pPin.get()));
}

CKaAudioWriter::~CKaAudioWriter() {
    {
        // As in Finalize: no sample write may be under way while the output
        // is finished, and the receive lock comes before the filter lock.
        CAutoLock receive(&m_csReceive);
        CAutoLock filter(&m_csFilter);
        FinishOutput();
    }
    m_pPosition.reset();
    m_pPin.reset();
    // The formats, the sinks, the name and the locks go with the members,
    // then the stores and CBaseFilter with the bases.
}

CUnknown *CALLBACK CKaAudioWriter::CreateInstance(IUnknown *pUnk, HRESULT * /*phr*/) {
    return new CKaAudioWriter(pUnk);
}

// --- Interface map --------------------------------------------------------

HRESULT STDMETHODCALLTYPE CKaAudioWriter::NonDelegatingQueryInterface(REFIID riid, void **ppv) {
    if (!ppv)
        return E_POINTER;
    CAutoLock lock(&m_csFilter);

    if (riid == IID_IFileSinkFilter || riid == IID_IFileSinkFilter2)
        return GetInterface(static_cast<IFileSinkFilter2 *>(this), ppv);
    if (riid == IID_IKaMp3Tags)
        return GetInterface(static_cast<IKaMp3Tags *>(this), ppv);
    if (riid == IID_IKaAudioWriter)
        return GetInterface(static_cast<IKaAudioWriter *>(this), ppv);
    if (riid == IID_IKaAudioWriterFileSwitch)
        return GetInterface(static_cast<IKaAudioWriterFileSwitch *>(this), ppv);
    if (riid == IID_IMediaPosition || riid == IID_IMediaSeeking)
        return m_pPosition->NonDelegatingQueryInterface(riid, ppv);
    if (riid == IID_IAMFilterMiscFlags)
        return GetInterface(static_cast<IAMFilterMiscFlags *>(this), ppv);
    if (riid == IID_IDSFCommonAudioSettings)
        return GetInterface(static_cast<IDSFCommonAudioSettings *>(this), ppv);
    if (riid == IID_IDSFCommonMultiStartContriol)
        return GetInterface(static_cast<IDSFCommonMultiStartContriol *>(this), ppv);
    if (riid == IID_IDSFCommonAudioComments)
        return GetInterface(static_cast<IDSFCommonAudioComments *>(this), ppv);
    if (riid == IID_IPersistStream)
        return GetInterface(static_cast<IPersistStream *>(this), ppv);
    if (riid == IID_IPersistPropertyBag)
        return GetInterface(static_cast<IPersistPropertyBag *>(this), ppv);
    if (riid == IID_ISpecifyPropertyPages)
        return GetInterface(static_cast<ISpecifyPropertyPages *>(this), ppv);
    if (riid == IID_IKaAudioWriterMetadata)
        return GetInterface(static_cast<IKaAudioWriterMetadata *>(this), ppv);
    if (riid == IID_IKaAudioWriterReport)
        return GetInterface(static_cast<IKaAudioWriterReport *>(this), ppv);
    return CBaseFilter::NonDelegatingQueryInterface(riid, ppv);
}

// --- CBaseFilter ----------------------------------------------------------

int CKaAudioWriter::GetPinCount() {
    return 1;
}

CBasePin *CKaAudioWriter::GetPin(int n) {
    return n == 0 ? m_pPin.get() : nullptr;
}

const AMOVIESETUP_FILTER *CKaAudioWriter::GetSetupData() {
    // Registration goes through the module's entry points only.
    return nullptr;
}

// --- IMediaFilter ---------------------------------------------------------

STDMETHODIMP CKaAudioWriter::Stop() {
    CBaseFilter::Stop();
    {
        // The base class has let the filter lock go; the receive lock keeps a
        // late sample from landing in the middle of the rest (a header
        // rewrite and the seek back). The file is complete and readable now;
        // the next run appends.
        CAutoLock receive(&m_csReceive);
        if (!m_bOpenPending)
            m_pFormat->Rest();
    }
    m_pPosition->ResetMediaTime();
    return S_OK;
}

STDMETHODIMP CKaAudioWriter::Pause() {
    CAutoLock lock(&m_csFilter);
    // A sample may still arrive after Stop from a source's thread, so the
    // samples after a Finalize stay unwritten until the graph starts again.
    const bool bNewRun = m_State == State_Stopped;
    const HRESULT hr = CBaseFilter::Pause();
    if (SUCCEEDED(hr) && bNewRun) {
        m_bFinishedInRun = false;
        m_bNotWritingReported = false;
    }
    return hr;
}

// --- IFileSinkFilter / IFileSinkFilter2 ---------------------------------

STDMETHODIMP CKaAudioWriter::SetFileName(LPCOLESTR pszFileName, const AM_MEDIA_TYPE * /*pmt*/) {
    if (!pszFileName)
        return E_POINTER;
    CAutoLock lock(&m_csFilter);
    // The name is made absolute now, so a later change of the working folder
    // cannot send the recording somewhere other than the file tried here.
    std::wstring name, path;
    try {
        name = pszFileName;
    } catch (const std::bad_alloc &) {
        return E_OUTOFMEMORY;
    }
    const HRESULT hrPath = FullPath(pszFileName, &path);
    if (FAILED(hrPath))
        return hrPath;
    // The file this filter is writing needs no trial: the trial open would
    // only collide with the filter's own handle.
    const bool bOpenHere = !m_OpenPath.empty() && lstrcmpiW(path.c_str(), m_OpenPath.c_str()) == 0;
    if (!bOpenHere) {
        // Creating the file now tells the application at once whether the
        // name is usable; an existing file keeps its content until the output
        // opens. A refused name leaves the previous one in place.
        CDPFileIO32 trial;
        const HRESULT hr = trial.Open(path.c_str(), GENERIC_WRITE);
        if (FAILED(hr))
            return hr;
        trial.Close();
    }
    m_FileName.swap(name);
    m_FilePath.swap(path);
    // The name given last is the one the recording goes on in, and the next
    // sample opens it even after a Finalize in this run.
    CancelSwitch();
    m_bFinishedInRun = false;
    return S_OK;
}

HRESULT CKaAudioWriter::FullPath(LPCOLESTR pszFileName, std::wstring *pPath) {
    try {
        const DWORD cch = GetFullPathNameW(pszFileName, 0, nullptr, nullptr);
        if (cch == 0)
            return HRESULT_FROM_WIN32(GetLastError());
        std::wstring path(cch, L'\0');
        const DWORD cchPath = GetFullPathNameW(pszFileName, cch, &path[0], nullptr);
        if (cchPath == 0 || cchPath >= cch)
            return HRESULT_FROM_WIN32(cchPath == 0 ? GetLastError() : ERROR_FILENAME_EXCED_RANGE);
        path.resize(cchPath);
        pPath->swap(path);
    } catch (const std::bad_alloc &) {
        return E_OUTOFMEMORY;
    }
    return S_OK;
}

STDMETHODIMP CKaAudioWriter::GetCurFile(LPOLESTR *ppszFileName, AM_MEDIA_TYPE *pmt) {
    if (!ppszFileName)
        return E_POINTER;
    CAutoLock lock(&m_csFilter);
    *ppszFileName = nullptr;
    if (pmt)
        std::memset(pmt, 0, sizeof(*pmt));

    const size_t cch = m_FileName.size() + 1;
    WCHAR *pszCopy = static_cast<WCHAR *>(CoTaskMemAlloc(cch * sizeof(WCHAR)));
    if (!pszCopy)
        return E_OUTOFMEMORY;
    std::memcpy(pszCopy, m_FileName.c_str(), cch * sizeof(WCHAR));
    *ppszFileName = pszCopy;
    return S_OK;
}

STDMETHODIMP CKaAudioWriter::SetMode(DWORD dwFlags) {
    CAutoLock lock(&m_csFilter);
    if (dwFlags > AM_FILE_OVERWRITE)
        return E_FAIL;
    // Kept for GetMode only: every opening starts writing at offset 0.
    m_dwFileMode = dwFlags;
    return S_OK;
}

STDMETHODIMP CKaAudioWriter::GetMode(DWORD *pdwFlags) {
    if (!pdwFlags)
        return E_POINTER;
    CAutoLock lock(&m_csFilter);
    *pdwFlags = m_dwFileMode;
    return S_OK;
}

// --- IAMFilterMiscFlags ---------------------------------------------------

STDMETHODIMP_(ULONG) CKaAudioWriter::GetMiscFlags() {
    // A renderer: its end of stream counts toward the graph's completion.
    return AM_FILTER_MISC_FLAGS_IS_RENDERER;
}

// --- IDSFCommonMultiStartContriol -----------------------------------------

STDMETHODIMP CKaAudioWriter::MultiStartOp1(DWORD /*value*/) {
    return S_FALSE;
}

STDMETHODIMP CKaAudioWriter::MultiStartOp2(DWORD /*value*/) {
    return S_FALSE;
}
