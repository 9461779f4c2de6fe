// CScriptInputProps: the media properties of one writer input in the
// scripted runtime.
#pragma once

#include "CScriptObject.h"
#include "MediaTypeCopy.h"

// Handed out by Writer.GetInputProps; records the media type the code under
// test sets on the input, with the input's index.
class CScriptInputProps : public CScriptObject, public IWMInputMediaProps {
public:
    CScriptInputProps(DWORD dwInput, const GUID &guidType);
    SCRIPT_IUNKNOWN
    HRESULT Query(REFIID riid, void **ppv);

    // IWMMediaProps
    STDMETHODIMP GetType(GUID *pguid) override;
    STDMETHODIMP GetMediaType(WM_MEDIA_TYPE *pType, DWORD *pcb) override;
    STDMETHODIMP SetMediaType(WM_MEDIA_TYPE *pType) override;
    // IWMInputMediaProps
    STDMETHODIMP GetConnectionName(WCHAR *, WORD *) override { return E_NOTIMPL; }
    STDMETHODIMP GetGroupName(WCHAR *, WORD *) override { return E_NOTIMPL; }

private:
    DWORD m_dwInput;
    GUID m_guidType;
    MediaTypeCopy m_Type;
};
