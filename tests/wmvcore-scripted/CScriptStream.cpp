// CScriptStream: the stream configuration of the scripted runtime, its media
// properties and property vault.
#include "CScriptStream.h"

#include <cstring>

// Stores the settings of one stream behind several COM interfaces, in one of two roles fixed at
// construction. A profile stream has its Set calls logged through Record; a codec format, filled
// by SetCodecFormat, has them checked against the failure rules only. What the setters store is
// what the getters, Clone and Text read later. StreamOf leads from an interface pointer back to
// the object, by way of a private identifier that Query answers.
CScriptStream::CScriptStream(bool bCodecFormat)
    : m_bCodecFormat(bCodecFormat), m_guidType(WMMEDIATYPE_Audio), m_wNumber(0), m_dwBitRate(0),
      m_dwWindow(0), m_Transport(WMT_Transport_Type_Unreliable) {}

HRESULT CScriptStream::Query(REFIID riid, void **ppv) {
    if (ppv == nullptr)
        return E_POINTER;
    *ppv = nullptr;
    // This answer adds no reference, so its receiver must not release it. It has to be the
    // CScriptStream pointer itself, because StreamOf casts the void pointer back to that type.
    if (riid == IID_ScriptObject) {
        *ppv = this;
        return S_OK;
    }
    // IUnknown is inherited through three interfaces; taking the same path each time gives one
    // address, as COM identity requires.
    if (riid == IID_IUnknown || riid == IID_IWMStreamConfig)
        return Answer(static_cast<IWMStreamConfig *>(static_cast<IWMStreamConfig3 *>(this)), ppv);
    // The bases lie at different addresses within the object, so each branch casts to the exact
    // interface before the pointer becomes a void pointer.
    const char *pszQuery = nullptr;
    void *pAnswer = nullptr;
    if (riid == IID_IWMStreamConfig2) {
        pszQuery = "Stream.QI.IWMStreamConfig2";
        pAnswer = static_cast<IWMStreamConfig2 *>(this);
    } else if (riid == IID_IWMStreamConfig3) {
        pszQuery = "Stream.QI.IWMStreamConfig3";
        pAnswer = static_cast<IWMStreamConfig3 *>(this);
    } else if (riid == IID_IWMMediaProps) {
        pszQuery = "Stream.QI.IWMMediaProps";
        pAnswer = static_cast<IWMMediaProps *>(this);
    } else if (riid == IID_IWMPropertyVault) {
        pszQuery = "Stream.QI.IWMPropertyVault";
        pAnswer = static_cast<IWMPropertyVault *>(this);
    } else {
        return E_NOINTERFACE;
    }
    // Asked before the reference is added, so a scripted failure leaves the count unchanged and
    // *ppv null.
    HRESULT hr = State().Silent(pszQuery);
    if (FAILED(hr))
        return hr;
    AddRefObject();
    *ppv = pAnswer;
    return S_OK;
}

// Copies each field but m_bCodecFormat: the clone of a codec format becomes a profile stream,
// which logs its calls. A new field has to be added here too, or the clone will lack it.
CScriptStream *CScriptStream::Clone() const {
    CScriptStream *p = new CScriptStream(false);
    p->m_guidType = m_guidType;
    p->m_wNumber = m_wNumber;
    p->m_Name = m_Name;
    p->m_Connection = m_Connection;
    p->m_dwBitRate = m_dwBitRate;
    p->m_dwWindow = m_dwWindow;
    p->m_Transport = m_Transport;
    p->m_Language = m_Language;
    p->m_Type = m_Type;
    p->m_Properties = m_Properties;
    return p;
}

std::string CScriptStream::Text() const {
    std::string text = ScriptFormatText(
        "number=%u name=%s connection=%s bitrate=%lu window=%lu transport=%d language=%s",
        m_wNumber, ScriptWide(m_Name.c_str()).c_str(), ScriptWide(m_Connection.c_str()).c_str(),
        static_cast<unsigned long>(m_dwBitRate), static_cast<unsigned long>(m_dwWindow),
        static_cast<int>(m_Transport), ScriptWide(m_Language.c_str()).c_str());
    // The map iterates in name order, so the text does not depend on the order of the SetProperty
    // calls.
    for (const auto &property : m_Properties)
        text += ScriptFormatText(" %s=%lu", ScriptWide(property.first.c_str()).c_str(),
                                 static_cast<unsigned long>(property.second));
    return text + " " + m_Type.Text();
}

