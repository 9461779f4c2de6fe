// CScriptInputProps: the media properties of one writer input in the
// scripted runtime.
#include "CScriptInputProps.h"

#include <string>

CScriptInputProps::CScriptInputProps(DWORD dwInput, const GUID &guidType)
    : m_dwInput(dwInput), m_guidType(guidType) {}

HRESULT CScriptInputProps::Query(REFIID riid, void **ppv) {
    if (ppv == nullptr)
        return E_POINTER;
    *ppv = nullptr;
    if (riid == IID_IUnknown || riid == IID_IWMMediaProps || riid == IID_IWMInputMediaProps)
        return Answer(static_cast<IWMInputMediaProps *>(this), ppv);
    return E_NOINTERFACE;
}

// --- IWMMediaProps -------------------------------------------------------------

STDMETHODIMP CScriptInputProps::GetType(GUID *pguid) {
    HRESULT hr = State().Silent("InputProps.GetType");
    if (FAILED(hr))
        return hr;
    *pguid = m_guidType;
    return S_OK;
}

STDMETHODIMP CScriptInputProps::GetMediaType(WM_MEDIA_TYPE *pType, DWORD *pcb) {
    return m_Type.CopyOut(pType, pcb);
}

STDMETHODIMP CScriptInputProps::SetMediaType(WM_MEDIA_TYPE *pType) {
    if (pType == nullptr)
        return E_POINTER;
    const std::string input = ScriptFormatText("input=%lu ", static_cast<unsigned long>(m_dwInput));
    HRESULT hr = State().Call("InputProps.SetMediaType", input + MediaTypeText(pType));
    if (SUCCEEDED(hr))
        m_Type.Assign(pType);
    return hr;
}
