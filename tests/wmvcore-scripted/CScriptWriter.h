// CScriptWriter: the writer of the scripted runtime, with its advanced
// (sink) interface and header attributes.
#pragma once

#include "CScriptObject.h"

#include <vector>

// Logs every sample with its time, flags, size and a hash of its bytes, and
// hands the header block and samples unencoded to its sinks. Its inputs follow
// the profile it is given, unless the script overrides them.
class CScriptWriter : public CScriptObject,
                      public IWMWriter,
                      public IWMWriterAdvanced,
                      public IWMHeaderInfo3 {
public:
    // m_bWriting has no initialiser in the class, so the constructor must give it a value; the two
    // vectors start empty by themselves. WMCreateWriter passes the new object on without an
    // AddRef, so construction has to leave it holding the caller's one reference.
    CScriptWriter();
    ~CScriptWriter() override;
    // Each of the three COM bases brings its own IUnknown, and one set of methods in this class
    // overrides them all. A cast from this class straight to IUnknown would be ambiguous, so it
    // has to go through one chosen base.
    SCRIPT_IUNKNOWN
    HRESULT Query(REFIID riid, void **ppv);

    // IWMWriter
    STDMETHODIMP SetProfileByID(REFGUID guid) override;
    STDMETHODIMP SetProfile(IWMProfile *pProfile) override;
    // The writer opens no file by name: output goes to the sinks given to AddSink, and a file
    // needs the sink from WMCreateWriterFileSink.
    STDMETHODIMP SetOutputFilename(const WCHAR *) override { return E_NOTIMPL; }
    STDMETHODIMP GetInputCount(DWORD *pc) override;
    STDMETHODIMP GetInputProps(DWORD dwInput, IWMInputMediaProps **pp) override;
    STDMETHODIMP SetInputProps(DWORD dwInput, IWMInputMediaProps *pInput) override;
    // Formats cannot be enumerated, so a client has to work from GetInputProps and SetInputProps.
    STDMETHODIMP GetInputFormatCount(DWORD, DWORD *) override { return E_NOTIMPL; }
    STDMETHODIMP GetInputFormat(DWORD, DWORD, IWMInputMediaProps **) override { return E_NOTIMPL; }
    STDMETHODIMP BeginWriting() override;
    STDMETHODIMP EndWriting() override;
    STDMETHODIMP AllocateSample(DWORD cb, INSSBuffer **pp) override;
    // cnsTime counts units of 100 ns, so a sample at 1.5 s carries 15000000. dwInput is an input
    // index from 0, unlike the stream number, counted from 1, that WriteStreamSample takes.
    STDMETHODIMP WriteSample(DWORD dwInput, QWORD cnsTime, DWORD dwFlags,
                             INSSBuffer *pSample) override;
    STDMETHODIMP Flush() override { return E_NOTIMPL; }

    // IWMWriterAdvanced
    STDMETHODIMP GetSinkCount(DWORD *pc) override;
    // GetSinkCount has an implementation but the sinks cannot be fetched, so a client must keep
    // its own pointer for a later RemoveSink.
    STDMETHODIMP GetSink(DWORD, IWMWriterSink **) override { return E_NOTIMPL; }
    STDMETHODIMP AddSink(IWMWriterSink *pSink) override;
    STDMETHODIMP RemoveSink(IWMWriterSink *pSink) override;
    STDMETHODIMP WriteStreamSample(WORD, QWORD, DWORD, QWORD, DWORD, INSSBuffer *) override {
        return E_NOTIMPL;
    }
    STDMETHODIMP SetLiveSource(WINBOOL) override { return E_NOTIMPL; }
    STDMETHODIMP IsRealTime(WINBOOL *) override { return E_NOTIMPL; }
    STDMETHODIMP GetWriterTime(QWORD *) override { return E_NOTIMPL; }
    STDMETHODIMP GetStatistics(WORD, WM_WRITER_STATISTICS *) override { return E_NOTIMPL; }
    STDMETHODIMP SetSyncTolerance(DWORD) override { return E_NOTIMPL; }
    STDMETHODIMP GetSyncTolerance(DWORD *) override { return E_NOTIMPL; }

    // IWMHeaderInfo3 (only SetAttribute is of use here)
    STDMETHODIMP GetAttributeCount(WORD, WORD *) override { return E_NOTIMPL; }
    // Attributes go in but cannot be read back: the getters answer E_NOTIMPL and leave their out
    // parameters untouched, so callers must not use those after the call.
    STDMETHODIMP GetAttributeByIndex(WORD, WORD *, WCHAR *, WORD *, WMT_ATTR_DATATYPE *, BYTE *,
                                     WORD *) override {
        return E_NOTIMPL;
    }
    STDMETHODIMP GetAttributeByName(WORD *, LPCWSTR, WMT_ATTR_DATATYPE *, BYTE *, WORD *) override {
        return E_NOTIMPL;
    }
    // value is raw bytes whose meaning comes from type, and length counts bytes, not characters: a
    // WMT_TYPE_DWORD takes 4. Stream 0 means the file as a whole.
    STDMETHODIMP SetAttribute(WORD stream, LPCWSTR name, WMT_ATTR_DATATYPE type, const BYTE *value,
                              WORD length) override;
    STDMETHODIMP GetMarkerCount(WORD *) override { return E_NOTIMPL; }
    STDMETHODIMP GetMarker(WORD, WCHAR *, WORD *, QWORD *) override { return E_NOTIMPL; }
    // The SDK's own name for the string type keeps this signature equal to the base's, which
    // override demands.
    STDMETHODIMP AddMarker(LPCWSTR_WMSDK_TYPE_SAFE, QWORD) override { return E_NOTIMPL; }
    STDMETHODIMP RemoveMarker(WORD) override { return E_NOTIMPL; }
    STDMETHODIMP GetScriptCount(WORD *) override { return E_NOTIMPL; }
    STDMETHODIMP GetScript(WORD, WCHAR *, WORD *, WCHAR *, WORD *, QWORD *) override {
        return E_NOTIMPL;
    }
    STDMETHODIMP AddScript(LPCWSTR_WMSDK_TYPE_SAFE, LPCWSTR_WMSDK_TYPE_SAFE, QWORD) override {
        return E_NOTIMPL;
    }
    STDMETHODIMP RemoveScript(WORD) override { return E_NOTIMPL; }
    STDMETHODIMP GetCodecInfoCount(DWORD *) override { return E_NOTIMPL; }
    STDMETHODIMP GetCodecInfo(DWORD, WORD *, WCHAR *, WORD *, WCHAR *, WMT_CODEC_INFO_TYPE *,
                              WORD *, BYTE *) override {
        return E_NOTIMPL;
    }
    STDMETHODIMP GetAttributeCountEx(WORD, WORD *) override { return E_NOTIMPL; }
    STDMETHODIMP GetAttributeIndices(WORD, LPCWSTR, WORD *, WORD *, WORD *) override {
        return E_NOTIMPL;
    }
    STDMETHODIMP GetAttributeByIndexEx(WORD, WORD, LPWSTR, WORD *, WMT_ATTR_DATATYPE *, WORD *,
                                       BYTE *, DWORD *) override {
        return E_NOTIMPL;
    }
    STDMETHODIMP ModifyAttribute(WORD, WORD, WMT_ATTR_DATATYPE, WORD, const BYTE *,
                                 DWORD) override {
        return E_NOTIMPL;
    }
    STDMETHODIMP AddAttribute(WORD, LPCWSTR, WORD *, WMT_ATTR_DATATYPE, WORD, const BYTE *,
                              DWORD) override {
        return E_NOTIMPL;
    }
    STDMETHODIMP DeleteAttribute(WORD, WORD) override { return E_NOTIMPL; }
    STDMETHODIMP AddCodecInfo(LPCWSTR_WMSDK_TYPE_SAFE, LPCWSTR_WMSDK_TYPE_SAFE, WMT_CODEC_INFO_TYPE,
                              WORD, BYTE *) override {
        return E_NOTIMPL;
    }

private:
    // Replaces the inputs with the script's override, if one is set.
    void ApplyInputOverride();

    bool m_bWriting;
    // Indexed by input number. A script override of count 3 and audioIndex 1 means three inputs
    // with the audio type in the second entry.
    std::vector<GUID> m_InputTypes;
    // Plain interface pointers: the vector neither takes nor drops references, so any AddRef and
    // its matching Release must be written out where an entry comes or goes.
    std::vector<IWMWriterSink *> m_Sinks;
};
