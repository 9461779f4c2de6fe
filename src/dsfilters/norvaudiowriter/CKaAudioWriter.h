// CKaAudioWriter: the "KA Audio Writer" renderer filter, which writes the audio
// stream arriving at its one input pin to a file (WAV, MP3, raw or WMA).
#pragma once

#include "NorvAudioWriter.h"
#include "common/audio/CBaseCommonAudioComments.h"
#include "common/audio/CBaseCommonAudioSettings.h"
#include "dsbase/CBaseFilter.h"
#include "dsbase/CCritSec.h"
#include "dsbase/CRendererPosPassThru.h"
#include "dsfilters/norvaudiowriter/CKaFileSinkOpener.h"
#include "dsfilters/norvaudiowriter/CKaOutputSession.h"

#include <ocidl.h>
#include <strmif.h>

#include <memory>
#include <string>
#include <vector>

class CKaAudioWriterInputPin;
class CKaWriterState;

// The writer filter: a COM facade over the output session. It is a renderer
// with a single input pin, whose samples go to the session (CKaOutputSession),
// which owns everything about the output; the filter validates arguments,
// answers interfaces and forwards, and holds no output state of its own.
//
// The comments and settings stores are base classes rather than members so
// that one object answers every interface with one identity and one reference
// count: the IUnknown methods of all parts go to the filter's owner. The file
// sink interfaces come from the platform; IKaAudioWriter and IKaMp3Tags are
// the filter's own. IPersistStream and IPersistPropertyBag (graph files) and
// ISpecifyPropertyPages (graph tools) work through the other public
// interfaces (CKaWriterState, CKaWriterStateBag, CKaAudioWriterPropertyPage).
class CKaAudioWriter : public CBaseFilter,
                       public IFileSinkFilter2,
                       public IAMFilterMiscFlags,
                       public IKaMp3Tags,
                       public IKaAudioWriter,
                       public IKaAudioWriterFileSwitch,
                       public CBaseCommonAudioSettings,
                       public IDSFCommonMultiStartContriol,
                       public CBaseCommonAudioComments,
                       public IPersistStream,
                       public IPersistPropertyBag,
                       public ISpecifyPropertyPages,
                       public IKaAudioWriterMetadata,
                       public IKaAudioWriterReport,
                       public IKaAudioWriterMarkers,
                       public IKaAudioWriterWriteBehind {
public:
    // The class factory's creation function. Throws std::bad_alloc when the
    // object cannot be built; the factory turns that into E_OUTOFMEMORY.
    static CUnknown *CALLBACK CreateInstance(IUnknown *pUnk, HRESULT *phr);

    DECLARE_IUNKNOWN
    HRESULT STDMETHODCALLTYPE NonDelegatingQueryInterface(REFIID riid, void **ppv) override;

    // CBaseFilter
    int GetPinCount() override;
    CBasePin *GetPin(int n) override;
    const AMOVIESETUP_FILTER *GetSetupData() override;

    // IMediaFilter
    STDMETHODIMP Stop() override;
    // Leaving the stopped state begins a new run (Run goes through here).
    STDMETHODIMP Pause() override;

    // IFileSinkFilter / IFileSinkFilter2
    STDMETHODIMP SetFileName(LPCOLESTR pszFileName, const AM_MEDIA_TYPE *pmt) override;
    STDMETHODIMP GetCurFile(LPOLESTR *ppszFileName, AM_MEDIA_TYPE *pmt) override;
    STDMETHODIMP SetMode(DWORD dwFlags) override;
    STDMETHODIMP GetMode(DWORD *pdwFlags) override;

    // IAMFilterMiscFlags
    STDMETHODIMP_(ULONG) GetMiscFlags() override;

    // IKaMp3Tags
    STDMETHODIMP SetTag125(const BYTE *pTag) override;
    STDMETHODIMP SetTag128(const BYTE *pTag) override;
    STDMETHODIMP GetTag125(BYTE *pTag) override;
    STDMETHODIMP GetTag128(BYTE *pTag) override;

    // IKaAudioWriter
    STDMETHODIMP SetOutputFormat(GUID format) override;
    STDMETHODIMP GetOutputFormat(GUID *pFormat) override;
    STDMETHODIMP GetInputFormatTag(DWORD *pFormatTag) override;
    STDMETHODIMP GetBytesWritten(LONGLONG *pBytes) override;
    STDMETHODIMP Finalize() override;

    // IKaAudioWriterFileSwitch
    STDMETHODIMP SwitchToFile(LPCOLESTR pszFileName, DWORD *pdwCookie) override;

    // IDSFCommonAudioSettings: stores the values, and in WMA mode hands the
    // PCM format they describe to the WMA sink.
    STDMETHODIMP SetAllSettings(const DWORD *pSampleRate, const DWORD *pChannels,
                                const DWORD *pBitsPerSample, const DWORD *pValue4,
                                const DWORD *pValue5, const LONG *pBitRate, const DWORD *pValue7,
                                const LONG *pVbrMode, const DWORD *pValue9,
                                const DWORD *pValue10) override;

    // IDSFCommonMultiStartContriol
    STDMETHODIMP MultiStartOp1(DWORD value) override;
    STDMETHODIMP MultiStartOp2(DWORD value) override;

    // IKaAudioWriterMetadata (CKaAudioWriterMetadata.cpp)
    STDMETHODIMP SetCommentW(LPCWSTR pszKey, LPCWSTR pszValue) override;
    STDMETHODIMP GetCommentW(LPCWSTR pszKey, LPWSTR pszValue, DWORD cchValue) override;
    STDMETHODIMP SetMetadataFlags(DWORD dwFlags) override;
    STDMETHODIMP GetMetadataFlags(DWORD *pdwFlags) override;
    STDMETHODIMP SetCommentLanguage(const char *pszLanguage) override;
    STDMETHODIMP GetCommentLanguage(char *pszLanguage) override;

    // IKaAudioWriterReport (CKaAudioWriterMetadata.cpp): what the format of
    // the output opened last wrote into it.
    STDMETHODIMP GetWrittenParts(DWORD *pdwParts) override;
    STDMETHODIMP GetInfoFields(DWORD *pdwFields) override;

    // IKaAudioWriterMarkers (CKaAudioWriterMetadata.cpp): markers, the bext
    // time reference and the free-space threshold, kept by the session.
    STDMETHODIMP AddMarker(LPCWSTR pszLabel, ULONGLONG *pullFrame) override;
    STDMETHODIMP AddMarkerAt(LONGLONG rtStream, LPCWSTR pszLabel) override;
    STDMETHODIMP SetMinFreeSpace(ULONGLONG cbMinFree) override;
    STDMETHODIMP GetMinFreeSpace(ULONGLONG *pcbMinFree) override;
    STDMETHODIMP SetTimeReference(WORD wYear, WORD wMonth, WORD wDay,
                                  ULONGLONG ullSamplesSinceMidnight) override;
    // IKaAudioWriterWriteBehind (CKaAudioWriterWriteBehind.cpp)
    STDMETHODIMP SetWriteBehind(DWORD dwBoundMs, DWORD dwBoundBytes, DWORD dwOverflow,
                                DWORD dwFlushSeconds) override;
    STDMETHODIMP GetWriteBehind(DWORD *pdwBoundMs, DWORD *pdwBoundBytes, DWORD *pdwOverflow,
                                DWORD *pdwFlushSeconds) override;
    STDMETHODIMP GetWriteBehindStats(LONGLONG *pcbQueued, LONGLONG *pcbHighWater,
                                     DWORD *pdwHighWaterMs, DWORD *pdwDrops,
                                     LONGLONG *pllDroppedMs) override;

    // IPersist (through CBaseFilter and IPersistStream alike)
    STDMETHODIMP GetClassID(CLSID *pClsID) override;
    // IPersistStream
    STDMETHODIMP IsDirty() override;
    STDMETHODIMP Load(IStream *pStm) override;
    STDMETHODIMP Save(IStream *pStm, BOOL fClearDirty) override;
    STDMETHODIMP GetSizeMax(ULARGE_INTEGER *pcbSize) override;
    // IPersistPropertyBag
    STDMETHODIMP InitNew() override;
    STDMETHODIMP Load(IPropertyBag *pPropBag, IErrorLog *pErrorLog) override;
    STDMETHODIMP Save(IPropertyBag *pPropBag, BOOL fClearDirty, BOOL fSaveAllProperties) override;

    // ISpecifyPropertyPages
    STDMETHODIMP GetPages(CAUUID *pPages) override;

    // The output session, which the pin calls once per sample and per stream
    // event.
    CKaOutputSession *Session() { return &m_Session; }

private:
    explicit CKaAudioWriter(IUnknown *pUnk);
    ~CKaAudioWriter() override;

    // CKaOutputSession::Events: the session's graph events.
    class SessionEvents : public CKaOutputSession::Events {
    public:
        explicit SessionEvents(CKaAudioWriter *pFilter) : m_pFilter(pFilter) {}
        void SessionEvent(long code, LONG_PTR param1, LONG_PTR param2) override {
            m_pFilter->NotifyEvent(code, param1, param2);
        }
        // The base filter's clock reading, under the filter lock (lock 2,
        // which the streaming side may take inside lock 1).
        bool StreamTimeNow(REFERENCE_TIME *prtNow) override {
            return m_pFilter->m_State == State_Running && SUCCEEDED(m_pFilter->StreamTime(*prtNow));
        }

    private:
        CKaAudioWriter *const m_pFilter;
    };

    // The filter lock: lock 2 of the order written in CKaOutputSession.h
    // (the lock of CBaseFilter and of the pin's base class). No disk I/O of
    // an output ever runs under it.
    CCritSec m_csFilter;
    std::unique_ptr<CKaAudioWriterInputPin> m_pPin;
    std::unique_ptr<CRendererPosPassThru> m_pPosition;
    DWORD m_dwFileMode; // kept for GetMode only; filter lock
    SessionEvents m_SessionEvents;
    CKaFileSinkOpener m_SinkOpener; // before the session, which writes through it
    CKaOutputSession m_Session;
    // The filter's current state in its stream layout.
    HRESULT CurrentStateBytes(std::vector<BYTE> *pBytes);
    // Gives the filter a loaded state (all of it, or nothing on a refusal)
    // and remembers it as the clean one.
    HRESULT TakeLoadedState(const CKaWriterState &state);
    // Remembers the filter's current state as the clean one (after a load,
    // or a save with fClearDirty).
    void RememberCleanState();
    // The stream last loaded or saved with fClearDirty; IsDirty compares the
    // current state with it. Guarded by the filter lock.
    std::vector<BYTE> m_PersistedState;
    bool m_bPersisted = false;
};
