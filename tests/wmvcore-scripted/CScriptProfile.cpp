// CScriptProfile: the profile of the scripted runtime and the streams it
// holds.
#include "CScriptProfile.h"

CScriptProfile::~CScriptProfile() {
    for (CScriptStream *p : m_Streams)
        p->Release();
}

HRESULT CScriptProfile::Query(REFIID riid, void **ppv) {
    if (ppv == nullptr)
        return E_POINTER;
    *ppv = nullptr;
    if (riid == IID_ScriptObject) {
        *ppv = this;
        return S_OK;
    }
    if (riid == IID_IUnknown || riid == IID_IWMProfile || riid == IID_IWMProfile2)
        return Answer(static_cast<IWMProfile3 *>(this), ppv);
    if (riid == IID_IWMProfile3) {
        HRESULT hr = State().Silent("Profile.QI.IWMProfile3");
        if (FAILED(hr))
            return hr;
        return Answer(static_cast<IWMProfile3 *>(this), ppv);
    }
    return E_NOINTERFACE;
}

std::string CScriptProfile::Text() const {
    std::string text = ScriptFormatText(
        "name=%s description=%s streams=%u", ScriptWide(m_Name.c_str()).c_str(),
        ScriptWide(m_Description.c_str()).c_str(), static_cast<unsigned>(m_Streams.size()));
    for (const CScriptStream *p : m_Streams)
        text += " [" + p->Text() + "]";
    return text;
}

// --- IWMProfile ----------------------------------------------------------------

STDMETHODIMP CScriptProfile::GetVersion(WMT_VERSION *p) {
    *p = WMT_VER_9_0;
    return S_OK;
}

STDMETHODIMP CScriptProfile::SetName(const WCHAR *psz) {
    HRESULT hr = State().Call("Profile.SetName", ScriptWide(psz));
    if (SUCCEEDED(hr))
        m_Name = psz;
    return hr;
}

STDMETHODIMP CScriptProfile::SetDescription(const WCHAR *psz) {
    HRESULT hr = State().Call("Profile.SetDescription", ScriptWide(psz));
    if (SUCCEEDED(hr))
        m_Description = psz;
    return hr;
}

STDMETHODIMP CScriptProfile::GetStreamCount(DWORD *p) {
    *p = static_cast<DWORD>(m_Streams.size());
    return S_OK;
}

STDMETHODIMP CScriptProfile::GetStreamByNumber(WORD w, IWMStreamConfig **pp) {
    *pp = nullptr;
    HRESULT hr = State().Call("Profile.GetStreamByNumber", ScriptFormatText("%u", w));
    if (FAILED(hr))
        return hr;
    for (CScriptStream *p : m_Streams) {
        if (p->Number() == w) {
            *pp = p->Clone();
            return S_OK;
        }
    }
    return E_INVALIDARG;
}

STDMETHODIMP CScriptProfile::AddStream(IWMStreamConfig *pConfig) {
    CScriptStream *p = StreamOf(pConfig);
    HRESULT hr = State().Call("Profile.AddStream", p != nullptr ? p->Text() : "foreign");
    if (FAILED(hr))
        return hr;
    if (p == nullptr)
        return E_INVALIDARG;
    m_Streams.push_back(p->Clone());
    return S_OK;
}

STDMETHODIMP CScriptProfile::ReconfigStream(IWMStreamConfig *pConfig) {
    CScriptStream *p = StreamOf(pConfig);
    HRESULT hr = State().Call("Profile.ReconfigStream", p != nullptr ? p->Text() : "foreign");
    if (FAILED(hr))
        return hr;
    if (p == nullptr)
        return E_INVALIDARG;
    for (CScriptStream *&pHeld : m_Streams) {
        if (pHeld->Number() == p->Number()) {
            pHeld->Release();
            pHeld = p->Clone();
            return S_OK;
        }
    }
    return E_INVALIDARG;
}

STDMETHODIMP CScriptProfile::CreateNewStream(REFGUID guid, IWMStreamConfig **pp) {
    *pp = nullptr;
    HRESULT hr = State().Call("Profile.CreateNewStream",
                              IsEqualGUID(guid, WMMEDIATYPE_Audio) ? "audio" : "other");
    if (FAILED(hr))
        return hr;
    *pp = new CScriptStream(false);
    return S_OK;
}
