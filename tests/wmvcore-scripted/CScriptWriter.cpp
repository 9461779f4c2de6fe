// CScriptWriter: the writer of the scripted runtime: profile and inputs,
// writing to its sinks, and header attributes.
#include "CScriptWriter.h"

#include "CScriptBuffer.h"
#include "CScriptInputProps.h"
#include "CScriptProfile.h"
#include "WmvScriptedApi.h"

#include <cstring>
#include <string>

// Plays the writer without encoding anything: calls are logged, and buffers go straight to the
// registered sinks. SetProfile or SetProfileByID builds the list of input types, which the script
// may then override and GetInputCount and GetInputProps report. BeginWriting sends the sinks a
// made-up header and opens the writing state that WriteSample and EndWriting need. The logged
// methods consult the script before they change anything, so a scripted failure leaves the writer
// as it was.
CScriptWriter::CScriptWriter() : m_bWriting(false) {}

// Gives back the references AddSink took for sinks that were not removed.
CScriptWriter::~CScriptWriter() {
    for (IWMWriterSink *p : m_Sinks)
        p->Release();
}

HRESULT CScriptWriter::Query(REFIID riid, void **ppv) {
    if (ppv == nullptr)
        return E_POINTER;
    *ppv = nullptr;
    if (riid == IID_IUnknown || riid == IID_IWMWriter)
        return Answer(static_cast<IWMWriter *>(this), ppv);
    if (riid == IID_IWMWriterAdvanced) {
        HRESULT hr = State().Silent("Writer.QI.IWMWriterAdvanced");
        if (FAILED(hr))
            return hr;
        return Answer(static_cast<IWMWriterAdvanced *>(this), ppv);
    }
    if (riid == IID_IWMHeaderInfo || riid == IID_IWMHeaderInfo2 || riid == IID_IWMHeaderInfo3) {
        HRESULT hr = State().Silent("Writer.QI.IWMHeaderInfo3");
        if (FAILED(hr))
            return hr;
        return Answer(static_cast<IWMHeaderInfo3 *>(this), ppv);
    }
    return E_NOINTERFACE;
}

void CScriptWriter::ApplyInputOverride() {
    int count = -1;
    int audio = -1;
    State().WriterInputs(&count, &audio);
    // A negative count leaves the list as the profile call built it, while 0 empties it.
    if (count < 0)
        return;
    const GUID guidOther = WMMEDIASUBTYPE_PCM; // any type but audio
    m_InputTypes.assign(count, guidOther);
    // An audio index outside the count leaves no audio input. Count 2 with index 1 gives one other
    // input followed by audio.
    if (audio >= 0 && audio < count)
        m_InputTypes[audio] = WMMEDIATYPE_Audio;
}

// --- IWMWriter -----------------------------------------------------------------

STDMETHODIMP CScriptWriter::SetProfileByID(REFGUID guid) {
    // The runtime knows its system profiles by these identifiers, written out
    // here as the runtime documents them (not taken from the caller's header),
    // so a wrong constant in the caller shows up as an unknown profile.
    static const struct {
        const wchar_t *pszGuid;
        const char *pszName;
    } kProfiles[] = {
        {L"{60907F9F-B352-47E5-B210-0EF1F47E9F9D}", "V80_32StereoAudio"},
        {L"{5EE06BE5-492B-480A-8A8F-12F373ECF9D4}", "V80_48StereoAudio"},
        {L"{09BB5BC4-3176-457F-8DD6-3CD919123E2D}", "V80_64StereoAudio"},
        {L"{1FC81930-61F2-436F-9D33-349F2A1C0F10}", "V80_96StereoAudio"},
        {L"{407B9450-8BDC-4EE5-88B8-6F527BD941F2}", "V80_128StereoAudio"},
    };
    const char *pszName = "unknown";
    for (const auto &profile : kProfiles) {
        GUID known = GUID_NULL;
        if (SUCCEEDED(CLSIDFromString(profile.pszGuid, &known)) && IsEqualGUID(guid, known)) {
            pszName = profile.pszName;
            break;
        }
    }
    // An identifier not in the table is only logged as "unknown"; the call still succeeds and sets
    // up one audio input.
    HRESULT hr = State().Call("Writer.SetProfileByID", pszName);
    if (FAILED(hr))
        return hr;
    m_InputTypes.assign(1, WMMEDIATYPE_Audio);
    // Has to come after the assignment, because an override replaces the list as a whole.
    ApplyInputOverride();
    return S_OK;
}

