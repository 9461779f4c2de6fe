// CTestPageSite: the property page site of the page tests, in place of a
// property frame; it records what the page reports.
#pragma once

#include <windows.h>

#include <ocidl.h>

// A stack object: AddRef and Release count but never delete, so a test can
// check that the page let its site go.
class CTestPageSite : public IPropertyPageSite {
public:
    STDMETHODIMP QueryInterface(REFIID riid, void **ppv) override;
    STDMETHODIMP_(ULONG) AddRef() override;
    STDMETHODIMP_(ULONG) Release() override;

    STDMETHODIMP OnStatusChange(DWORD dwFlags) override;
    STDMETHODIMP GetLocaleID(LCID *pLocaleID) override;
    STDMETHODIMP GetPageContainer(IUnknown **ppUnk) override;
    STDMETHODIMP TranslateAccelerator(MSG *pMsg) override;

    LONG References() const { return m_cRef; }
    // OnStatusChange calls with PROPPAGESTATUS_DIRTY so far.
    int DirtyReports() const { return m_cDirty; }

private:
    volatile LONG m_cRef = 0;
    int m_cDirty = 0;
};
