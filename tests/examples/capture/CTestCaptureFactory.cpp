// CTestCaptureFactory: instances are the recorder's waveIn source filter.
#include "CTestCaptureFactory.h"

#include <mmsystem.h>

#include "CWaveInSource.h"

// Hands itself out as a class factory and builds a new waveIn source on the default device for
// each CreateInstance call, in one fixed PCM format.
const CLSID CLSID_TestCaptureDevice = {
    0xDBAE2F86, 0xC605, 0x46B3, {0xAE, 0x93, 0x69, 0x85, 0x91, 0xEF, 0x01, 0x93}};

STDMETHODIMP CTestCaptureFactory::QueryInterface(REFIID riid, void **ppv) {
    if (!ppv)
        return E_POINTER;
    if (!IsEqualIID(riid, IID_IUnknown) && !IsEqualIID(riid, IID_IClassFactory)) {
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    *ppv = static_cast<IClassFactory *>(this);
    // No AddRef is needed, because the factory's count is constant.
    return S_OK;
}

STDMETHODIMP CTestCaptureFactory::CreateInstance(IUnknown *pUnkOuter, REFIID riid, void **ppv) {
    if (!ppv)
        return E_POINTER;
    *ppv = nullptr;
    if (pUnkOuter)
        return CLASS_E_NOAGGREGATION;
    WAVEFORMATEX format = {};
    format.wFormatTag = WAVE_FORMAT_PCM;
    format.nChannels = 1;
    format.nSamplesPerSec = 44100;
    format.wBitsPerSample = 16;
    format.nBlockAlign = 2;
    // Must agree with the other fields: 44100 samples of 2 bytes make 88200.
    format.nAvgBytesPerSec = 88200;
    CWaveInSource *pSource = nullptr;
    HRESULT hr = CWaveInSource::Create(WAVE_MAPPER, format, &pSource);
    if (FAILED(hr))
        return hr;
    // The query takes the caller's reference before the one from Create is dropped; if it fails,
    // that release lets the filter go.
    hr = pSource->NonDelegatingQueryInterface(riid, ppv);
    pSource->NonDelegatingRelease();
    return hr;
}
