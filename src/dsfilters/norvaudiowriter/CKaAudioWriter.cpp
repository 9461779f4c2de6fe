// CKaAudioWriter: construction and destruction, the interface map, the
// filter states, and the interfaces that forward to the output session:
// IFileSinkFilter2, IKaAudioWriter, IKaAudioWriterFileSwitch, IKaMp3Tags,
// the settings hand-over; IAMFilterMiscFlags and the multi-start interface.
#include "dsfilters/norvaudiowriter/CKaAudioWriter.h"

#include "dsfilters/norvaudiowriter/CKaAudioWriterInputPin.h"

#include "dsbase/MediaType.h"

#include <control.h>
#include <mmreg.h>

#include <cstring>

CKaAudioWriter::CKaAudioWriter(IUnknown *pUnk)
    : CBaseFilter(nullptr, pUnk, &m_csFilter, CLSID_KaAudioWriter), CBaseCommonAudioSettings(),
      CBaseCommonAudioComments(), m_csFilter(), m_pPin(), m_pPosition(), m_dwFileMode(0),
      m_SessionEvents(this),
      m_Session(&m_SessionEvents, this, static_cast<IDSFCommonAudioComments *>(this),
                &m_SinkOpener) {
    // Both parts are held by members from the moment they exist, so a
    // std::bad_alloc from the second one frees the first on its way out.
    m_pPin.reset(new CKaAudioWriterInputPin(this, &m_csFilter, &m_Session));
    HRESULT hr = S_OK; // the pass-through reports only a NULL pin here
    m_pPosition.reset(new CRendererPosPassThru(nullptr, GetOwner(), &hr, m_pPin.get()));
    m_Session.SetPosition(m_pPosition.get());
}

CKaAudioWriter::~CKaAudioWriter() {
    // The session finishes the output as Finalize does, waiting for a write
    // in flight, before the pin and the position go.
    m_Session.Finalize(false);
    m_Session.SetPosition(nullptr);
    m_pPosition.reset();
    m_pPin.reset();
    // The session, then the stores and CBaseFilter go with the members and
    // the bases.
}

CUnknown *CALLBACK CKaAudioWriter::CreateInstance(IUnknown *pUnk, HRESULT * /*phr*/) {
    return new CKaAudioWriter(pUnk);
}

// --- Interface map --------------------------------------------------------

HRESULT STDMETHODCALLTYPE CKaAudioWriter::NonDelegatingQueryInterface(REFIID riid, void **ppv) {
    if (!ppv)
        return E_POINTER;
    // No lock: the map is fixed, and the parts it hands out live as long as
    // the filter.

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
    if (riid == IID_IKaAudioWriterMarkers)
        return GetInterface(static_cast<IKaAudioWriterMarkers *>(this), ppv);
    if (riid == IID_IKaAudioWriterWriteBehind)
        return GetInterface(static_cast<IKaAudioWriterWriteBehind *>(this), ppv);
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
    // The base class has let the filter lock go; the rest waits for a write
    // in flight.
    m_Session.Rest();
    m_pPosition->ResetMediaTime();
    return S_OK;
}

STDMETHODIMP CKaAudioWriter::Pause() {
    CAutoLock lock(&m_csFilter);
    // A sample may still arrive after Stop from a source's thread, so the
    // samples after a Finalize stay unwritten until the graph starts again.
    const bool bNewRun = m_State == State_Stopped;
    const HRESULT hr = CBaseFilter::Pause();
    if (SUCCEEDED(hr) && bNewRun)
        m_Session.NewRun();
    return hr;
}

// --- IFileSinkFilter / IFileSinkFilter2 ---------------------------------

STDMETHODIMP CKaAudioWriter::SetFileName(LPCOLESTR pszFileName, const AM_MEDIA_TYPE * /*pmt*/) {
    if (!pszFileName)
        return E_POINTER;
    return m_Session.SetFileName(pszFileName);
}