void CScriptStream::SetCodecFormat(const ScriptFormat &format) {
    m_dwBitRate = format.dwBitRate;
    WM_MEDIA_TYPE mt = {};
    mt.majortype = WMMEDIATYPE_Audio;
    mt.subtype = WMMEDIASUBTYPE_WMAudioV9;
    mt.subtype.Data1 = 0x161;
    mt.bFixedSizeSamples = TRUE;
    mt.lSampleSize = 2973;
    mt.formattype = WMFORMAT_WaveFormatEx;
    WAVEFORMATEX wfx = {};
    wfx.wFormatTag = 0x161;
    wfx.nChannels = format.wChannels;
    wfx.nSamplesPerSec = format.dwSamplesPerSec;
    // Converts bits to bytes: 64000 bits per second gives 8000.
    wfx.nAvgBytesPerSec = format.dwBitRate / 8;
    wfx.nBlockAlign = 2973;
    wfx.wBitsPerSample = format.wBitsPerSample;
    // Without the block, cbFormat stays 0 and pbFormat null while formattype still announces a
    // wave format, so a script can present a type with no format data.
    if (format.bFormatBlock) {
        mt.cbFormat = sizeof(wfx);
        mt.pbFormat = reinterpret_cast<BYTE *>(&wfx);
    }
    m_Type.Assign(&mt);
}

// Both paths count towards the same rule: with nth 2 for Stream.SetBitrate, a call on a codec
// format followed by one on a profile stream makes the second fail.
HRESULT CScriptStream::Record(const char *pszName, const std::string &details) {
    return m_bCodecFormat ? State().Silent(pszName) : State().Call(pszName, details);
}

// --- IWMStreamConfig -----------------------------------------------------------

STDMETHODIMP CScriptStream::GetStreamType(GUID *pguid) {
    *pguid = m_guidType;
    return S_OK;
}

STDMETHODIMP CScriptStream::GetStreamNumber(WORD *pw) {
    *pw = m_wNumber;
    return S_OK;
}

STDMETHODIMP CScriptStream::SetStreamNumber(WORD w) {
    // The value is stored only on success, so after a scripted failure the old number remains
    // although the log shows the requested one. The other setters follow the same order.
    HRESULT hr = Record("Stream.SetStreamNumber", ScriptFormatText("%u", w));
    if (SUCCEEDED(hr))
        m_wNumber = w;
    return hr;
}

STDMETHODIMP CScriptStream::SetStreamName(LPCWSTR_WMSDK_TYPE_SAFE psz) {
    HRESULT hr = Record("Stream.SetStreamName", ScriptWide(psz));
    if (SUCCEEDED(hr))
        m_Name = psz;
    return hr;
}

STDMETHODIMP CScriptStream::SetConnectionName(LPCWSTR_WMSDK_TYPE_SAFE psz) {
    HRESULT hr = Record("Stream.SetConnectionName", ScriptWide(psz));
    if (SUCCEEDED(hr))
        m_Connection = psz;
    return hr;
}

STDMETHODIMP CScriptStream::GetBitrate(DWORD *pdw) {
    // Separate names let a script fail the reading of a codec format without failing that of
    // profile streams.
    HRESULT hr = State().Silent(m_bCodecFormat ? "CodecFormat.GetBitrate" : "Stream.GetBitrate");
    if (FAILED(hr))
        return hr;
    *pdw = m_dwBitRate;
    return S_OK;
}

STDMETHODIMP CScriptStream::SetBitrate(DWORD dw) {
    HRESULT hr =
        Record("Stream.SetBitrate", ScriptFormatText("%lu", static_cast<unsigned long>(dw)));
    if (SUCCEEDED(hr))
        m_dwBitRate = dw;
    return hr;
}

