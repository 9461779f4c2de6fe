// CDiskSpaceGuard: the free space on the volume of an output file, asked of
// the system at most once a second, against a threshold.
#pragma once

#include <windows.h>

#include <string>

// The writer checks it at the points where it refreshes the file's sizes, so
// it has to be cheap: the volume is asked (GetDiskFreeSpaceExW, the bytes
// free to the calling user, so a quota counts) no more than once per
// kIntervalMs of the clock the caller reads, and in between the last answer
// stands. The system is asked about the output's folder, never the file's
// name: given a file name the call fails with ERROR_FILE_NOT_FOUND, on Windows
// as under Wine.
//
// Not thread-safe: the output session calls it from the streaming side, under
// the lock that guards the output it belongs to. The volume query is virtual
// so that tests can answer it.
class CDiskSpaceGuard {
public:
    static const ULONGLONG kIntervalMs = 1000;

    CDiskSpaceGuard();
    virtual ~CDiskSpaceGuard();

    // The output file: its volume is the one holding its folder (the name is
    // made a full path first, so a relative one means the current folder's).
    // The next Check asks at once. E_POINTER, E_INVALIDARG for an empty name,
    // or the system's error for a name it cannot make a full path of.
    HRESULT SetOutputPath(const wchar_t *pszPath);
    // The folder that is asked about, with its trailing separator.
    const std::wstring &Folder() const { return m_Folder; }

    // Below cbMinFree bytes free the guard says so; 0 turns it off, and then
    // Check never asks the system.
    void SetThreshold(ULONGLONG cbMinFree) { m_cbThreshold = cbMinFree; }
    ULONGLONG Threshold() const { return m_cbThreshold; }

    // nowMs: the caller's millisecond clock, never going back. When a second
    // has passed since the last question (or none was asked since the path
    // was set), asks the volume: S_OK, with *pbBelow whether the free bytes
    // are under the threshold. Otherwise S_FALSE and the last answer.
    // A question that fails answers the system's error and *pbBelow false;
    // the next one is again a second later. E_POINTER; E_UNEXPECTED when no
    // path was set (with the threshold off, S_FALSE in every case).
    HRESULT Check(ULONGLONG nowMs, bool *pbBelow);

    // The free bytes of the last answer, and whether it was under the
    // threshold; 0 and false before the first.
    ULONGLONG LastFreeBytes() const { return m_cbLastFree; }
    bool IsBelow() const { return m_bBelow; }

protected:
    // The bytes free to this user on the volume that holds the folder; the
    // system's error as an HRESULT when it cannot say.
    virtual HRESULT QueryFreeBytes(const std::wstring &folder, ULONGLONG *pcbFree);

private:
    CDiskSpaceGuard(const CDiskSpaceGuard &) = delete;
    CDiskSpaceGuard &operator=(const CDiskSpaceGuard &) = delete;

    std::wstring m_Folder;
    ULONGLONG m_cbThreshold;
    bool m_bAskNow;       // no question since the path was set
    ULONGLONG m_llNextMs; // the earliest clock reading for the next question
    ULONGLONG m_cbLastFree;
    bool m_bBelow;
};
