// CScriptProfileManager: the profile manager of the scripted runtime and its
// codec information, served from the script's codec table.
#pragma once

#include "CScriptObject.h"

// Creates empty profiles and answers the codec table of CScriptState as the
// codec information interface; each format it hands out is a CScriptStream
// that does not log its own calls.
class CScriptProfileManager : public CScriptObject, public IWMProfileManager, public IWMCodecInfo3 {
public:
    SCRIPT_IUNKNOWN
    HRESULT Query(REFIID riid, void **ppv);

    // IWMProfileManager
    STDMETHODIMP CreateEmptyProfile(WMT_VERSION version, IWMProfile **pp) override;
    STDMETHODIMP LoadProfileByID(REFGUID, IWMProfile **) override { return E_NOTIMPL; }
    STDMETHODIMP LoadProfileByData(const WCHAR *, IWMProfile **) override { return E_NOTIMPL; }
    STDMETHODIMP SaveProfile(IWMProfile *, WCHAR *, DWORD *) override { return E_NOTIMPL; }
    STDMETHODIMP GetSystemProfileCount(DWORD *) override { return E_NOTIMPL; }
    STDMETHODIMP LoadSystemProfile(DWORD, IWMProfile **) override { return E_NOTIMPL; }

    // IWMCodecInfo
    STDMETHODIMP GetCodecInfoCount(REFGUID guid, DWORD *count) override;
    STDMETHODIMP GetCodecFormatCount(REFGUID guid, DWORD codec, DWORD *count) override;
    STDMETHODIMP GetCodecFormat(REFGUID guid, DWORD codec, DWORD format,
                                IWMStreamConfig **pp) override;
    // IWMCodecInfo2
    STDMETHODIMP GetCodecName(REFGUID, DWORD, WCHAR *, DWORD *) override { return E_NOTIMPL; }
    STDMETHODIMP GetCodecFormatDesc(REFGUID, DWORD, DWORD, IWMStreamConfig **, WCHAR *,
                                    DWORD *) override {
        return E_NOTIMPL;
    }
    // IWMCodecInfo3
    STDMETHODIMP GetCodecFormatProp(REFGUID, DWORD, DWORD, const WCHAR *, WMT_ATTR_DATATYPE *,
                                    BYTE *, DWORD *) override {
        return E_NOTIMPL;
    }
    STDMETHODIMP GetCodecProp(REFGUID, DWORD, const WCHAR *, WMT_ATTR_DATATYPE *, BYTE *,
                              DWORD *) override {
        return E_NOTIMPL;
    }
    STDMETHODIMP SetCodecEnumerationSetting(REFGUID, DWORD, const WCHAR *, WMT_ATTR_DATATYPE,
                                            const BYTE *, DWORD) override {
        return E_NOTIMPL;
    }
    STDMETHODIMP GetCodecEnumerationSetting(REFGUID, DWORD, const WCHAR *, WMT_ATTR_DATATYPE *,
                                            BYTE *, DWORD *) override {
        return E_NOTIMPL;
    }
};
