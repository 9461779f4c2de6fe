// CToolRun: runs a console program of the build and captures what it says.
#pragma once

#include <windows.h>

#include <string>

// One finished run: exit code and the text of both standard streams. The
// streams go through temporary files rather than pipes, so a chatty child
// can never block on a full pipe while the test waits for it.
struct CToolRun {
    DWORD exitCode = 0xFFFFFFFF;
    std::string out;
    std::string err;
    bool started = false;

    // Runs "<program> <arguments>" with the given working folder; extra
    // DLL overrides are appended to WINEDLLOVERRIDES for the child only.
    // Gives up (and kills the child) after timeoutMs.
    static CToolRun Run(const std::wstring &program, const std::wstring &arguments,
                        const std::wstring &dllOverrides = std::wstring(), DWORD timeoutMs = 60000);
    // Double-quotes an argument for the command line.
    static std::wstring Quote(const std::wstring &arg);
    static std::string Narrow(const std::wstring &text);
};
