// CKaAudioWriter: the "KA Audio Writer" renderer filter, which writes the audio
// stream arriving at its one input pin to a file (WAV, MP3, raw or WMA).
#pragma once

#include "NorvAudioWriter.h"
#include "common/audio/CBaseCommonAudioComments.h"
#include "common/audio/CBaseCommonAudioSettings.h"
#include "common/fileio/CDPFileIO32.h"
#include "dsbase/CBaseFilter.h"
#include "dsbase/CCritSec.h"
#include "dsbase/CRendererPosPassThru.h"
#include "dsfilters/norvaudiowriter/formats/CInfoRf64Format.h"
#include "dsfilters/norvaudiowriter/formats/CInfoWavFormat.h"
#include "dsfilters/norvaudiowriter/formats/CMp3Trailer.h"
#include "dsfilters/norvaudiowriter/formats/CRawFormat.h"
#include "dsfilters/norvaudiowriter/formats/CTaggedMp3Format.h"
#include "dsfilters/norvaudiowriter/formats/CWmaFormat.h"
#include "dsfilters/norvaudiowriter/meta/CMetadataOptions.h"
#include "dsfilters/norvaudiowriter/wma/CWmaFileWriter.h"

#include <ocidl.h>
#include <strmif.h>

#include <memory>
#include <string>
#include <vector>

class CKaAudioWriterInputPin;
class CKaWriterState;

