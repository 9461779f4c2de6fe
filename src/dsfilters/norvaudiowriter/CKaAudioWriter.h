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
#include "dsfilters/norvaudiowriter/wma/CWmaFileWriter.h"

#include <ocidl.h>
#include <strmif.h>

#include <memory>
#include <string>
#include <vector>

class CKaAudioWriterInputPin;

// What the output file holds; chosen by format GUID through IKaAudioWriter.
enum OutputMode : LONG {
    OutputMode_None = -1, // unknown GUID: written like a raw stream
    OutputMode_Wav = 0,
    OutputMode_Mp3 = 1,
    OutputMode_Raw = 2,
    OutputMode_Wma = 3,
    OutputMode_Raw2 = 5,
};

// The writer filter. It is a renderer with a single input pin; every sample
// that arrives goes through the current sink (the Win32 file sink, or the
// Windows Media Audio sink in WMA mode), framed as the output mode asks.
//
// The comments and settings stores are base classes rather than members so
// that one object answers every interface with one identity and one reference
// count: the IUnknown methods of all parts go to the filter's owner. The file
// sink interfaces come from the platform; IKaAudioWriter and IKaMp3Tags are
// the filter's own. The output stays open across Stop and Run, so a later run
// appends; Finalize or the last release finishes the file. IPersistStream
// (graph files) and ISpecifyPropertyPages (graph tools) work through the
// other public interfaces (CKaWriterState, CKaAudioWriterPropertyPage).
class CKaAudioWriter : public CBaseFilter,
                       public IFileSinkFilter2,
                       public IAMFilterMiscFlags,
                       public IKaMp3Tags,
                       public IKaAudioWriter,
                       public CBaseCommonAudioSettings,
                       public IDSFCommonMultiStartContriol,
                       public CBaseCommonAudioComments,
                       public IPersistStream,
                       public ISpecifyPropertyPages {
    friend class CKaAudioWriterInputPin;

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

    // IPersist (through CBaseFilter and IPersistStream alike)
    STDMETHODIMP GetClassID(CLSID *pClsID) override;
    // IPersistStream
    STDMETHODIMP IsDirty() override;
    STDMETHODIMP Load(IStream *pStm) override;
    STDMETHODIMP Save(IStream *pStm, BOOL fClearDirty) override;
    STDMETHODIMP GetSizeMax(ULARGE_INTEGER *pcbSize) override;

    // ISpecifyPropertyPages
    STDMETHODIMP GetPages(CAUUID *pPages) override;

private:
    explicit CKaAudioWriter(IUnknown *pUnk);
    ~CKaAudioWriter() override;

    // Output framing. The pin calls OpenOutput under the receive lock; it
    // takes the filter lock itself and clears m_bOpenPending on success.
    // *pbWriteFailed tells a failed write of the leading bytes (the caller
    // reports it with NotifyWriteFailure once it holds no filter lock).
    HRESULT OpenOutput(bool *pbWriteFailed);
    HRESULT PrepareWaveHeader();
    HRESULT PatchWaveHeader();
    HRESULT FinishOutput();
    HRESULT BuildTagFromComments();
    // Sample path (receive lock): hands cb bytes to the current sink and
    // counts them. A failed or short write answers the sink's HRESULT, puts
    // the write position back at the end of the data accepted so far and is
    // reported to the graph (NotifyWriteFailure).
    HRESULT WriteSampleBytes(const void *pData, ULONG cb);
    // The first write failure of an output reaches the graph as
    // EC_ERRORABORT with its HRESULT; later ones only through Receive.
    void NotifyWriteFailure(HRESULT hr);
    // The pin's connection test: while a file whose header describes its
    // format is open, only that format block (byte for byte) is accepted.
    HRESULT CheckReconnectFormat(const BYTE *pbFormat, ULONG cbFormat);
    // Bytes in front of the sample data in the open file (the WAV header).
    ULONGLONG DataOffset() const;
    // In WMA mode, gives a connected pin's format to the WMA sink.
    HRESULT HandConnectionFormatToWmaSink();

    // The filter lock: the lock of CBaseFilter and of the pin's base class, so
    // the base classes hold it for state changes, connection and flushing. The
    // filter holds it for QueryInterface, the file-sink, IKaAudioWriter and
    // IKaMp3Tags methods, and for the finish of the output. Taken after the
    // receive lock, never before it.
    CCritSec m_csFilter;
    // The receive lock: held by the pin's Receive, EndOfStream and EndFlush
    // (and so around opening the output and every sample write), and by Stop's
    // header patch and the finish, so that neither runs in the middle of a
    // write. Always the first lock taken: nothing takes it while holding the
    // filter lock.
    CCritSec m_csReceive;
    std::unique_ptr<CKaAudioWriterInputPin> m_pPin;
    std::unique_ptr<CRendererPosPassThru> m_pPosition;
    std::wstring m_FileName; // as the application gave it (GetCurFile)
    std::wstring m_FilePath; // m_FileName made absolute when it was set
    std::wstring m_OpenPath; // m_FilePath of the open output; empty while pending
    DWORD m_dwFileMode;
    LONG m_OutputMode;
    GUID m_FormatId;
    CDPFileIO32 m_FileSink;
    CWmaFileWriter m_WmaSink;
    CBaseFileIO32Writer *m_pWriter;     // current sink's byte path; not owned
    CBaseFileIO32Controls *m_pControls; // current sink's controls; not owned
    std::unique_ptr<BYTE[]> m_pWaveHeader;
    UINT32 m_cbWaveHeader;
    volatile LONGLONG m_llDataBytes; // added on the streaming thread, read atomically
    bool m_bOpenPending;
    // The connection's format block the open WAV output was begun with, which
    // its header describes; empty while pending and in the other modes.
    std::vector<BYTE> m_OpenFormat;
    bool m_bWriteFailureReported; // EC_ERRORABORT sent for this output
    BYTE m_Tag[128];
    UINT32 m_cbTag;
    // The stream last loaded or saved with fClearDirty; IsDirty compares the
    // current state with it. Guarded by the filter lock.
    std::vector<BYTE> m_PersistedState;
    bool m_bPersisted = false;
};
