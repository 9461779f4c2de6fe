// CScriptProfileManager: empty profiles and the codec information of the
// scripted runtime.
#include "CScriptProfileManager.h"

#include "CScriptProfile.h"
#include "CScriptStream.h"

#include <vector>

// Hands out empty profiles and answers codec queries from the table in CScriptState. The create
// and codec methods report their name to the state first, which may return a scripted failure;
// only then are GUID and indexes checked, so rejected calls show up in the log too. A client asks
// for the codec count, then for a codec's format count, and then fetches a format as a new stream
// object. No table is kept here, so script changes take effect on the next call.
HRESULT CScriptProfileManager::Query(REFIID riid, void **ppv) {
    if (ppv == nullptr)
        return E_POINTER;
    *ppv = nullptr;
    if (riid == IID_IUnknown || riid == IID_IWMProfileManager)
        return Answer(static_cast<IWMProfileManager *>(this), ppv);
    // One script name covers all three identifiers, and the IWMCodecInfo3 pointer serves each
    // because that interface derives from the other two.
    if (riid == IID_IWMCodecInfo || riid == IID_IWMCodecInfo2 || riid == IID_IWMCodecInfo3) {
        HRESULT hr = State().Silent("ProfileManager.QI.IWMCodecInfo3");
        if (FAILED(hr))
            return hr;
        return Answer(static_cast<IWMCodecInfo3 *>(this), ppv);
    }
    return E_NOINTERFACE;
}

// --- IWMProfileManager ---------------------------------------------------------

STDMETHODIMP CScriptProfileManager::CreateEmptyProfile(WMT_VERSION version, IWMProfile **pp) {
    *pp = nullptr;
    HRESULT hr = State().Call("ProfileManager.CreateEmptyProfile",
                              ScriptFormatText("version=0x%X", static_cast<unsigned>(version)));
    if (FAILED(hr))
        return hr;
    *pp = new CScriptProfile();
    return S_OK;
}

// --- IWMCodecInfo --------------------------------------------------------------

STDMETHODIMP CScriptProfileManager::GetCodecInfoCount(REFGUID guid, DWORD *count) {
    HRESULT hr = State().Call("CodecInfo.GetCodecInfoCount");
    if (FAILED(hr))
        return hr;
    *count = IsEqualGUID(guid, WMMEDIATYPE_Audio) ? static_cast<DWORD>(State().Codecs().size()) : 0;
    return S_OK;
}

STDMETHODIMP CScriptProfileManager::GetCodecFormatCount(REFGUID guid, DWORD codec, DWORD *count) {
    HRESULT hr = State().Call("CodecInfo.GetCodecFormatCount",
                              ScriptFormatText("codec=%lu", static_cast<unsigned long>(codec)));
    if (FAILED(hr))
        return hr;
    std::vector<std::vector<ScriptFormat>> codecs = State().Codecs();
    // Unlike GetCodecInfoCount, which reports zero for a type other than audio, this rejects it.
    if (!IsEqualGUID(guid, WMMEDIATYPE_Audio) || codec >= codecs.size())
        return E_INVALIDARG;
    *count = static_cast<DWORD>(codecs[codec].size());
    return S_OK;
}

STDMETHODIMP CScriptProfileManager::GetCodecFormat(REFGUID guid, DWORD codec, DWORD format,
                                                   IWMStreamConfig **pp) {
    *pp = nullptr;
    HRESULT hr =
        State().Call("CodecInfo.GetCodecFormat",
                     ScriptFormatText("codec=%lu format=%lu", static_cast<unsigned long>(codec),
                                      static_cast<unsigned long>(format)));
    if (FAILED(hr))
        return hr;
    std::vector<std::vector<ScriptFormat>> codecs = State().Codecs();
    // The codec test must come before the format test, which indexes with it. With the default
    // table, codec 0 format 2 is the 128000 entry, while format 3 or codec 1 is rejected.
    if (!IsEqualGUID(guid, WMMEDIATYPE_Audio) || codec >= codecs.size() ||
        format >= codecs[codec].size())
        return E_INVALIDARG;
    CScriptStream *p = new CScriptStream(true);
    p->SetCodecFormat(codecs[codec][format]);
    *pp = p;
    return S_OK;
}
