// Windows Media Format declarations that the toolchain's wmsdkidl.h lacks:
// the file-sink and stream-configuration interfaces, a few GUIDs, the entry points.
#pragma once

#include <windows.h>
#include <mlang.h>
#include <wmsdkidl.h>

// The transport of a stream (IWMStreamConfig2).
typedef enum WMT_TRANSPORT_TYPE {
    WMT_Transport_Type_Unreliable = 0,
    WMT_Transport_Type_Reliable = 1
} WMT_TRANSPORT_TYPE;

// GUIDs are DEFINE_GUID: NorvWmsdkGuids.cpp is the one translation unit that
// defines them, so every other user only sees declarations.
DEFINE_GUID(IID_IWMWriterFileSink, 0x96406be5, 0x2b2b, 0x11d3, 0xb3, 0x6b, 0x00, 0xc0, 0x4f, 0x61,
            0x08, 0xff);
DEFINE_GUID(IID_IWMWriterFileSink2, 0x14282ba7, 0x4aef, 0x4205, 0x8c, 0xe5, 0xc2, 0x29, 0x03, 0x5a,
            0x05, 0xbc);
DEFINE_GUID(IID_IWMStreamConfig2, 0x7688d8cb, 0xfc0d, 0x43bd, 0x94, 0x59, 0x5a, 0x8d, 0xec, 0x20,
            0x0c, 0xfa);
DEFINE_GUID(IID_IWMStreamConfig3, 0xcb164104, 0x3aa9, 0x45a7, 0x9a, 0xc9, 0x4d, 0xae, 0xe1, 0x31,
            0xd6, 0xe1);
DEFINE_GUID(WMFORMAT_WaveFormatEx, 0x05589f81, 0xc356, 0x11ce, 0xbf, 0x01, 0x00, 0xaa, 0x00, 0x55,
            0x59, 0x5a);

// Built-in audio profiles of the 8.0 runtime, chosen by bit rate.
DEFINE_GUID(WMProfile_V80_32StereoAudio, 0x60907f9f, 0xb352, 0x47e5, 0xb2, 0x10, 0x0e, 0xf1, 0xf4,
            0x7e, 0x9f, 0x9d);
DEFINE_GUID(WMProfile_V80_48StereoAudio, 0x5ee06be5, 0x492b, 0x480a, 0x8a, 0x8f, 0x12, 0xf3, 0x73,
            0xec, 0xf9, 0xd4);
DEFINE_GUID(WMProfile_V80_64StereoAudio, 0x09bb5bc4, 0x3176, 0x457f, 0x8d, 0xd6, 0x3c, 0xd9, 0x19,
            0x12, 0x3e, 0x2d);
DEFINE_GUID(WMProfile_V80_96StereoAudio, 0x1fc81930, 0x61f2, 0x436f, 0x9d, 0x33, 0x34, 0x9f, 0x2a,
            0x1c, 0x0f, 0x10);
DEFINE_GUID(WMProfile_V80_128StereoAudio, 0x407b9450, 0x8bdc, 0x4ee5, 0x88, 0xb8, 0x6f, 0x52, 0x7b,
            0xd9, 0x41, 0xf2);

// Declared by mlang.h but absent from the import libraries.
DEFINE_GUID(IID_IMultiLanguage, 0x275c23e1, 0x3747, 0x11d0, 0x9f, 0xea, 0x00, 0xaa, 0x00, 0x3f,
            0x86, 0x46);

// A file sink of the writer: takes the file name, then the header and data units.
MIDL_INTERFACE("96406be5-2b2b-11d3-b36b-00c04f6108ff")
IWMWriterFileSink : public IWMWriterSink {
    virtual HRESULT STDMETHODCALLTYPE Open(const WCHAR *pwszFilename) = 0;
};

// Start/stop control and statistics of a file sink.
MIDL_INTERFACE("14282ba7-4aef-4205-8ce5-c229035a05bc")
IWMWriterFileSink2 : public IWMWriterFileSink {
    virtual HRESULT STDMETHODCALLTYPE Start(QWORD cnsStartTime) = 0;
    virtual HRESULT STDMETHODCALLTYPE Stop(QWORD cnsStopTime) = 0;
    virtual HRESULT STDMETHODCALLTYPE IsStopped(BOOL * pfStopped) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetFileDuration(QWORD * pcnsDuration) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetFileSize(QWORD * pcbFile) = 0;
    virtual HRESULT STDMETHODCALLTYPE Close() = 0;
    virtual HRESULT STDMETHODCALLTYPE IsClosed(BOOL * pfClosed) = 0;
};

// Transport type and data unit extensions of a stream.
MIDL_INTERFACE("7688d8cb-fc0d-43bd-9459-5a8dec200cfa")
IWMStreamConfig2 : public IWMStreamConfig {
    virtual HRESULT STDMETHODCALLTYPE GetTransportType(WMT_TRANSPORT_TYPE * pnTransportType) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetTransportType(WMT_TRANSPORT_TYPE nTransportType) = 0;
    virtual HRESULT STDMETHODCALLTYPE AddDataUnitExtension(
        GUID guidExtensionSystemID, WORD cbExtensionDataSize, BYTE * pbExtensionSystemInfo,
        DWORD cbExtensionSystemInfo) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetDataUnitExtensionCount(WORD * pcDataUnitExtensions) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetDataUnitExtension(
        WORD wDataUnitExtensionNumber, GUID * pguidExtensionSystemID, WORD * pcbExtensionDataSize,
        BYTE * pbExtensionSystemInfo, DWORD * pcbExtensionSystemInfo) = 0;
    virtual HRESULT STDMETHODCALLTYPE RemoveAllDataUnitExtensions() = 0;
};

// The language of a stream.
MIDL_INTERFACE("cb164104-3aa9-45a7-9ac9-4daee131d6e1")
IWMStreamConfig3 : public IWMStreamConfig2 {
    virtual HRESULT STDMETHODCALLTYPE GetLanguage(WCHAR * pwszLanguageString,
                                                  WORD * pcchLanguageStringLength) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetLanguage(LPWSTR pwszLanguageString) = 0;
};

#ifdef __CRT_UUID_DECL
__CRT_UUID_DECL(IWMWriterFileSink, 0x96406be5, 0x2b2b, 0x11d3, 0xb3, 0x6b, 0x00, 0xc0, 0x4f, 0x61,
                0x08, 0xff)
__CRT_UUID_DECL(IWMWriterFileSink2, 0x14282ba7, 0x4aef, 0x4205, 0x8c, 0xe5, 0xc2, 0x29, 0x03, 0x5a,
                0x05, 0xbc)
__CRT_UUID_DECL(IWMStreamConfig2, 0x7688d8cb, 0xfc0d, 0x43bd, 0x94, 0x59, 0x5a, 0x8d, 0xec, 0x20,
                0x0c, 0xfa)
__CRT_UUID_DECL(IWMStreamConfig3, 0xcb164104, 0x3aa9, 0x45a7, 0x9a, 0xc9, 0x4d, 0xae, 0xe1, 0x31,
                0xd6, 0xe1)
#endif

// The runtime's creation functions, reached through CWmfRuntime.
typedef HRESULT(WINAPI *PFN_WMCreateWriter)(IUnknown *pUnkCert, IWMWriter **ppWriter);
typedef HRESULT(WINAPI *PFN_WMCreateWriterFileSink)(IWMWriterFileSink **ppSink);
typedef HRESULT(WINAPI *PFN_WMCreateProfileManager)(IWMProfileManager **ppProfileManager);
