// CBroadcastOptions: parsing --bext, the originator fields, the markers and
// --min-free.
#include "CBroadcastOptions.h"

#include "CCommandArg.h"

#include <cmath>
#include <cwchar>

#include "CMarkerFile.h"

// Turns a size text into bytes: wcstod reads the number, and whatever it leaves over must be a
// unit from the table. "1.5GB" leaves "GB", so 1.5 * 1e9 gives 1500000000, while "4GiB" gives
// 4294967296. *pBytes is written only on success, so a failed parse leaves the caller's old value
// in place.
bool CBroadcastOptions::ParseSize(const std::wstring &text, ULONGLONG *pBytes) {
    static const struct {
        const wchar_t *pszSuffix;
        double factor;
    } kUnits[] = {
        {L"GiB", 1024.0 * 1024 * 1024},
        {L"MiB", 1024.0 * 1024},
        {L"KiB", 1024.0},
        {L"GB", 1e9},
        {L"MB", 1e6},
        {L"KB", 1e3},
        {L"B", 1.0},
    };
    // The first character must be a digit because wcstod alone would also take leading blanks, a
    // sign, "inf" or "nan".
    if (text.empty() || text[0] < L'0' || text[0] > L'9')
        return false;
    wchar_t *pEnd = nullptr;
    const double number = std::wcstod(text.c_str(), &pEnd);
    const std::wstring suffix = pEnd != nullptr ? pEnd : L"";
    // A factor of 0 marks an unknown unit. A bare number starts at 1 and matches no table entry;
    // any other suffix has to find its entry below, so "5XB" keeps 0 and is refused. A blank
    // before the unit stays in the suffix, so "200 MB" is refused too.
    double factor = suffix.empty() ? 1.0 : 0.0;
    for (const auto &unit : kUnits) {
        if (_wcsicmp(suffix.c_str(), unit.pszSuffix) == 0)
            factor = unit.factor;
    }
    // The product is range-checked as a double, before the cast, because llround has no defined
    // result for a value that does not fit. The digits check lets "123456" through but not "1.5"
    // without a unit.
    const double bytes = number * factor;
    // Plain bytes are whole; a size past 2^60 is no volume's.
    if (factor == 0.0 || !(bytes >= 0) || bytes > 1152921504606846976.0 ||
        (suffix.empty() && text.find_first_not_of(L"0123456789") != std::wstring::npos))
        return false;
    *pBytes = static_cast<ULONGLONG>(std::llround(bytes));
    return true;
}

// Handles one argument and stores its value; only Finish judges how the options go together, since
// they may come in any order. An option given twice keeps the later value.
int CBroadcastOptions::TakeOption(int argc, wchar_t **argv, int i, std::wstring *pError) {
    const CCommandArg option(argc, argv, i);
    const std::wstring &name = option.Name();
    std::wstring value = option.Value();
    // The two switches take no value, so even "--bext=" is an error: HasValue is true as soon as
    // there is an '='.
    if (name == L"--bext" || name == L"--no-bext") {
        if (option.HasValue()) {
            *pError = L"option '" + name + L"' takes no value";
            return -1;
        }
        (name == L"--bext" ? m_bBextGiven : m_bNoBext) = true;
        return 1;
    }
    // Past this test the name is one of the five options that take a value. The last branch of the
    // chain below relies on that: it handles --min-free without comparing the name, so a new
    // option needs both an entry here and a branch of its own.
    if (name != L"--originator" && name != L"--originator-ref" && name != L"--markers" &&
        name != L"--marker-every" && name != L"--min-free")
        return 0;
    // TakeValue sets this to 1 for "--name=value" and to 2 when the value is the next argument;
    // the caller skips that many.
    int used = 1;
    if (!option.TakeValue(&value, &used, pError))
        return -1;
    if (name == L"--originator" || name == L"--originator-ref") {
        // bext keeps 32 ASCII characters of each.
        if (value.size() > 32) {
            *pError = L"option '" + name + L"' takes at most 32 characters (bext's field), not " +
                      std::to_wstring(value.size());
            return -1;
        }
        (name == L"--originator" ? m_Originator : m_OriginatorRef) = value;
    } else if (name == L"--markers") {
        m_MarkersFile = value;
    } else if (name == L"--marker-every") {
        // The time is kept in REFERENCE_TIME units. Zero is refused because 0 in m_MarkerEvery
        // means that the option was not given.
        if (!CMarkerFile::ParseTime(value, &m_MarkerEvery) || m_MarkerEvery <= 0) {
            *pError = L"--marker-every needs a number of seconds above 0, not '" + value + L"'";
            return -1;
        }
    } else if (!ParseSize(value, &m_MinFree)) {
        *pError =
            L"--min-free needs a size in bytes, or with MB or GB (0: off), not '" + value + L"'";
        return -1;
    }
    return used;
}

