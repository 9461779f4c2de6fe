// CMarkerKeys: the lines typed during a live recording, as marker requests.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "dsbase/CCritSec.h"

// A thread of its own reads standard input line by line (a console or a
// pipe), so the recording loop never blocks on it; the loop takes what has
// arrived. A line that is empty or "m" asks for a marker without a label,
// "m LABEL" for one with LABEL; another line is ignored with a note. The end of input
// (or no input at all) ends the thread, never the recording. The state is
// static: a thread blocked in a console read cannot be called back, so it
// is left to end with the process.
class CMarkerKeys {
public:
    // Starts the reading thread once; false when it could not be started.
    static bool Start();
    // The labels of the requests that arrived since the last call, in order.
    static std::vector<std::wstring> Take();

private:
    static DWORD WINAPI ReadLines(void *);
    static void TakeLine(const std::string &bytes);

    // Guards s_Requests; taken by the reading thread and the
    // recording loop for a push or a swap, never with another lock held.
    static CCritSec s_csLines;
    static std::vector<std::wstring> s_Requests;
    static volatile LONG s_bStarted;
};
