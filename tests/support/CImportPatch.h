// CImportPatch: points one imported function of a loaded module elsewhere.
#pragma once

#include <windows.h>

// Finds the module's import address table entry for a function imported by
// name (from whichever DLL) and replaces it; the destructor puts the original
// back. Calls the module makes through its imports then reach the
// replacement, calls from other modules do not. For tests that need to see or
// hold what a module asks of the system, without a hook in the module itself.
class CImportPatch {
public:
    CImportPatch(HMODULE hModule, const char *pszFunction, void *pReplacement);
    ~CImportPatch();

    // True when the import was found and replaced.
    bool Ok() const { return m_ppSlot != nullptr; }
    // What the entry held before: the system's function.
    void *Original() const { return m_pOriginal; }

private:
    CImportPatch(const CImportPatch &) = delete;
    CImportPatch &operator=(const CImportPatch &) = delete;
    static bool Store(void **ppSlot, void *pValue);

    void **m_ppSlot = nullptr;
    void *m_pOriginal = nullptr;
};
