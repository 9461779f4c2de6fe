// CLiveOptions: the recorder's command line for recording from a capture
// device: device choice, PCM format, duration and splitting.
#pragma once

#include <windows.h>

#include <strmif.h>

#include <string>
#include <vector>

#include "CNameTemplate.h"

// Filled by CRecorderOptions, which hands every option it does not know to
// TakeOption first. A live recording has one path, the output (a name
// template when split); "--device" alone records from the default device.
class CLiveOptions {
public:
    // Looks at argv[i]; answers how many arguments it used (0: not a live
    // option), or -1 with *pError set when the option is unusable.
    int TakeOption(int argc, wchar_t **argv, int i, std::wstring *pError);
    // Checks the combination once every argument is read and takes the
    // output from the paths; false with *pError set.
    bool Finish(const std::vector<std::wstring> &paths, std::wstring *pOutput,
                std::wstring *pError);

    // True when the command line asks for a live recording or the device list.
    bool Active() const { return m_bDevice || m_bListDevices; }
    bool ListDevices() const { return m_bListDevices; }
    bool DeviceGiven() const { return m_bDevice; }
    // Empty for the default device; a decimal number is an index of --list-devices.
    const std::wstring &Device() const { return m_Device; }
    DWORD Rate() const { return m_Rate; }
    WORD Channels() const { return m_Channels; }
    WORD Bits() const { return m_Bits; }
    // 0: until Ctrl+C.
    REFERENCE_TIME Duration() const { return m_Duration; }
    // 0: one file.
    REFERENCE_TIME SplitInterval() const { return m_Split; }
    const CNameTemplate &Name() const { return m_Name; }
    // Write-behind: the queue in milliseconds of audio (0: the direct path),
    // 10 s for a live recording and 0 for a conversion unless --buffer says;
    // the overflow policy (KAWRITER_OVERFLOW_*, drop unless --on-overflow
    // says); the flush cadence in seconds (--sync; 10 live, else 0).
    DWORD BufferMs() const { return m_bBufferGiven ? m_BufferMs : (m_bDevice ? 10000 : 0); }
    DWORD Overflow() const { return m_Overflow; }
    DWORD SyncSeconds() const { return m_bSyncGiven ? m_SyncSeconds : (m_bDevice ? 10 : 0); }

    static std::wstring Usage();

private:
    static bool ParseSeconds(const std::wstring &text, REFERENCE_TIME *pValue);
    static bool ParseCount(const std::wstring &text, DWORD lowest, DWORD highest, DWORD *pValue);

    bool m_bDevice = false;
    bool m_bDeviceFromNextArgument = false;
    bool m_bListDevices = false;
    bool m_bFormatGiven = false;
    std::wstring m_Device;
    DWORD m_Rate = 44100;
    WORD m_Channels = 2;
    WORD m_Bits = 16;
    REFERENCE_TIME m_Duration = 0;
    REFERENCE_TIME m_Split = 0;
    CNameTemplate m_Name;
    bool m_bBufferGiven = false;
    DWORD m_BufferMs = 0;
    DWORD m_Overflow = 1; // KAWRITER_OVERFLOW_DROP
    bool m_bSyncGiven = false;
    DWORD m_SyncSeconds = 0;
};
