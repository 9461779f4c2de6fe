// CTestPropertyBag: an IPropertyBag over named values in memory, as a host
// that keeps graphs as text would hold them.
#pragma once

#include <windows.h>

#include <ocidl.h>
#include <oleauto.h>

#include <map>
#include <string>

// A stack object with a COM face (see CTestStream). Read answers
// E_INVALIDARG for a name it does not hold, like the system's bags; with
// the caller's VARIANT empty it hands the stored type, otherwise it converts.
class CTestPropertyBag : public IPropertyBag {
public:
    CTestPropertyBag() = default;
    virtual ~CTestPropertyBag();

    // The stored values; tests edit them directly.
    void SetLong(const std::wstring &name, LONG value);
    void SetText(const std::wstring &name, const std::wstring &value);
    void Remove(const std::wstring &name) { Clear(name); }
    bool Has(const std::wstring &name) const { return m_Values.count(name) != 0; }
    // The value as text ("<missing>" when absent).
    std::wstring Text(const std::wstring &name) const;
    // Every value turned into a string, as a text file would give them back.
    void MakeAllText();
    LONG References() const { return m_cRef; }

    // IUnknown
    STDMETHODIMP QueryInterface(REFIID riid, void **ppv) override;
    STDMETHODIMP_(ULONG) AddRef() override;
    STDMETHODIMP_(ULONG) Release() override;
    // IPropertyBag
    STDMETHODIMP Read(LPCOLESTR pszPropName, VARIANT *pVar, IErrorLog *pErrorLog) override;
    STDMETHODIMP Write(LPCOLESTR pszPropName, VARIANT *pVar) override;

private:
    CTestPropertyBag(const CTestPropertyBag &) = delete;
    CTestPropertyBag &operator=(const CTestPropertyBag &) = delete;
    void Clear(const std::wstring &name);

    std::map<std::wstring, VARIANT> m_Values;
    LONG m_cRef = 0;
};
