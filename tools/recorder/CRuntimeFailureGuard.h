// CRuntimeFailureGuard: turns a fatal exception inside a system component
// into a clear message and a non-zero exit instead of a crash report.
#pragma once

#include <windows.h>

// Some runtimes answer a call they do not implement by raising a
// non-continuable exception on whatever thread made it; for the writer that
// is the graph's streaming thread, where nothing of ours can catch it. The
// guard watches the whole process: a vectored handler sees non-continuable
// exceptions first (before any frame could try to unwind through code that
// has no idea what happened), and the unhandled-exception filter catches
// everything else that nobody handled. Either way it names the component
// the recording depended on, removes the output file when it was created by
// this run and is still empty, and ends the process with
// CExitCode::RuntimeFailed.
//
// Its state is written only by the main thread before the graph runs and
// read by the handlers afterwards, so it needs no lock.
class CRuntimeFailureGuard {
public:
    static void Install();
    // What the message blames, e.g. "the Windows Media Format runtime on this system".
    static void SetComponent(const wchar_t *pszComponent);
    // An output file created by this run, deleted on a fatal failure when empty.
    static void SetNewOutput(const wchar_t *pszPath);

private:
    static LONG CALLBACK Vectored(EXCEPTION_POINTERS *pInfo);
    static LONG WINAPI Unhandled(EXCEPTION_POINTERS *pInfo);
    [[noreturn]] static void Fail(DWORD code);

    static const wchar_t *s_pszComponent;
    static wchar_t s_NewOutput[MAX_PATH * 2];
    static volatile LONG s_Failing;
};
