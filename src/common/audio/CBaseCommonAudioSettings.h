// The encoder settings store: ten 32-bit values behind
// IDSFCommonAudioSettings.
#pragma once

#include <windows.h>

#include "NorvAudioWriter.h"

// Holds the Windows Media encoder settings: the PCM format the encoder should
// expect (rate, channels, bits), the bit rate and VBR mode, and five values
// that are kept and returned without meaning. Values change only all at once
// through SetAllSettings, which validates before it stores anything; the
// single setters are refused. The filter overrides SetAllSettings to pass the
// new values on and calls CBaseCommonAudioSettings::SetAllSettings first.
//
// The class implements every method of the interface except the three
// IUnknown ones, which the deriving object answers. There is no lock: each
// value is one 32-bit word, written and read whole.
class CBaseCommonAudioSettings : public IDSFCommonAudioSettings {
public:
    // IDSFCommonAudioSettings
    HRESULT STDMETHODCALLTYPE GetAllSettings(DWORD *pSampleRate, DWORD *pChannels,
                                             DWORD *pBitsPerSample, DWORD *pValue4, DWORD *pValue5,
                                             LONG *pBitRate, DWORD *pValue7, LONG *pVbrMode,
                                             DWORD *pValue9, DWORD *pValue10) override;
    HRESULT STDMETHODCALLTYPE SetAllSettings(const DWORD *pSampleRate, const DWORD *pChannels,
                                             const DWORD *pBitsPerSample, const DWORD *pValue4,
                                             const DWORD *pValue5, const LONG *pBitRate,
                                             const DWORD *pValue7, const LONG *pVbrMode,
                                             const DWORD *pValue9, const DWORD *pValue10) override;
    HRESULT STDMETHODCALLTYPE ValidateSettings() override;
    HRESULT STDMETHODCALLTYPE GetSampleRate(DWORD *pValue) override;
    HRESULT STDMETHODCALLTYPE SetSampleRate(DWORD value) override;
    HRESULT STDMETHODCALLTYPE GetChannels(DWORD *pValue) override;
    HRESULT STDMETHODCALLTYPE SetChannels(DWORD value) override;
    HRESULT STDMETHODCALLTYPE GetBitsPerSample(DWORD *pValue) override;
    HRESULT STDMETHODCALLTYPE SetBitsPerSample(DWORD value) override;
    HRESULT STDMETHODCALLTYPE GetValue4(DWORD *pValue) override;
    HRESULT STDMETHODCALLTYPE SetValue4(DWORD value) override;
    HRESULT STDMETHODCALLTYPE GetValue5(DWORD *pValue) override;
    HRESULT STDMETHODCALLTYPE SetValue5(DWORD value) override;
    HRESULT STDMETHODCALLTYPE GetBitRate(LONG *pValue) override;
    HRESULT STDMETHODCALLTYPE SetBitRate(LONG value) override;
    HRESULT STDMETHODCALLTYPE GetValue7(DWORD *pValue) override;
    HRESULT STDMETHODCALLTYPE SetValue7(DWORD value) override;
    HRESULT STDMETHODCALLTYPE GetValue10(DWORD *pValue) override;
    HRESULT STDMETHODCALLTYPE SetValue10(DWORD value) override;

    virtual ~CBaseCommonAudioSettings();

protected:
    CBaseCommonAudioSettings();

    DWORD m_SampleRate;    // Hz; valid when not 0
    DWORD m_Channels;      // valid when 1 or 2
    DWORD m_BitsPerSample; // valid when 16
    DWORD m_Value4;
    DWORD m_Value5;
    LONG m_BitRate; // bits per second; negative keeps the sink's current rate
    DWORD m_Value7;
    LONG m_VbrMode; // 0 is constant bit rate
    DWORD m_Value9;
    DWORD m_Value10;

private:
    CBaseCommonAudioSettings(const CBaseCommonAudioSettings &) = delete;
    CBaseCommonAudioSettings &operator=(const CBaseCommonAudioSettings &) = delete;
};
