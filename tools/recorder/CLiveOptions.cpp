// CLiveOptions: parsing and checking the live-recording options.
#include "CLiveOptions.h"

#include "CCommandArg.h"

#include <cmath>
#include <cwchar>

namespace {
// Reads the options of a live recording one argument at a time, then checks them as a whole.
// TakeOption stores each value and sets flags for what was given; Finish needs those flags, so it
// must run after the last argument. It refuses live settings without a device, settles whether the
// word after --device was the output, and parses the output name. Times are kept in 100-nanosecond
// units, 10,000,000 to the second.
const REFERENCE_TIME kUnitsPerSecond = 10000000;
// A split shorter than a capture buffer would give files of one buffer.
const REFERENCE_TIME kShortestSplit = kUnitsPerSecond / 10;
// Ten years in seconds is more than any duration a caller means.
const double kLongestSeconds = 10.0 * 366 * 24 * 3600;
} // namespace

// Converts decimal seconds to 100-nanosecond units, rounding to the nearest: "2.5" gives
// 25,000,000. Zero and negative values are refused, so callers that accept 0 must test for it
// first.
bool CLiveOptions::ParseSeconds(const std::wstring &text, REFERENCE_TIME *pValue) {
    if (text.empty())
        return false;
    wchar_t *pEnd = nullptr;
    double seconds = std::wcstod(text.c_str(), &pEnd);
    // The whole text must be a number, so "5s" fails at the "s". Writing !(seconds > 0) also
    // catches NaN, which seconds <= 0 would let through, and the upper limit keeps infinity and
    // huge values away from llround.
    if (pEnd == nullptr || *pEnd != L'\0' || !(seconds > 0) || seconds > kLongestSeconds)
        return false;
    *pValue = static_cast<REFERENCE_TIME>(std::llround(seconds * kUnitsPerSecond));
    // A tiny positive value can still round to 0: 0.00000001 s is 0.1 unit.
    return *pValue > 0;
}

// Accepts plain decimal digits within lowest and highest, both included; *pValue is written only
// on success.
bool CLiveOptions::ParseCount(const std::wstring &text, DWORD lowest, DWORD highest,
                              DWORD *pValue) {
    // Nine digits reach at most 999,999,999, which fits a DWORD, so the conversion below cannot
    // overflow. Leading zeros count towards the nine.
    if (text.empty() || text.size() > 9)
        return false;
    // wcstoul would skip leading spaces, take a sign and stop quietly at the first other
    // character, so all of these are ruled out beforehand.
    for (wchar_t c : text)
        if (c < L'0' || c > L'9')
            return false;
    DWORD value = std::wcstoul(text.c_str(), nullptr, 10);
    if (value < lowest || value > highest)
        return false;
    *pValue = value;
    return true;
}