STDMETHODIMP CScriptWriter::SetProfile(IWMProfile *pProfile) {
    void *pv = nullptr;
    CScriptProfile *p = nullptr;
    if (pProfile != nullptr && SUCCEEDED(pProfile->QueryInterface(IID_ScriptObject, &pv)))
        p = static_cast<CScriptProfile *>(pv);
    // Logged ahead of the null check below, so a foreign profile leaves a line in the log and is
    // then refused.
    HRESULT hr = State().Call("Writer.SetProfile", p != nullptr ? p->Text() : "foreign");
    if (FAILED(hr))
        return hr;
    if (p == nullptr)
        return E_INVALIDARG;
    m_InputTypes.clear();
    // Only the type is copied, so the writer does not need the profile after this call.
    for (const CScriptStream *pStream : p->Streams())
        m_InputTypes.push_back(pStream->StreamType());
    ApplyInputOverride();
    return S_OK;
}

STDMETHODIMP CScriptWriter::GetInputCount(DWORD *pc) {
    HRESULT hr = State().Call("Writer.GetInputCount");
    if (FAILED(hr))
        return hr;
    *pc = static_cast<DWORD>(m_InputTypes.size());
    return S_OK;
}

STDMETHODIMP CScriptWriter::GetInputProps(DWORD dwInput, IWMInputMediaProps **pp) {
    *pp = nullptr;
    HRESULT hr = State().Call("Writer.GetInputProps",
                              ScriptFormatText("%lu", static_cast<unsigned long>(dwInput)));
    if (FAILED(hr))
        return hr;
    if (dwInput >= m_InputTypes.size())
        return E_INVALIDARG;
    *pp = new CScriptInputProps(dwInput, m_InputTypes[dwInput]);
    return S_OK;
}

// Records the call and changes nothing in the writer; a null pointer is accepted and logged as
// "null".
STDMETHODIMP CScriptWriter::SetInputProps(DWORD dwInput, IWMInputMediaProps *pInput) {
    return State().Call("Writer.SetInputProps",
                        ScriptFormatText("%lu %s", static_cast<unsigned long>(dwInput),
                                         pInput != nullptr ? "props" : "null"));
}

STDMETHODIMP CScriptWriter::BeginWriting() {
    HRESULT hr = State().Call("Writer.BeginWriting");
    if (FAILED(hr))
        return hr;
    m_bWriting = true;
    // All sinks get this same buffer, and the writer drops its reference after the loop, so a sink
    // that keeps the header needs a reference of its own.
    CScriptBuffer *pHeader = new CScriptBuffer(kScriptHeaderBytes);
    BYTE *pBytes = nullptr;
    pHeader->GetBuffer(&pBytes);
    // Zeroed first so that the bytes after the marker are the same in each run. The marker's 17
    // characters are copied without their terminator.
    std::memset(pBytes, 0, kScriptHeaderBytes);
    std::memcpy(pBytes, "NORV-SCRIPTED-WMA", 17);
    pHeader->SetLength(kScriptHeaderBytes);
    // The sinks' results are ignored, so one that fails does not keep the header from the rest.
    for (IWMWriterSink *p : m_Sinks)
        p->OnHeader(pHeader);
    pHeader->Release();
    return S_OK;
}

STDMETHODIMP CScriptWriter::EndWriting() {
    HRESULT hr = State().Call("Writer.EndWriting");
    if (FAILED(hr))
        return hr;
    // A call without BeginWriting, or a second EndWriting, is logged but does not reach the sinks.
    if (!m_bWriting)
        return E_UNEXPECTED;
    m_bWriting = false;
    for (IWMWriterSink *p : m_Sinks)
        p->OnEndWriting();
    return S_OK;
}