// The writer filter. It is a renderer with a single input pin; every sample
// that arrives goes to the current output format (formats/), which writes
// through the Win32 file sink or the Windows Media Audio sink.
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
                       public IKaAudioWriterReport {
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

    // --- Calls of the input pin ---------------------------------------------
    // Connection (the base classes hold the filter lock). CheckConnection:
    // may the pin be connected with this format block now (an open file whose
    // header describes its format keeps it)? ConnectionMade: the connection's
    // block, of which the filter keeps its own copy; the current format may
    // refuse it. ConnectionBroken: the copy is dropped.
    HRESULT CheckConnection(const BYTE *pFormat, ULONG cbFormat);
    HRESULT ConnectionMade(const BYTE *pFormat, ULONG cbFormat);
    void ConnectionBroken();
    // Sample path (the receive lock held). OpenOutputIfPending begins the
    // output on the first sample that has bytes to write; WriteSampleBytes
    // hands the current format cb bytes, counts what it took and reports the
    // first failure of an output to the graph.
    HRESULT OpenOutputIfPending();
    HRESULT WriteSampleBytes(const void *pData, ULONG cb);
    // Before a sample's bytes (and before OpenOutputIfPending): takes a
    // pending file switch, which finishes the current output and opens the
    // next one here, between two samples, and sends its events. *pbDrop:
    // the sample has no file to go to, since a switch could not open one.
    void TakeSwitchIfPending(bool *pbDrop);
    // After TakeSwitchIfPending: true when the application finished the
    // output during this run and gave no name since, so the sample is taken
    // and not written (the finished file is never opened again by a late
    // sample). The first such sample of a run is reported to the graph with
    // its length, msSample milliseconds.
    bool DropsAfterFinish(LONG msSample);
    // Stream position for IMediaPosition/IMediaSeeking.
    void SampleTimes(REFERENCE_TIME tStart, REFERENCE_TIME tStop);
    void StreamEnded();
    void FlushEnded();

private:
    explicit CKaAudioWriter(IUnknown *pUnk);
    ~CKaAudioWriter() override;

    // The format object for a format GUID, NULL for an unknown one.
    CBaseOutputFormat *FormatFor(REFGUID format);
    // Opens the sink and begins the current format (both locks held).
    // *pbWriteFailed tells a failed write of the leading bytes, which the
    // caller reports once it holds no filter lock.
    HRESULT OpenOutput(bool *pbWriteFailed);
    // Finishes the current format and closes the sinks (both locks held);
    // answers the first failure.
    HRESULT FinishOutput();
    // The first write failure of an output reaches the graph as
    // EC_ERRORABORT with its HRESULT; later ones only through Receive.
    void NotifyWriteFailure(HRESULT hr);
    // A name made absolute against the current folder.
    static HRESULT FullPath(LPCOLESTR pszFileName, std::wstring *pPath);

    // File switch (CKaAudioWriterSwitch.cpp). TakeSwitch does the switch
    // with both locks held and hands back the events, which are sent once
    // the filter lock is free again.
    struct SwitchEvents {
        long codes[2];
        LONG_PTR results[2];
        DWORD dwCookie;
        int count;
    };
    void TakeSwitch(SwitchEvents *pEvents, bool *pbDrop);
    // Forgets a switch no sample has taken, and ends the dropping of samples
    // after a failed one (SetFileName and Finalize, filter lock held).
    void CancelSwitch();

    // Locks, always taken in this order and never the other way round:
    //   1. m_csReceive, the receive lock: the pin's Receive, EndOfStream and
    //      EndFlush, and so opening the output and every sample write; also
    //      Stop's rest, Finalize and the destructor's finish, so none of them
    //      runs in the middle of a write;
    //   2. m_csFilter, the filter lock: the lock of CBaseFilter and of the
    //      pin's base class (state, connection, flushing), and of
    //      QueryInterface, the file-sink, IKaAudioWriter, IKaMp3Tags and
    //      settings methods; opening and finishing the output hold it too;
    //   3. a sink's own lock (the file sink, the WMA sink);
    //   4. the comments store's lock.
    // The current format, its state and the open/pending flag change only
    // with both 1 and 2 held, so either lock alone is enough to read them.
    // Every lock is a re-entrant CCritSec taken with CAutoLock.
    CCritSec m_csFilter;
    CCritSec m_csReceive;
    std::unique_ptr<CKaAudioWriterInputPin> m_pPin;
    std::unique_ptr<CRendererPosPassThru> m_pPosition;
    std::wstring m_FileName; // as the application gave it (GetCurFile)
    std::wstring m_FilePath; // m_FileName made absolute when it was set
    std::wstring m_OpenPath; // m_FilePath of the open output; empty while pending
    DWORD m_dwFileMode;
    GUID m_FormatId;
    CDPFileIO32 m_FileSink;
    CWmaFileWriter m_WmaSink;
    CMp3Trailer m_Trailer; // IKaMp3Tags; survives the outputs
    // The metadata options (IKaAudioWriterMetadata, under the filter lock);
    // the formats read them when an output begins.
    CMetadataOptions m_MetadataOptions;
    // One object per kind of output; m_pFormat points at the current one.
    CInfoWavFormat m_WavFormat;
    CInfoRf64Format m_Rf64Format;
    CTaggedMp3Format m_Mp3Format;
    CRawFormat m_RawFormat;
    CWmaFormat m_WmaFormat;
    CBaseOutputFormat *m_pFormat;
    // The format of the output opened last (NULL before the first), which
    // IKaAudioWriterReport asks; set with both locks held.
    CBaseOutputFormat *m_pReportFormat = nullptr;
    // The connection's format block (empty while unconnected): what an
    // output is begun with.
    std::vector<BYTE> m_ConnectionFormat;
    // Sample bytes of the open output, as the format counted them; set on
    // the streaming thread, read atomically.
    volatile LONGLONG m_llDataBytes;
    bool m_bOpenPending;
    bool m_bWriteFailureReported; // EC_ERRORABORT sent for this output
    // The switch asked for and not yet taken (cookie 0: none), and the last
    // cookie given out. Filter lock.
    std::wstring m_SwitchName;
    std::wstring m_SwitchPath;
    DWORD m_dwSwitchCookie;
    DWORD m_dwLastCookie;
    // A switch could not open its file: samples go nowhere until the next
    // switch, SetFileName or Finalize. Filter lock.
    bool m_bSwitchOpenFailed;
    // Finalize ran while the filter was paused or running: the samples of
    // the same run are taken and not written until SetFileName, a switch, or
    // the next run (Pause or Run from stopped). The event that says so went
    // out in this run. Filter lock.
    bool m_bFinishedInRun;
    bool m_bNotWritingReported;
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
