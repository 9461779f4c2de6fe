// CTestEnumPins: IEnumPins over the single pin of the test source.
#pragma once

#include <windows.h>

#include <strmif.h>

// Enumerates one pin; holds a reference on it (and so on its filter) for
// its own lifetime.
class CTestEnumPins : public IEnumPins {
public:
    CTestEnumPins(IPin *pPin, ULONG position);
    virtual ~CTestEnumPins();

    STDMETHODIMP QueryInterface(REFIID riid, void **ppv) override;
    STDMETHODIMP_(ULONG) AddRef() override;
    STDMETHODIMP_(ULONG) Release() override;

    STDMETHODIMP Next(ULONG cPins, IPin **ppPins, ULONG *pcFetched) override;
    STDMETHODIMP Skip(ULONG cPins) override;
    STDMETHODIMP Reset() override;
    STDMETHODIMP Clone(IEnumPins **ppEnum) override;

private:
    volatile LONG m_cRef = 1;
    IPin *const m_pPin;
    ULONG m_Position;
};