STDMETHODIMP CScriptWriter::AllocateSample(DWORD cb, INSSBuffer **pp) {
    *pp = nullptr;
    HRESULT hr = State().Call("Writer.AllocateSample",
                              ScriptFormatText("%lu", static_cast<unsigned long>(cb)));
    if (FAILED(hr))
        return hr;
    *pp = new CScriptBuffer(cb);
    return S_OK;
}

STDMETHODIMP CScriptWriter::WriteSample(DWORD dwInput, QWORD cnsTime, DWORD dwFlags,
                                        INSSBuffer *pSample) {
    BYTE *pBytes = nullptr;
    DWORD cb = 0;
    // A null sample counts as zero bytes, and its logged hash is the start value, 811C9DC5.
    if (pSample != nullptr)
        pSample->GetBufferAndLength(&pBytes, &cb);
    // FNV-1a of the bytes, so a test can tell blocks apart without the file.
    DWORD dwHash = 2166136261u;
    // The product wraps modulo 2^32 in the DWORD, as FNV-1a expects; the single byte 0x61 gives
    // E40C292C.
    for (DWORD i = 0; i < cb; ++i)
        dwHash = (dwHash ^ pBytes[i]) * 16777619u;
    HRESULT hr = State().Call("Writer.WriteSample",
                              ScriptFormatText("input=%lu time=%llu flags=%lu bytes=%lu hash=%08lX",
                                               static_cast<unsigned long>(dwInput),
                                               static_cast<unsigned long long>(cnsTime),
                                               static_cast<unsigned long>(dwFlags),
                                               static_cast<unsigned long>(cb),
                                               static_cast<unsigned long>(dwHash)));
    if (FAILED(hr))
        return hr;
    if (!m_bWriting)
        return E_UNEXPECTED;
    // Sinks receive the caller's own buffer during this call, without the input number, time or
    // flags.
    for (IWMWriterSink *p : m_Sinks)
        p->OnDataUnit(pSample);
    return S_OK;
}

// --- IWMWriterAdvanced ---------------------------------------------------------

STDMETHODIMP CScriptWriter::GetSinkCount(DWORD *pc) {
    *pc = static_cast<DWORD>(m_Sinks.size());
    return S_OK;
}

STDMETHODIMP CScriptWriter::AddSink(IWMWriterSink *pSink) {
    HRESULT hr = State().Call("Writer.AddSink");
    if (FAILED(hr))
        return hr;
    if (pSink == nullptr)
        return E_POINTER;
    // The list holds one reference per entry. A sink added twice gets each notification twice and
    // needs two RemoveSink calls.
    pSink->AddRef();
    m_Sinks.push_back(pSink);
    return S_OK;
}

STDMETHODIMP CScriptWriter::RemoveSink(IWMWriterSink *pSink) {
    HRESULT hr = State().Call("Writer.RemoveSink");
    if (FAILED(hr))
        return hr;
    // Compares interface pointers, so the caller must pass the same pointer it gave to AddSink.
    // Only the first match is removed.
    for (auto it = m_Sinks.begin(); it != m_Sinks.end(); ++it) {
        if (*it == pSink) {
            (*it)->Release();
            m_Sinks.erase(it);
            // Erasing invalidates the iterator, so the loop must end here.
            return S_OK;
        }
    }
    return E_INVALIDARG;
}

// --- IWMHeaderInfo3 ------------------------------------------------------------

STDMETHODIMP CScriptWriter::SetAttribute(WORD stream, LPCWSTR name, WMT_ATTR_DATATYPE type,
                                         const BYTE *value, WORD length) {
    std::string text = ScriptFormatText("stream=%u name=%s type=%d length=%u", stream,
                                        ScriptWide(name).c_str(), static_cast<int>(type), length);
    if (type == WMT_TYPE_STRING && value != nullptr && length >= sizeof(WCHAR)) {
        // The length is in bytes: 6 bytes make 3 characters, and an odd last byte is dropped. The
        // copy adds a terminator in case the value has none; if it has one, the logged text stops
        // there.
        std::wstring wide(reinterpret_cast<const WCHAR *>(value), length / sizeof(WCHAR));
        text += " value=" + ScriptWide(wide.c_str());
    }
    // The attribute goes into the log only; the writer stores nothing and the header sent to the
    // sinks does not contain it.
    return State().Call("Header.SetAttribute", text);
}
