// CTestCaptureFactory: the class factory of the test capture device, which
// makes a waveIn source filter for each instance.
#pragma once

#include <windows.h>

#include <unknwn.h>

// {DBAE2F86-C605-46B3-AE93-698591EF0193}
extern const CLSID CLSID_TestCaptureDevice;

// The device example binds a moniker of the audio capture category, so the
// filter it gets must come from a registered in-process server: this factory
// is that server's only class. Each instance is a live source on the default
// waveIn device (44100 Hz, 16 bits, mono), the way a capture filter with an
// output pin would deliver. Aggregation is refused; the factory itself is a
// static object whose count never reaches zero.
class CTestCaptureFactory : public IClassFactory {
public:
    STDMETHODIMP QueryInterface(REFIID riid, void **ppv) override;
    STDMETHODIMP_(ULONG) AddRef() override { return 2; }
    STDMETHODIMP_(ULONG) Release() override { return 1; }
    STDMETHODIMP CreateInstance(IUnknown *pUnkOuter, REFIID riid, void **ppv) override;
    STDMETHODIMP LockServer(BOOL) override { return S_OK; }
};
