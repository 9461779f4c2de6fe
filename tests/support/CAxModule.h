// CAxModule: loads NorvAudioWriter.ax from the test program's folder and
// reaches its exported entry points without any registration.
#pragma once

#include <windows.h>

#include <string>

// The filter module as a test sees it. The module stays loaded until the
// process ends: objects a failing test leaked still point into its code, so
// unloading it early would turn a failed assertion into a crash.
class CAxModule {
public:
    CAxModule();

    bool Loaded() const { return m_hModule != nullptr; }
    HMODULE Handle() const { return m_hModule; }
    // Full path of the loaded module (the copy beside the test program).
    const std::wstring &Path() const { return m_Path; }

    HRESULT GetClassObject(REFCLSID rclsid, REFIID riid, void **ppv) const;
    HRESULT CanUnloadNow() const;
    HRESULT RegisterServer() const;
    HRESULT UnregisterServer() const;
    // Creates the filter through the module's class factory.
    HRESULT CreateFilter(IUnknown *pOuter, REFIID riid, void **ppv) const;

    // The folder of the running test program, with a trailing backslash.
    static std::wstring ExeDirectory();
    // The process-wide instance (loaded on first use).
    static const CAxModule &Instance();

private:
    HMODULE m_hModule;
    std::wstring m_Path;
    FARPROC Proc(const char *pName) const;
};
