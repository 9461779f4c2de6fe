// CTestPropertyBag: the property bag of the persistence tests.
#include "CTestPropertyBag.h"

// Holds named VARIANTs in a map and serves them through IPropertyBag, while tests edit the same
// map directly. The map owns its values: Write stores a copy, Read hands out a copy or a
// conversion, and a value is cleared before it is replaced, erased or, here, dropped with the bag.
// The reference count is only a tally for tests to check and never deletes the object.
CTestPropertyBag::~CTestPropertyBag() {
    for (auto &entry : m_Values)
        VariantClear(&entry.second);
}

void CTestPropertyBag::Clear(const std::wstring &name) {
    auto it = m_Values.find(name);
    if (it != m_Values.end()) {
        // A VARIANT has no destructor, so erasing the entry alone would leak its string.
        VariantClear(&it->second);
        m_Values.erase(it);
    }
}

void CTestPropertyBag::SetLong(const std::wstring &name, LONG value) {
    Clear(name);
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_I4;
    v.lVal = value;
    m_Values[name] = v;
}

void CTestPropertyBag::SetText(const std::wstring &name, const std::wstring &value) {
    Clear(name);
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_BSTR;
    // The explicit length keeps embedded zeros, which the test with "ab\0cd" depends on.
    v.bstrVal = SysAllocStringLen(value.data(), static_cast<UINT>(value.size()));
    m_Values[name] = v;
}

std::wstring CTestPropertyBag::Text(const std::wstring &name) const {
    auto it = m_Values.find(name);
    if (it == m_Values.end())
        return L"<missing>";
    VARIANT v;
    VariantInit(&v);
    std::wstring text = L"<not text>";
    if (SUCCEEDED(VariantChangeType(&v, const_cast<VARIANT *>(&it->second), 0, VT_BSTR)))
        text.assign(v.bstrVal, SysStringLen(v.bstrVal));
    VariantClear(&v);
    return text;
}

void CTestPropertyBag::MakeAllText() {
    for (auto &entry : m_Values) {
        VARIANT v;
        VariantInit(&v);
        // Converting into a separate VARIANT leaves the old value whole on failure; on success the
        // entry takes over the new string, so v is not cleared.
        if (SUCCEEDED(VariantChangeType(&v, &entry.second, 0, VT_BSTR))) {
            VariantClear(&entry.second);
            entry.second = v;
        }
    }
}

STDMETHODIMP CTestPropertyBag::QueryInterface(REFIID riid, void **ppv) {
    if (!ppv)
        return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_IPropertyBag) {
        *ppv = static_cast<IPropertyBag *>(this);
        AddRef();
        return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
}

STDMETHODIMP_(ULONG) CTestPropertyBag::AddRef() {
    return static_cast<ULONG>(InterlockedIncrement(&m_cRef));
}

STDMETHODIMP_(ULONG) CTestPropertyBag::Release() {
    return static_cast<ULONG>(InterlockedDecrement(&m_cRef));
}

STDMETHODIMP CTestPropertyBag::Read(LPCOLESTR pszPropName, VARIANT *pVar, IErrorLog *) {
    if (!pszPropName || !pVar)
        return E_POINTER;
    auto it = m_Values.find(pszPropName);
    if (it == m_Values.end())
        return E_INVALIDARG;
    if (pVar->vt == VT_EMPTY)
        return VariantCopy(pVar, &it->second);
    // The caller's type decides: the text "2500" read as VT_I4 gives 2500, while "one" fails.
    return VariantChangeType(pVar, &it->second, 0, pVar->vt);
}

STDMETHODIMP CTestPropertyBag::Write(LPCOLESTR pszPropName, VARIANT *pVar) {
    if (!pszPropName || !pVar)
        return E_POINTER;
    VARIANT copy;
    VariantInit(&copy);
    // Copying comes before Clear, so a failed copy leaves the earlier value in place.
    HRESULT hr = VariantCopy(&copy, pVar);
    if (FAILED(hr))
        return hr;
    Clear(pszPropName);
    m_Values[pszPropName] = copy;
    return S_OK;
}
