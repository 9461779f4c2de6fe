// CConsoleBreak: Ctrl+C and Ctrl+Break as a request to end a recording, and
// a second one as the way out when that hangs.
#pragma once

#include <windows.h>

// The console calls the handler on a thread of its own. The first press
// only sets a flag that the recording loop reads, so the graph is stopped
// and the file finished on the main thread as at any other end. A second
// press ends the process at once with CExitCode::Forced: whatever the file holds
// then is what its header last said (the WAV writer keeps that current).
class CConsoleBreak {
public:
    static void Install();
    static void Remove();
    static bool Requested() { return InterlockedCompareExchange(&s_nPresses, 0, 0) > 0; }

private:
    static BOOL WINAPI Handler(DWORD type);
    static volatile LONG s_nPresses;
};