// Handles the two device options first because their value is forbidden or optional; the rest
// share one path that requires a value. The result is the number of arguments to step over, so the
// caller must advance by it.
int CLiveOptions::TakeOption(int argc, wchar_t **argv, int i, std::wstring *pError) {
    const CCommandArg option(argc, argv, i);
    const std::wstring &name = option.Name();
    std::wstring value = option.Value();

    if (name == L"--list-devices") {
        if (option.HasValue()) {
            *pError = L"option '--list-devices' takes no value";
            return -1;
        }
        m_bListDevices = true;
        return 1;
    }
    if (name == L"--device") {
        m_bDevice = true;
        // Cleared for a repeated --device, so that a word taken by an earlier one is not handed
        // back as the output in Finish.
        m_bDeviceFromNextArgument = false;
        if (option.HasValue()) {
            m_Device = value;
            return 1;
        }
        // The device is optional: a following word that is no option is
        // taken as the device, and given back as the output in Finish when
        // no other path follows.
        if (i + 1 < argc && std::wcsncmp(argv[i + 1], L"--", 2) != 0) {
            m_Device = argv[i + 1];
            m_bDeviceFromNextArgument = true;
            return 2;
        }
        m_Device.clear();
        return 1;
    }

    // Each name here needs its own branch below: the last else takes whatever is left as --split.
    static const wchar_t *const kValued[] = {L"--rate",        L"--channels", L"--bits",
                                             L"--duration",    L"--split",    L"--buffer",
                                             L"--on-overflow", L"--sync"};
    bool bKnown = false;
    for (const wchar_t *pszName : kValued)
        bKnown = bKnown || name == pszName;
    if (!bKnown)
        return 0;
    int used = 1;
    if (!option.TakeValue(&value, &used, pError))
        return -1;

    DWORD count = 0;
    if (name == L"--buffer" || name == L"--sync") {
        // Whole or fractional seconds; --buffer 0 is the direct path, --sync
        // 0 never flushes to the device.
        REFERENCE_TIME t = 0;
        // ParseSeconds refuses zero, so the text "0" bypasses it and leaves t at 0.
        const bool bZero = value == L"0";
        if (!bZero && !ParseSeconds(value, &t)) {
            *pError = name + L" needs a number of seconds (0 or more), not '" + value + L"'";
            return -1;
        }
        // One millisecond is 10,000 units, so 2.5 s becomes 2500.
        const LONGLONG ms = t / 10000;
        if (name == L"--buffer") {
            if (ms > 600000) {
                *pError = L"--buffer holds at most 600 seconds, not '" + value + L"'";
                return -1;
            }
            // The flag tells an explicit 0 from an absent option, for which BufferMs picks a
            // default that depends on --device.
            m_bBufferGiven = true;
            m_BufferMs = static_cast<DWORD>(ms);
        } else {
            if (ms > 3600000) {
                *pError = L"--sync is at most 3600 seconds, not '" + value + L"'";
                return -1;
            }
            m_bSyncGiven = true;
            // Rounds up to whole seconds: 500 ms gives (500 + 999) / 1000 = 1, where plain
            // division would give 0 and turn flushing off.
            m_SyncSeconds = static_cast<DWORD>((ms + 999) / 1000);
        }
        return used;
    }
    if (name == L"--on-overflow") {
        if (value == L"block") {
            m_Overflow = 0;
        } else if (value == L"drop") {
            m_Overflow = 1;
        } else {
            *pError = L"--on-overflow needs 'block' or 'drop', not '" + value + L"'";
            return -1;
        }
        return used;
    }
    if (name == L"--rate") {
        if (!ParseCount(value, 1000, 384000, &count)) {
            *pError = L"--rate needs a sample rate from 1000 to 384000 Hz, not '" + value + L"'";
            return -1;
        }
        m_Rate = count;
    } else if (name == L"--channels") {
        if (!ParseCount(value, 1, 8, &count)) {
            *pError = L"--channels needs a channel count from 1 to 8, not '" + value + L"'";
            return -1;
        }
        m_Channels = static_cast<WORD>(count);
    } else if (name == L"--bits") {
        // The range and the multiple of 8 together leave just 8, 16, 24 and 32.
        if (!ParseCount(value, 8, 32, &count) || count % 8 != 0) {
            *pError = L"--bits needs 8, 16, 24 or 32, not '" + value + L"'";
            return -1;
        }
        m_Bits = static_cast<WORD>(count);
    } else if (name == L"--duration") {
        if (!ParseSeconds(value, &m_Duration)) {
            *pError = L"--duration needs a number of seconds above 0, not '" + value + L"'";
            return -1;
        }
    } else {
        // ParseSeconds stores into m_Split before the minimum is tested: 0.05 s is 500,000 units,
        // below the 1,000,000 required.
        if (!ParseSeconds(value, &m_Split) || m_Split < kShortestSplit) {
            *pError = L"--split needs a number of seconds of at least 0.1, not '" + value + L"'";
            return -1;
        }
    }
    // Buffer, sync and overflow options have returned earlier, so this marks only rate, channels
    // and bits. Their fields start with usable defaults, so the values alone could not show that
    // an option was given.
    if (name != L"--duration" && name != L"--split")
        m_bFormatGiven = true;
    return used;
}

