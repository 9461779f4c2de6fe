// CBroadcastOptions: the recorder's command line for the broadcast extension,
// markers and the free-space guard.
#pragma once

#include <windows.h>

#include <strmif.h>

#include <string>

// Filled by CRecorderOptions, which hands every option it does not know to
// TakeOption. The bext chunk is written with --bext, and by default when a
// live recording goes to WAV or RF64 (--no-bext turns that off).
class CBroadcastOptions {
public:
    // The threshold --min-free has when not given: 200 MB.
    static const ULONGLONG kDefaultMinFree = 200ull * 1000 * 1000;

    // Looks at argv[i]; answers how many arguments it used (0: not one of
    // these options), or -1 with *pError set when the option is unusable.
    int TakeOption(int argc, wchar_t **argv, int i, std::wstring *pError);
    // Checks the combination once the whole line is read: bLive for a
    // recording from a device, bRiff for WAV or RF64 output.
    bool Finish(bool bLive, bool bRiff, std::wstring *pError);

    // True when the output gets a bext chunk.
    bool Bext() const { return m_bBext; }
    const std::wstring &Originator() const { return m_Originator; }
    const std::wstring &OriginatorReference() const { return m_OriginatorRef; }
    // --markers FILE, for a conversion; empty when not given.
    const std::wstring &MarkersFile() const { return m_MarkersFile; }
    // --marker-every, for a live recording; 0 when not given.
    REFERENCE_TIME MarkerEvery() const { return m_MarkerEvery; }
    // Bytes that must stay free on the output's volume; 0: no guard.
    ULONGLONG MinFree() const { return m_MinFree; }

    // "200MB", "1.5GB", "4GiB", "123456": bytes; false when it is none of them.
    static bool ParseSize(const std::wstring &text, ULONGLONG *pBytes);

    static std::wstring Usage();

private:
    bool m_bBextGiven = false;
    bool m_bNoBext = false;
    bool m_bBext = false;
    std::wstring m_Originator = L"norvrecord";
    std::wstring m_OriginatorRef;
    std::wstring m_MarkersFile;
    REFERENCE_TIME m_MarkerEvery = 0;
    ULONGLONG m_MinFree = kDefaultMinFree;
};
