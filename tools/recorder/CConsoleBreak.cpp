// CConsoleBreak: the console control handler.
#include "CConsoleBreak.h"

#include "CConsoleText.h"
#include "CExitCode.h"

volatile LONG CConsoleBreak::s_nPresses = 0;

void CConsoleBreak::Install() {
    InterlockedExchange(&s_nPresses, 0);
    SetConsoleCtrlHandler(&CConsoleBreak::Handler, TRUE);
}

void CConsoleBreak::Remove() {
    SetConsoleCtrlHandler(&CConsoleBreak::Handler, FALSE);
}

BOOL WINAPI CConsoleBreak::Handler(DWORD type) {
    if (type != CTRL_C_EVENT && type != CTRL_BREAK_EVENT)
        return FALSE;
    if (InterlockedIncrement(&s_nPresses) >= 2) {
        // The main thread may be stuck in the graph: no heap, no locks.
        CConsoleText::ErrNoHeap(L"\nnorvrecord: second Ctrl+C, ending at once\n");
        TerminateProcess(GetCurrentProcess(), CExitCode::Forced);
    }
    return TRUE;
}