// *pOutput is set only for a recording that passes every check; without a device, or when only
// listing, success leaves it untouched.
bool CLiveOptions::Finish(const std::vector<std::wstring> &paths, std::wstring *pOutput,
                          std::wstring *pError) {
    if (!Active()) {
        const wchar_t *pszLiveOnly = nullptr;
        // One message is enough, so the first match wins: split, then duration, then format.
        if (m_Split > 0)
            pszLiveOnly = L"--split";
        else if (m_Duration > 0)
            pszLiveOnly = L"--duration";
        else if (m_bFormatGiven)
            pszLiveOnly = L"--rate, --channels and --bits";
        if (pszLiveOnly != nullptr) {
            *pError = std::wstring(pszLiveOnly) + L" record from a device: add --device";
            return false;
        }
        return true;
    }
    // When --device is given as well, the output checks below still apply.
    if (m_bListDevices && !m_bDevice) {
        if (!paths.empty()) {
            *pError = L"--list-devices takes no file names";
            return false;
        }
        return true;
    }
    std::vector<std::wstring> rest = paths;
    if (rest.empty() && m_bDeviceFromNextArgument) {
        // "--device out.wav": the word after --device was the output.
        rest.push_back(m_Device);
        m_Device.clear();
    }
    // rest[1] is read only when there are two or more paths.
    if (rest.size() != 1) {
        *pError = rest.empty() ? L"an output file is needed"
                               : L"a recording from a device takes one output file, not '" +
                                     rest[1] + L"' as well";
        return false;
    }
    if (!m_Name.Parse(rest[0], pError))
        return false;
    // HasFields depends on the Parse above. Without a field, every piece of a split recording
    // would get the same name.
    if (m_Split > 0 && !m_Name.HasFields()) {
        *pError = L"--split needs an output name with a counter or time field, for example "
                  L"'take-%03n.wav' or 'log-%Y%m%d-%H%M%S.wav'";
        return false;
    }
    *pOutput = rest[0];
    return true;
}

// The defaults and limits are repeated here as text, so a change to the members, BufferMs,
// SyncSeconds or the checks in TakeOption must be made here too.
std::wstring CLiveOptions::Usage() {
    return L"\n"
           L"recording from a device:\n"
           L"  norvrecord --device [NAME|INDEX] [options] OUTPUT\n"
           L"  norvrecord --list-devices\n"
           L"\n"
           L"Records from an audio capture device until Ctrl+C or --duration; Ctrl+C\n"
           L"finishes the file and ends normally, a second Ctrl+C ends the program at\n"
           L"once (a WAV file then holds what its header last recorded).\n"
           L"\n"
           L"live options (with the format and comment options above):\n"
           L"  --device [NAME|INDEX]     the capture device, by name or by its number in\n"
           L"                            --list-devices (default: the system's default)\n"
           L"  --list-devices            prints the capture devices\n"
           L"  --rate HZ                 sample rate (default 44100)\n"
           L"  --channels N              channel count (default 2)\n"
           L"  --bits N                  bits per sample, 8, 16, 24 or 32 (default 16)\n"
           L"  --duration SECONDS        stops after this much audio\n"
           L"  --buffer SECONDS          write-behind: a queue of this much audio between\n"
           L"                            the device and the disk, so a slow disk does not\n"
           L"                            lose audio (default 10; 0 writes directly; a\n"
           L"                            conversion writes directly unless given)\n"
           L"  --on-overflow block|drop  when the queue is full: wait for the disk, or\n"
           L"                            drop the audio and write silence in its place\n"
           L"                            (default drop)\n"
           L"  --sync SECONDS            flushes the file to the device at most this often\n"
           L"                            (default 10 live, 0 never)\n"
           L"  --split SECONDS           starts a new file after each SECONDS of audio,\n"
           L"                            without a gap; OUTPUT is then a name template:\n"
           L"                              %Y %m %d %H %M %S %j  date and time the file began\n"
           L"                              %n, %03n              the file's number (from 1)\n"
           L"                              %%                    a percent sign\n"
           L"                            e.g. 'log-%Y%m%d-%H%M%S.wav' or 'take-%03n.wav'\n";
}
