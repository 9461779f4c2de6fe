// CFakeOuter: a controlling unknown for aggregation tests.
#pragma once

#include "dsbase/CUnknown.h"

// Counts the AddRef, Release and QueryInterface calls that reach it and holds
// the inner object's non-delegating unknown, to which it passes queries for
// interfaces other than IUnknown, like a real aggregating object.
class CFakeOuter : public IUnknown {
public:
    STDMETHODIMP QueryInterface(REFIID riid, void **ppv) override;
    STDMETHODIMP_(ULONG) AddRef() override;
    STDMETHODIMP_(ULONG) Release() override;

    INonDelegatingUnknown *m_pInner = nullptr; // the aggregated object; not counted here
    LONG m_cRef = 1;
    LONG m_cQueries = 0;
};