STDMETHODIMP CKaAudioWriter::GetCurFile(LPOLESTR *ppszFileName, AM_MEDIA_TYPE *pmt) {
    if (!ppszFileName)
        return E_POINTER;
    *ppszFileName = nullptr;
    if (pmt)
        std::memset(pmt, 0, sizeof(*pmt));
    return m_Session.CopyFileName(ppszFileName);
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

// --- IKaAudioWriter -------------------------------------------------------

STDMETHODIMP CKaAudioWriter::SetOutputFormat(GUID format) {
    // Under the filter lock and the session's state lock: no connection
    // changes while the format takes the connection's block.
    CAutoLock lock(&m_csFilter);
    return m_Session.SetOutputFormat(format);
}

STDMETHODIMP CKaAudioWriter::GetOutputFormat(GUID *pFormat) {
    if (!pFormat)
        return E_POINTER;
    *pFormat = m_Session.OutputFormat();
    return S_OK;
}

STDMETHODIMP CKaAudioWriter::GetInputFormatTag(DWORD *pFormatTag) {
    if (!pFormatTag)
        return E_POINTER;
    CAutoLock lock(&m_csFilter);
    AM_MEDIA_TYPE mt;
    InitMediaType(&mt);
    if (FAILED(m_pPin->ConnectionMediaType(&mt)))
        return E_FAIL;
    WORD wFormatTag = 0;
    if (mt.pbFormat && mt.cbFormat >= sizeof(wFormatTag))
        std::memcpy(&wFormatTag, mt.pbFormat, sizeof(wFormatTag));
    *pFormatTag = wFormatTag;
    FreeMediaType(mt);
    return S_OK;
}

STDMETHODIMP CKaAudioWriter::GetBytesWritten(LONGLONG *pBytes) {
    if (!pBytes)
        return E_POINTER;
    *pBytes = m_Session.BytesWritten();
    return S_OK;
}

STDMETHODIMP CKaAudioWriter::Finalize() {
    bool bInRun;
    {
        CAutoLock lock(&m_csFilter);
        bInRun = m_State != State_Stopped;
    }
    return m_Session.Finalize(bInRun);
}

// --- IKaAudioWriterFileSwitch -------------------------------------------

STDMETHODIMP CKaAudioWriter::SwitchToFile(LPCOLESTR pszFileName, DWORD *pdwCookie) {
    if (!pszFileName || !pdwCookie)
        return E_POINTER;
    if (*pszFileName == L'\0')
        return E_INVALIDARG;
    return m_Session.SwitchToFile(pszFileName, pdwCookie);
}

// --- IKaMp3Tags -----------------------------------------------------------
// The blocks are the application's business: stored and appended as given,
// with no check for the "TAG" marker.

STDMETHODIMP CKaAudioWriter::SetTag125(const BYTE *pTag) {
    if (!pTag)
        return E_POINTER;
    m_Session.SetTrailer(pTag, CMp3Trailer::kShort);
    return S_OK;
}

STDMETHODIMP CKaAudioWriter::SetTag128(const BYTE *pTag) {
    if (!pTag)
        return E_POINTER;
    m_Session.SetTrailer(pTag, CMp3Trailer::kFull);
    return S_OK;
}

STDMETHODIMP CKaAudioWriter::GetTag125(BYTE *pTag) {
    if (!pTag)
        return E_POINTER;
    return m_Session.GetTrailer(pTag, CMp3Trailer::kShort) ? S_OK : E_FAIL;
}

STDMETHODIMP CKaAudioWriter::GetTag128(BYTE *pTag) {
    if (!pTag)
        return E_POINTER;
    return m_Session.GetTrailer(pTag, CMp3Trailer::kFull) ? S_OK : E_FAIL;
}

// --- IDSFCommonAudioSettings ----------------------------------------------

STDMETHODIMP CKaAudioWriter::SetAllSettings(const DWORD *pSampleRate, const DWORD *pChannels,
                                            const DWORD *pBitsPerSample, const DWORD *pValue4,
                                            const DWORD *pValue5, const LONG *pBitRate,
                                            const DWORD *pValue7, const LONG *pVbrMode,
                                            const DWORD *pValue9, const DWORD *pValue10) {
    CAutoLock lock(&m_csFilter);
    // An encoding format keeps only values it took: the previous ones come
    // back when it refuses the new format.
    const DWORD oldValues[] = {m_SampleRate,    m_Channels,
                               m_BitsPerSample, m_Value4,
                               m_Value5,        static_cast<DWORD>(m_BitRate),
                               m_Value7,        static_cast<DWORD>(m_VbrMode),
                               m_Value9,        m_Value10};
    HRESULT hr = CBaseCommonAudioSettings::SetAllSettings(pSampleRate, pChannels, pBitsPerSample,
                                                          pValue4, pValue5, pBitRate, pValue7,
                                                          pVbrMode, pValue9, pValue10);
    if (FAILED(hr))
        return hr;

    // The PCM format the settings describe; an encoder is configured from it
    // at once, the other formats ignore it.
    WAVEFORMATEX format = {};
    format.wFormatTag = WAVE_FORMAT_PCM;
    format.nSamplesPerSec = m_SampleRate;
    format.nChannels = static_cast<WORD>(m_Channels);
    format.wBitsPerSample = static_cast<WORD>(m_BitsPerSample);
    format.nBlockAlign = static_cast<WORD>((m_BitsPerSample * m_Channels) / 8);
    format.nAvgBytesPerSec = format.nBlockAlign * format.nSamplesPerSec;
    format.cbSize = 0;
    hr = m_Session.AcceptSettings(format, m_BitRate, m_VbrMode, m_Value4);
    if (FAILED(hr)) {
        m_SampleRate = oldValues[0];
        m_Channels = oldValues[1];
        m_BitsPerSample = oldValues[2];
        m_Value4 = oldValues[3];
        m_Value5 = oldValues[4];
        m_BitRate = static_cast<LONG>(oldValues[5]);
        m_Value7 = oldValues[6];
        m_VbrMode = static_cast<LONG>(oldValues[7]);
        m_Value9 = oldValues[8];
        m_Value10 = oldValues[9];
        return hr;
    }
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
