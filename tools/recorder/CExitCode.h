// CExitCode: the recorder's exit statuses, in one place for every path that
// ends the process.
#pragma once

#include <windows.h>

// The values are part of the command line's contract (see --help): scripts
// tell a failed recording from a bad command line or a fatal system failure.
class CExitCode {
public:
    static const int Ok = 0;             // recorded, repaired, listed
    static const int Failed = 1;         // the recording or the repair failed
    static const int Usage = 2;          // the command line cannot be carried out
    static const UINT RuntimeFailed = 3; // a system component failed fatally
    static const UINT Forced = 4;        // a second Ctrl+C ended the program at once
};
