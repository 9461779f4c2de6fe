// CHeldWrites: a slow disk on demand for one module's file writes.
#pragma once

#include <windows.h>

#include "CImportPatch.h"

// Stands in for the module's WriteFile. Once HoldNext is called, the next
// write the module makes stops before it reaches the file, with all the locks
// its caller holds, until Release; the test then acts on the module from
// another thread meanwhile. Every other write goes straight through, and one
// that starts while a write is held is counted: it went past the lock the
// held one was written under. One instance per process at a time.
class CHeldWrites {
public:
    explicit CHeldWrites(HMODULE hModule);
    ~CHeldWrites();
    bool Ok() const { return m_Patch.Ok(); }

    // The next write of the module stops before it writes; with cbOnly, the
    // next one of exactly that many bytes (a piece in the middle of a longer
    // operation, say).
    void HoldNext(DWORD cbOnly = 0);
    // Waits until a write is held (true); guardMs only keeps a broken test
    // from hanging.
    bool WaitHeld(DWORD guardMs = 20000);
    // Lets the held write go on to the file.
    void Release();
    // Writes that started while another one was held.
    LONG WritesWhileHeld() const { return m_WritesWhileHeld; }

private:
    CHeldWrites(const CHeldWrites &) = delete;
    CHeldWrites &operator=(const CHeldWrites &) = delete;
    static BOOL WINAPI Write(HANDLE hFile, LPCVOID pData, DWORD cb, LPDWORD pcbWritten,
                             LPOVERLAPPED pOverlapped);

    CImportPatch m_Patch;
    HANDLE m_hHeld;
    HANDLE m_hRelease;
    volatile LONG m_Armed = 0;
    volatile DWORD m_cbOnly = 0;
    volatile LONG m_Holding = 0;
    volatile LONG m_WritesWhileHeld = 0;
};