// Needs all options read first. The checks run in order and the first conflict gives the message;
// m_bBext is set only when all pass, so Bext() stays false after a failure on a fresh object.
bool CBroadcastOptions::Finish(bool bLive, bool bRiff, std::wstring *pError) {
    if (m_bBextGiven && m_bNoBext) {
        *pError = L"--bext and --no-bext exclude each other";
        return false;
    }
    if (m_bBextGiven && !bRiff) {
        *pError = L"--bext goes with wav or rf64 output";
        return false;
    }
    if (!m_MarkersFile.empty() && bLive) {
        *pError = L"--markers goes with a conversion; a live recording takes markers from the "
                  L"keyboard or --marker-every";
        return false;
    }
    if ((!m_MarkersFile.empty() || m_MarkerEvery > 0) && !bRiff) {
        *pError = L"markers are cue points of wav or rf64 output";
        return false;
    }
    if (m_MarkerEvery > 0 && !bLive) {
        *pError = L"--marker-every goes with a live recording (--device)";
        return false;
    }
    // A live WAV recording with neither switch gets the chunk, a conversion only with --bext, and
    // output that is not WAV or RF64 never. --no-bext on a conversion is accepted and changes
    // nothing.
    m_bBext = bRiff && (m_bBextGiven || (bLive && !m_bNoBext));
    return true;
}

// The defaults and limits in this text are typed by hand. They have to follow m_Originator,
// kDefaultMinFree and the 32-character check in TakeOption when those change.
std::wstring CBroadcastOptions::Usage() {
    return L"\n"
           L"broadcast extension, markers and free space (wav and rf64 output):\n"
           L"  --bext                    write a bext chunk in front of the format:\n"
           L"                            the start's date, time and samples since\n"
           L"                            midnight, --comment as its description, the\n"
           L"                            originator fields and the coding history\n"
           L"                            (default in a live recording)\n"
           L"  --no-bext                 a live recording without the bext chunk\n"
           L"  --originator TEXT         bext Originator, up to 32 characters\n"
           L"                            (default: norvrecord)\n"
           L"  --originator-ref TEXT     bext OriginatorReference, up to 32 characters\n"
           L"                            (default: empty)\n"
           L"  --markers FILE            a conversion: cue points from FILE, one a line:\n"
           L"                            a time in seconds and a label (blank lines and\n"
           L"                            lines starting with # are skipped)\n"
           L"  --marker-every SECONDS    a live recording: a marker every SECONDS\n"
           L"                            A live recording also takes a marker at each\n"
           L"                            line typed: Enter, or m Enter, or m LABEL Enter;\n"
           L"                            each is printed with its frame.\n"
           L"  --min-free SIZE           stop when the output's volume has less than\n"
           L"                            SIZE free (bytes, or with MB/GB, MiB/GiB):\n"
           L"                            the file is finished, exit 1; default 200MB,\n"
           L"                            0 turns the guard off\n";
}
