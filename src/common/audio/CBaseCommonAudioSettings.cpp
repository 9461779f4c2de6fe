// The encoder settings store: ten 32-bit values behind
// IDSFCommonAudioSettings.
#include "common/audio/CBaseCommonAudioSettings.h"

namespace {

// A set passes only with a nonzero rate, one or two channels and exactly 16 bits: 44100/2/16
// passes, 44100/6/16 and 44100/2/24 do not. SetAllSettings uses this on incoming values and
// ValidateSettings on the stored ones, so both apply the same rule. The bit rate and the other
// values are not looked at.
bool IsValidSet(DWORD sampleRate, DWORD channels, DWORD bitsPerSample) {
    return sampleRate != 0 && channels >= 1 && channels <= 2 && bitsPerSample == 16;
}

// Shared body of the single getters. It is a template because the bit rate is a LONG while the
// other values read this way are DWORDs.
template <typename T> HRESULT CopyOut(T value, T *pValue) {
    if (pValue == NULL) {
        return E_POINTER;
    }
    *pValue = value;
    return S_OK;
}

} // namespace

// The zero rate, channels and bits fail IsValidSet, so ValidateSettings answers E_INVALIDARG on a
// fresh store, while the getters already succeed and give 0.
CBaseCommonAudioSettings::CBaseCommonAudioSettings()
    : m_SampleRate(0), m_Channels(0), m_BitsPerSample(0), m_Value4(0), m_Value5(0), m_BitRate(0),
      m_Value7(0), m_VbrMode(0), m_Value9(0), m_Value10(0) {}

CBaseCommonAudioSettings::~CBaseCommonAudioSettings() {}

// --- IDSFCommonAudioSettings ---

HRESULT STDMETHODCALLTYPE CBaseCommonAudioSettings::GetAllSettings(
    DWORD *pSampleRate, DWORD *pChannels, DWORD *pBitsPerSample, DWORD *pValue4, DWORD *pValue5,
    LONG *pBitRate, DWORD *pValue7, LONG *pVbrMode, DWORD *pValue9, DWORD *pValue10) {
    // Each pointer is optional: a NULL one skips that value, so a caller can ask for just a few.
    // The VBR mode and value 9 have no single getter and are read only through this call.
    if (pSampleRate)
        *pSampleRate = m_SampleRate;
    if (pChannels)
        *pChannels = m_Channels;
    if (pBitsPerSample)
        *pBitsPerSample = m_BitsPerSample;
    if (pValue4)
        *pValue4 = m_Value4;
    if (pValue5)
        *pValue5 = m_Value5;
    if (pBitRate)
        *pBitRate = m_BitRate;
    if (pValue7)
        *pValue7 = m_Value7;
    if (pVbrMode)
        *pVbrMode = m_VbrMode;
    if (pValue9)
        *pValue9 = m_Value9;
    if (pValue10)
        *pValue10 = m_Value10;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE CBaseCommonAudioSettings::SetAllSettings(
    const DWORD *pSampleRate, const DWORD *pChannels, const DWORD *pBitsPerSample,
    const DWORD *pValue4, const DWORD *pValue5, const LONG *pBitRate, const DWORD *pValue7,
    const LONG *pVbrMode, const DWORD *pValue9, const DWORD *pValue10) {
    // Only rate, channels, bits and bit rate are required. The other six may be NULL, and a NULL
    // leaves the stored value as it was instead of resetting it to 0.
    if (pSampleRate == NULL || pChannels == NULL || pBitsPerSample == NULL || pBitRate == NULL) {
        return E_POINTER;
    }
    // Both checks come before the first assignment, so a refused call changes nothing. With
    // 44100/2/16 stored, a call with 48000/6/16 returns E_INVALIDARG and the store still holds
    // 44100/2/16.
    if (!IsValidSet(*pSampleRate, *pChannels, *pBitsPerSample)) {
        return E_INVALIDARG;
    }
    m_SampleRate = *pSampleRate;
    m_Channels = *pChannels;
    m_BitsPerSample = *pBitsPerSample;
    // Stored unchecked, negative values included.
    m_BitRate = *pBitRate;
    if (pValue4)
        m_Value4 = *pValue4;
    if (pValue5)
        m_Value5 = *pValue5;
    if (pValue7)
        m_Value7 = *pValue7;
    if (pVbrMode)
        m_VbrMode = *pVbrMode;
    if (pValue9)
        m_Value9 = *pValue9;
    if (pValue10)
        m_Value10 = *pValue10;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE CBaseCommonAudioSettings::ValidateSettings() {
    // Judges the stored values and changes nothing.
    return IsValidSet(m_SampleRate, m_Channels, m_BitsPerSample) ? S_OK : E_INVALIDARG;
}

HRESULT STDMETHODCALLTYPE CBaseCommonAudioSettings::GetSampleRate(DWORD *pValue) {
    return CopyOut(m_SampleRate, pValue);
}

HRESULT STDMETHODCALLTYPE CBaseCommonAudioSettings::SetSampleRate(DWORD) {
    // The stored rate stays as it is; a new one goes in through SetAllSettings, where it is
    // checked together with channels and bits.
    return E_NOTIMPL;
}

HRESULT STDMETHODCALLTYPE CBaseCommonAudioSettings::GetChannels(DWORD *pValue) {
    return CopyOut(m_Channels, pValue);
}

HRESULT STDMETHODCALLTYPE CBaseCommonAudioSettings::SetChannels(DWORD) {
    return E_NOTIMPL;
}

HRESULT STDMETHODCALLTYPE CBaseCommonAudioSettings::GetBitsPerSample(DWORD *pValue) {
    return CopyOut(m_BitsPerSample, pValue);
}

HRESULT STDMETHODCALLTYPE CBaseCommonAudioSettings::SetBitsPerSample(DWORD) {
    return E_NOTIMPL;
}

HRESULT STDMETHODCALLTYPE CBaseCommonAudioSettings::GetValue4(DWORD *pValue) {
    return CopyOut(m_Value4, pValue);
}

HRESULT STDMETHODCALLTYPE CBaseCommonAudioSettings::SetValue4(DWORD) {
    return E_NOTIMPL;
}

HRESULT STDMETHODCALLTYPE CBaseCommonAudioSettings::GetValue5(DWORD *pValue) {
    return CopyOut(m_Value5, pValue);
}

HRESULT STDMETHODCALLTYPE CBaseCommonAudioSettings::SetValue5(DWORD) {
    return E_NOTIMPL;
}

HRESULT STDMETHODCALLTYPE CBaseCommonAudioSettings::GetBitRate(LONG *pValue) {
    // The value is signed, so a negative bit rate comes back exactly as it was stored.
    return CopyOut(m_BitRate, pValue);
}

HRESULT STDMETHODCALLTYPE CBaseCommonAudioSettings::SetBitRate(LONG) {
    return E_NOTIMPL;
}

HRESULT STDMETHODCALLTYPE CBaseCommonAudioSettings::GetValue7(DWORD *pValue) {
    return CopyOut(m_Value7, pValue);
}

HRESULT STDMETHODCALLTYPE CBaseCommonAudioSettings::SetValue7(DWORD) {
    return E_NOTIMPL;
}

HRESULT STDMETHODCALLTYPE CBaseCommonAudioSettings::GetValue10(DWORD *pValue) {
    return CopyOut(m_Value10, pValue);
}

HRESULT STDMETHODCALLTYPE CBaseCommonAudioSettings::SetValue10(DWORD) {
    return E_NOTIMPL;
}