STDMETHODIMP CScriptStream::GetBufferWindow(DWORD *pdw) {
    *pdw = m_dwWindow;
    return S_OK;
}

STDMETHODIMP CScriptStream::SetBufferWindow(DWORD dw) {
    HRESULT hr =
        Record("Stream.SetBufferWindow", ScriptFormatText("%lu", static_cast<unsigned long>(dw)));
    if (SUCCEEDED(hr))
        m_dwWindow = dw;
    return hr;
}

// --- IWMStreamConfig2 ----------------------------------------------------------

STDMETHODIMP CScriptStream::GetTransportType(WMT_TRANSPORT_TYPE *p) {
    *p = m_Transport;
    return S_OK;
}

STDMETHODIMP CScriptStream::SetTransportType(WMT_TRANSPORT_TYPE t) {
    HRESULT hr = Record("Stream.SetTransportType", ScriptFormatText("%d", static_cast<int>(t)));
    if (SUCCEEDED(hr))
        m_Transport = t;
    return hr;
}

// --- IWMStreamConfig3 ----------------------------------------------------------

STDMETHODIMP CScriptStream::SetLanguage(LPWSTR psz) {
    HRESULT hr = Record("Stream.SetLanguage", ScriptWide(psz));
    // A null pointer clears the language and is logged as "(null)".
    if (SUCCEEDED(hr))
        m_Language = psz != nullptr ? psz : L"";
    return hr;
}

// --- IWMMediaProps -------------------------------------------------------------

STDMETHODIMP CScriptStream::GetType(GUID *pguid) {
    *pguid = m_guidType;
    return S_OK;
}

STDMETHODIMP CScriptStream::GetMediaType(WM_MEDIA_TYPE *pType, DWORD *pcbType) {
    HRESULT hr =
        State().Silent(m_bCodecFormat ? "CodecFormat.GetMediaType" : "Stream.GetMediaType");
    if (FAILED(hr))
        return hr;
    return m_Type.CopyOut(pType, pcbType);
}

STDMETHODIMP CScriptStream::SetMediaType(WM_MEDIA_TYPE *pType) {
    // Null is turned away before Record, so it is neither logged nor counted by a rule.
    if (pType == nullptr)
        return E_POINTER;
    HRESULT hr = Record("Stream.SetMediaType", MediaTypeText(pType));
    if (SUCCEEDED(hr))
        m_Type.Assign(pType);
    return hr;
}

// --- IWMPropertyVault ----------------------------------------------------------

STDMETHODIMP CScriptStream::GetPropertyCount(DWORD *p) {
    *p = static_cast<DWORD>(m_Properties.size());
    return S_OK;
}

STDMETHODIMP CScriptStream::SetProperty(const WCHAR *name, WMT_ATTR_DATATYPE type, BYTE *value,
                                        DWORD size) {
    DWORD dwValue = 0;
    // Only values of exactly four bytes are read; another size, such as 8, is logged and stored as
    // value 0. The byte pointer need not be aligned, hence memcpy.
    if (value != nullptr && size == sizeof(DWORD))
        std::memcpy(&dwValue, value, sizeof(DWORD));
    HRESULT hr =
        Record("Vault.SetProperty",
               ScriptFormatText("%s type=%d value=%lu size=%lu", ScriptWide(name).c_str(),
                                static_cast<int>(type), static_cast<unsigned long>(dwValue),
                                static_cast<unsigned long>(size)));
    if (SUCCEEDED(hr))
        m_Properties[name] = dwValue;
    return hr;
}

STDMETHODIMP CScriptStream::Clear() {
    m_Properties.clear();
    return S_OK;
}

// Pass stream interfaces only: a profile answers the same identifier with a CScriptProfile
// pointer, which the cast below would misread.
CScriptStream *StreamOf(IUnknown *p) {
    void *pv = nullptr;
    if (p == nullptr || FAILED(p->QueryInterface(IID_ScriptObject, &pv)))
        return nullptr;
    return static_cast<CScriptStream *>(pv);
}
