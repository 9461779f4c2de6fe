// CScriptStream: the stream configuration of the scripted runtime (profile
// streams and the formats of the codec table).
#pragma once

#include "CScriptObject.h"
#include "MediaTypeCopy.h"

#include <map>
#include <string>

// One stream configuration with its media properties and property vault. A
// profile keeps clones of the streams it is given, so the caller's object
// stays its own. A format of the codec table does not log its calls; they can
// still be scripted to fail.
class CScriptStream : public CScriptObject,
                      public IWMStreamConfig3,
                      public IWMMediaProps,
                      public IWMPropertyVault {
public:
    // bCodecFormat: a format of the codec table (its calls are not recorded).
    explicit CScriptStream(bool bCodecFormat);
    SCRIPT_IUNKNOWN
    HRESULT Query(REFIID riid, void **ppv);

    CScriptStream *Clone() const;
    std::string Text() const;
    WORD Number() const { return m_wNumber; }
    const GUID &StreamType() const { return m_guidType; }
    void SetCodecFormat(const ScriptFormat &format);

    // IWMStreamConfig
    STDMETHODIMP GetStreamType(GUID *pguid) override;
    STDMETHODIMP GetStreamNumber(WORD *pw) override;
    STDMETHODIMP SetStreamNumber(WORD w) override;
    STDMETHODIMP GetStreamName(WCHAR *, WORD *) override { return E_NOTIMPL; }
    STDMETHODIMP SetStreamName(LPCWSTR_WMSDK_TYPE_SAFE psz) override;
    STDMETHODIMP GetConnectionName(WCHAR *, WORD *) override { return E_NOTIMPL; }
    STDMETHODIMP SetConnectionName(LPCWSTR_WMSDK_TYPE_SAFE psz) override;
    STDMETHODIMP GetBitrate(DWORD *pdw) override;
    STDMETHODIMP SetBitrate(DWORD dw) override;
    STDMETHODIMP GetBufferWindow(DWORD *pdw) override;
    STDMETHODIMP SetBufferWindow(DWORD dw) override;
    // IWMStreamConfig2
    STDMETHODIMP GetTransportType(WMT_TRANSPORT_TYPE *p) override;
    STDMETHODIMP SetTransportType(WMT_TRANSPORT_TYPE t) override;
    STDMETHODIMP AddDataUnitExtension(GUID, WORD, BYTE *, DWORD) override { return E_NOTIMPL; }
    STDMETHODIMP GetDataUnitExtensionCount(WORD *) override { return E_NOTIMPL; }
    STDMETHODIMP GetDataUnitExtension(WORD, GUID *, WORD *, BYTE *, DWORD *) override {
        return E_NOTIMPL;
    }
    STDMETHODIMP RemoveAllDataUnitExtensions() override { return E_NOTIMPL; }
    // IWMStreamConfig3
    STDMETHODIMP GetLanguage(WCHAR *, WORD *) override { return E_NOTIMPL; }
    STDMETHODIMP SetLanguage(LPWSTR psz) override;
    // IWMMediaProps
    STDMETHODIMP GetType(GUID *pguid) override;
    STDMETHODIMP GetMediaType(WM_MEDIA_TYPE *pType, DWORD *pcbType) override;
    STDMETHODIMP SetMediaType(WM_MEDIA_TYPE *pType) override;
    // IWMPropertyVault
    STDMETHODIMP GetPropertyCount(DWORD *p) override;
    STDMETHODIMP GetPropertyByName(const WCHAR *, WMT_ATTR_DATATYPE *, BYTE *, DWORD *) override {
        return E_NOTIMPL;
    }
    STDMETHODIMP SetProperty(const WCHAR *name, WMT_ATTR_DATATYPE type, BYTE *value,
                             DWORD size) override;
    STDMETHODIMP GetPropertyByIndex(DWORD, WCHAR *, DWORD *, WMT_ATTR_DATATYPE *, BYTE *,
                                    DWORD *) override {
        return E_NOTIMPL;
    }
    STDMETHODIMP CopyPropertiesFrom(IWMPropertyVault *) override { return E_NOTIMPL; }
    STDMETHODIMP Clear() override;

private:
    // Records a call of a profile stream; a codec format's call is only checked.
    HRESULT Record(const char *pszName, const std::string &details);

    bool m_bCodecFormat;
    GUID m_guidType;
    WORD m_wNumber;
    std::wstring m_Name;
    std::wstring m_Connection;
    DWORD m_dwBitRate;
    DWORD m_dwWindow;
    WMT_TRANSPORT_TYPE m_Transport;
    std::wstring m_Language;
    MediaTypeCopy m_Type;
    std::map<std::wstring, DWORD> m_Properties;
};

// The stream behind an interface of ours, or null for anyone else's object.
// No reference is added.
CScriptStream *StreamOf(IUnknown *p);
