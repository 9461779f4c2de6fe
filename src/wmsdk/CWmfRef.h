// CWmfRef: a counted reference to a runtime object, released when it goes
// out of scope, so every path of a multi-step runtime call releases alike.
#pragma once

#include <unknwn.h>

// Holds one counted reference (or none). Not copyable; Detach hands the
// reference to the caller, Out lets a runtime call store a new one.
template <class T> class CWmfRef {
public:
    CWmfRef() : m_p(nullptr) {}
    ~CWmfRef() { Release(); }
    CWmfRef(const CWmfRef &) = delete;
    CWmfRef &operator=(const CWmfRef &) = delete;

    T *Get() const { return m_p; }
    T *operator->() const { return m_p; }
    explicit operator bool() const { return m_p != nullptr; }
    // For a call that stores a fresh reference; drops any held one first.
    T **Out() {
        Release();
        return &m_p;
    }
    void **OutVoid() { return reinterpret_cast<void **>(Out()); }
    T *Detach() {
        T *p = m_p;
        m_p = nullptr;
        return p;
    }
    void Release() {
        if (m_p != nullptr) {
            T *p = m_p;
            m_p = nullptr;
            p->Release();
        }
    }

private:
    T *m_p;
};
