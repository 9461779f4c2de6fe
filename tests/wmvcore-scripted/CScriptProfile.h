// CScriptProfile: the profile of the scripted runtime, a named list of
// stream configurations.
#pragma once

#include "CScriptStream.h"

#include <string>
#include <vector>

// Holds clones of the streams it is given, independent of the caller's
// objects; Writer.SetProfile prints them and takes the writer's inputs from
// them. Only our own stream objects are accepted; anything else is logged as
// "foreign".
class CScriptProfile : public CScriptObject, public IWMProfile3 {
public:
    // A new profile has no streams, so passing it to Writer.SetProfile leaves the writer without
    // inputs unless SetWriterInputs overrides the count.
    CScriptProfile() {}
    ~CScriptProfile() override;
    // Supplies QueryInterface, AddRef and Release for the class. SetProfile casts the answer for
    // IID_ScriptObject straight to CScriptProfile and does not release it, so Query must hand out
    // exactly that pointer and add no reference.
    SCRIPT_IUNKNOWN
    HRESULT Query(REFIID riid, void **ppv);

    std::string Text() const;
    // The pointers still belong to the profile; SetProfile reads each stream's type GUID from them
    // and keeps no pointer.
    const std::vector<CScriptStream *> &Streams() const { return m_Streams; }

    // IWMProfile
    STDMETHODIMP GetVersion(WMT_VERSION *p) override;
    STDMETHODIMP GetName(WCHAR *, DWORD *) override { return E_NOTIMPL; }
    STDMETHODIMP SetName(const WCHAR *psz) override;
    STDMETHODIMP GetDescription(WCHAR *, DWORD *) override { return E_NOTIMPL; }
    STDMETHODIMP SetDescription(const WCHAR *psz) override;
    STDMETHODIMP GetStreamCount(DWORD *p) override;
    // Lookup by position is refused; callers have to go through GetStreamByNumber.
    STDMETHODIMP GetStream(DWORD, IWMStreamConfig **) override { return E_NOTIMPL; }
    STDMETHODIMP GetStreamByNumber(WORD w, IWMStreamConfig **pp) override;
    // Removal is refused in both forms, so a caller cannot shrink the list through this interface.
    STDMETHODIMP RemoveStream(IWMStreamConfig *) override { return E_NOTIMPL; }
    STDMETHODIMP RemoveStreamByNumber(WORD) override { return E_NOTIMPL; }
    STDMETHODIMP AddStream(IWMStreamConfig *pConfig) override;
    STDMETHODIMP ReconfigStream(IWMStreamConfig *pConfig) override;
    STDMETHODIMP CreateNewStream(REFGUID guid, IWMStreamConfig **pp) override;
    // The whole group fails, creation included, without touching the output pointers or reaching
    // the call log.
    STDMETHODIMP GetMutualExclusionCount(DWORD *) override { return E_NOTIMPL; }
    STDMETHODIMP GetMutualExclusion(DWORD, IWMMutualExclusion **) override { return E_NOTIMPL; }
    STDMETHODIMP RemoveMutualExclusion(IWMMutualExclusion *) override { return E_NOTIMPL; }
    STDMETHODIMP AddMutualExclusion(IWMMutualExclusion *) override { return E_NOTIMPL; }
    STDMETHODIMP CreateNewMutualExclusion(IWMMutualExclusion **) override { return E_NOTIMPL; }
    // IWMProfile2
    STDMETHODIMP GetProfileID(GUID *) override { return E_NOTIMPL; }
    // IWMProfile3
    STDMETHODIMP GetStorageFormat(WMT_STORAGE_FORMAT *) override { return E_NOTIMPL; }
    STDMETHODIMP SetStorageFormat(WMT_STORAGE_FORMAT) override { return E_NOTIMPL; }
    STDMETHODIMP GetBandwidthSharingCount(DWORD *) override { return E_NOTIMPL; }
    STDMETHODIMP GetBandwidthSharing(DWORD, IWMBandwidthSharing **) override { return E_NOTIMPL; }
    STDMETHODIMP RemoveBandwidthSharing(IWMBandwidthSharing *) override { return E_NOTIMPL; }
    STDMETHODIMP AddBandwidthSharing(IWMBandwidthSharing *) override { return E_NOTIMPL; }
    STDMETHODIMP CreateNewBandwidthSharing(IWMBandwidthSharing **) override { return E_NOTIMPL; }
    STDMETHODIMP GetStreamPrioritization(IWMStreamPrioritization **) override { return E_NOTIMPL; }
    STDMETHODIMP SetStreamPrioritization(IWMStreamPrioritization *) override { return E_NOTIMPL; }
    STDMETHODIMP RemoveStreamPrioritization() override { return E_NOTIMPL; }
    STDMETHODIMP CreateNewStreamPrioritization(IWMStreamPrioritization **) override {
        return E_NOTIMPL;
    }
    STDMETHODIMP GetExpectedPacketCount(QWORD, QWORD *) override { return E_NOTIMPL; }

private:
    std::wstring m_Name;
    std::wstring m_Description;
    // Order matters: without an input override, SetProfile appends one input type per entry, so
    // the stream at index 1 becomes writer input 1, whatever its stream number is.
    std::vector<CScriptStream *> m_Streams;
};
