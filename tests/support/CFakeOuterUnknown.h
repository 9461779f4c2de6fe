// CFakeOuterUnknown: a controlling unknown for aggregation tests.
#pragma once

#include <unknwn.h>

// Lives on the test's stack and counts the calls that reach it, so a test
// can prove that an aggregated object's interfaces delegate their IUnknown
// methods here. Interfaces other than IUnknown are answered by the inner
// object's non-delegating unknown, as a real aggregate would.
class CFakeOuterUnknown : public IUnknown {
public:
    CFakeOuterUnknown() = default;
    virtual ~CFakeOuterUnknown() = default;

    STDMETHODIMP QueryInterface(REFIID riid, void **ppv) override;
    STDMETHODIMP_(ULONG) AddRef() override;
    STDMETHODIMP_(ULONG) Release() override;

    // The inner object's non-delegating unknown; the outer does not own it.
    void SetInner(IUnknown *pInner) { m_pInner = pInner; }

    LONG RefCount() const { return m_cRef; }
    LONG AddRefCalls() const { return m_cAddRef; }
    LONG ReleaseCalls() const { return m_cRelease; }
    LONG QueryCalls() const { return m_cQuery; }

private:
    IUnknown *m_pInner = nullptr;
    LONG m_cRef = 1;
    LONG m_cAddRef = 0;
    LONG m_cRelease = 0;
    LONG m_cQuery = 0;
};
